#include "scheduler/tablemerge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/tablefile.h"

namespace {

CommandEntry Stored(const Entry& e) {
  const std::string bytes = EntryBytes(e);
  CommandEntry entry;
  std::memcpy(&entry, bytes.data(), sizeof entry);
  return entry;
}

// An empty entry whose bytes behind the text hold an earlier command.
CommandEntry EmptiedLongAgo() {
  CommandEntry entry = Stored({"OLD COMMAND"});
  entry.Command.Clear();
  return entry;
}

std::string BytesOf(const CommandEntry& entry) {
  return {reinterpret_cast<const char*>(&entry), sizeof entry};
}

const Entry Loaded{"BACKUP /F", 1995, 6, 8, 7, 4};
// The same after a pass ran it.
const Entry Ran{"BACKUP /F", 1995, 6, 15, 7, 5};

struct MergeCase {
  const char* name;
  CommandEntry edited, loaded, file;
  CommandEntry merged;
};

const MergeCase Cases[] = {
    {"UnchangedTakesTheFilesRun", Stored(Loaded), Stored(Loaded), Stored(Ran), Stored(Ran)},
    {"UnchangedEverywhereStays", Stored(Loaded), Stored(Loaded), Stored(Loaded), Stored(Loaded)},
    {"UnchangedTakesAnotherEditorsEntry", Stored(Loaded), Stored(Loaded),
     Stored({"RESTORE", 1995, 6, 8, 3, 4, 1, 1, 0}), Stored({"RESTORE", 1995, 6, 8, 3, 4, 1, 1, 0})},
    {"EmptiedStaysEmpty", Stored({}), Stored(Loaded), Stored(Ran), Stored({})},
    {"EmptiedStaysEmptyAlsoWhenItHadNeverRun", Stored({}), Stored({"NEW", 1980, 1, 1, 1}),
     Stored({"NEW", 1995, 6, 15, 1, 1}), Stored({})},
    {"AnEmptyEntryEmptiedAgainTakesTheFilesCommand", Stored({}), EmptiedLongAgo(),
     Stored({"ADDED", 1980, 1, 1, 2}), Stored({"ADDED", 1980, 1, 1, 2})},
    {"ANewCommandKeepsTheFilesRun", Stored({"BACKUP /G", 1995, 6, 8, 7, 4}), Stored(Loaded),
     Stored(Ran), Stored({"BACKUP /G", 1995, 6, 15, 7, 5})},
    {"IntervalAndSwitchesAreTheEditorsRunTheFiles",
     Stored({"BACKUP /F", 1995, 6, 8, 30, 4, 1, 1, 0}), Stored(Loaded), Stored(Ran),
     Stored({"BACKUP /F", 1995, 6, 15, 30, 5, 1, 1, 0})},
    {"AClearedCounterStaysCleared", Stored({"BACKUP /F", 1980, 1, 1, 7, 0}), Stored(Loaded),
     Stored(Ran), Stored({"BACKUP /F", 1980, 1, 1, 7, 0})},
    {"ACommandTypedIntoAnEmptiedEntryStartsAfresh", Stored({"CLEAN", 1980, 1, 1, 2}),
     Stored(Loaded), Stored(Ran), Stored({"CLEAN", 1980, 1, 1, 2})},
    {"ChangedHereEmptiedThereKeepsTheEditorsCommand", Stored({"BACKUP /G", 1995, 6, 8, 7, 4}),
     Stored(Loaded), Stored({}), Stored({"BACKUP /G", 1980, 1, 1, 7, 0})},
};

class MergeRules : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeRules, GiveTheEntryTheEditorSaves) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(BytesOf(MergedEntry(c.edited, c.loaded, c.file)), BytesOf(c.merged));
}

INSTANTIATE_TEST_SUITE_P(Entries, MergeRules, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
