/*
 * Settles entry by entry what a save writes, by comparing the editor's entry with the one it
 * loaded and falling back on the file's.
 */
#include "scheduler/tablemerge.h"

#include <cstring>

namespace {

template <class Record>
bool SameBytes(const Record& a, const Record& b) {
  // Compares the stored bytes, so a difference behind a string's length counts as a change too.
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

bool SameRun(const CommandEntry& a, const CommandEntry& b) {
  return SameBytes(a.LastRun, b.LastRun) && a.RunCount == b.RunCount;
}

}  // namespace

CommandEntry MergedEntry(const CommandEntry& edited, const CommandEntry& loaded,
                         const CommandEntry& file) {
  if (SameBytes(edited, loaded) || (edited.Command.Empty() && loaded.Command.Empty())) return file;
  if (edited.Command.Empty()) return edited;
  CommandEntry merged = edited;
  // With 5 runs loaded, still 5 edited and 6 in the file, 6 is saved; a counter the editor cleared
  // to 0 stays 0.
  if (SameRun(edited, loaded)) {
    merged.LastRun = file.LastRun;
    merged.RunCount = file.RunCount;
  }
  return merged;
}

void MergeEditedTable(CommandTableRecord& table, const CommandTableRecord& edited,
                      const CommandTableRecord& loaded) {
  for (size_t k = 1; k <= CommandCount; ++k) {
    const CommandEntry file = table.Entry(k);
    table.Entry(k) = MergedEntry(edited.Entries[k - 1], loaded.Entries[k - 1], file);
  }
}
