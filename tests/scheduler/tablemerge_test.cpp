/*
 * Pins down how one table entry is merged when the table file may have changed since the editor
 * loaded it. Each case gives three states of the entry, namely as edited, as loaded and as now in
 * the file, plus the entry that MergedEntry has to return. The states are built through the same
 * byte layout as the test table files, and results are compared byte for byte, so leftovers behind
 * a text count as differences too.
 */
#include "scheduler/tablemerge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/tablefile.h"

using namespace dos;

namespace {

// Turns the readable description into the stored record by copying its bytes over the struct.
// EntryBytes has to deliver at least sizeof(CommandEntry) bytes, as memcpy reads that many without
// a check.
CommandEntry Stored(const Entry& e) {
  const std::string bytes = EntryBytes(e);
  CommandEntry entry;
  std::memcpy(&entry, bytes.data(), sizeof entry);
  return entry;
}

// An empty entry whose bytes behind the text hold an earlier command.
CommandEntry EmptiedLongAgo() {
  // Starting from a real command and clearing it afterwards leaves an entry that is empty like
  // Stored({}) but differs from it in its bytes.
  CommandEntry entry = Stored({"OLD COMMAND"});
  entry.Command.Clear();
  return entry;
}

// Exposes the whole record, including bytes that a comparison of the text alone would skip.
std::string BytesOf(const CommandEntry& entry) {
  return {reinterpret_cast<const char*>(&entry), sizeof entry};
}

// The common starting point: due every 7 days, last run on 8 June after 4 runs. Ran below is one
// interval later, 15 June, with the counter at 5.
const Entry Loaded{
    .command = "BACKUP /F", .year = 1995, .month = 6, .day = 8, .interval = 7, .runs = 4};
// The same after a pass ran it.
const Entry Ran{
    .command = "BACKUP /F", .year = 1995, .month = 6, .day = 15, .interval = 7, .runs = 5};
// What another editor saved in its place.
const Entry AnotherEditors{.command = "RESTORE",
                           .year = 1995,
                           .month = 6,
                           .day = 8,
                           .interval = 3,
                           .runs = 4,
                           .alarm = 1,
                           .swap = 1,
                           .abort = 0};

// The first three entries are the inputs in the order MergedEntry takes them; merged is the
// expected result.
struct MergeCase {
  const char* name;
  CommandEntry edited, loaded, file;
  CommandEntry merged;
};

void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

// An entry left alone takes whatever the file holds. An edited one keeps the editor's command,
// interval and switches but takes the date and counter from the file: BACKUP /G edited at 8 June
// with 4 runs becomes 15 June with 5. Emptying an entry wins over a run in the file, and so does
// setting the run data back to 1 January 1980. If both edited and loaded are empty, the entry
// counts as unchanged even when their leftover bytes differ, so a command added in the file
// survives.
const MergeCase Cases[] = {
    {.name = "UnchangedTakesTheFilesRun",
     .edited = Stored(Loaded),
     .loaded = Stored(Loaded),
     .file = Stored(Ran),
     .merged = Stored(Ran)},
    {.name = "UnchangedEverywhereStays",
     .edited = Stored(Loaded),
     .loaded = Stored(Loaded),
     .file = Stored(Loaded),
     .merged = Stored(Loaded)},
    {.name = "UnchangedTakesAnotherEditorsEntry",
     .edited = Stored(Loaded),
     .loaded = Stored(Loaded),
     .file = Stored(AnotherEditors),
     .merged = Stored(AnotherEditors)},
    {.name = "EmptiedStaysEmpty",
     .edited = Stored({}),
     .loaded = Stored(Loaded),
     .file = Stored(Ran),
     .merged = Stored({})},
    {.name = "EmptiedStaysEmptyAlsoWhenItHadNeverRun",
     .edited = Stored({}),
     .loaded = Stored({.command = "NEW", .year = 1980, .month = 1, .day = 1, .interval = 1}),
     .file =
         Stored({.command = "NEW", .year = 1995, .month = 6, .day = 15, .interval = 1, .runs = 1}),
     .merged = Stored({})},
    {.name = "AnEmptyEntryEmptiedAgainTakesTheFilesCommand",
     .edited = Stored({}),
     .loaded = EmptiedLongAgo(),
     .file = Stored({.command = "ADDED", .year = 1980, .month = 1, .day = 1, .interval = 2}),
     .merged = Stored({.command = "ADDED", .year = 1980, .month = 1, .day = 1, .interval = 2})},
    {.name = "ANewCommandKeepsTheFilesRun",
     .edited = Stored(
         {.command = "BACKUP /G", .year = 1995, .month = 6, .day = 8, .interval = 7, .runs = 4}),
     .loaded = Stored(Loaded),
     .file = Stored(Ran),
     .merged = Stored(
         {.command = "BACKUP /G", .year = 1995, .month = 6, .day = 15, .interval = 7, .runs = 5})},
    {.name = "IntervalAndSwitchesAreTheEditorsRunTheFiles",
     .edited = Stored({.command = "BACKUP /F",
                       .year = 1995,
                       .month = 6,
                       .day = 8,
                       .interval = 30,
                       .runs = 4,
                       .alarm = 1,
                       .swap = 1,
                       .abort = 0}),
     .loaded = Stored(Loaded),
     .file = Stored(Ran),
     .merged = Stored({.command = "BACKUP /F",
                       .year = 1995,
                       .month = 6,
                       .day = 15,
                       .interval = 30,
                       .runs = 5,
                       .alarm = 1,
                       .swap = 1,
                       .abort = 0})},
    {.name = "AClearedCounterStaysCleared",
     .edited = Stored({.command = "BACKUP /F", .year = 1980, .month = 1, .day = 1, .interval = 7}),
     .loaded = Stored(Loaded),
     .file = Stored(Ran),
     .merged = Stored({.command = "BACKUP /F", .year = 1980, .month = 1, .day = 1, .interval = 7})},
    {.name = "ACommandTypedIntoAnEmptiedEntryStartsAfresh",
     .edited = Stored({.command = "CLEAN", .year = 1980, .month = 1, .day = 1, .interval = 2}),
     .loaded = Stored(Loaded),
     .file = Stored(Ran),
     .merged = Stored({.command = "CLEAN", .year = 1980, .month = 1, .day = 1, .interval = 2})},
    {.name = "ChangedHereEmptiedThereKeepsTheEditorsCommand",
     .edited = Stored(
         {.command = "BACKUP /G", .year = 1995, .month = 6, .day = 8, .interval = 7, .runs = 4}),
     .loaded = Stored(Loaded),
     .file = Stored({}),
     .merged = Stored({.command = "BACKUP /G", .year = 1980, .month = 1, .day = 1, .interval = 7})},
};

class MergeRules : public ::testing::TestWithParam<MergeCase> {};

// Reports the case by name, since the byte strings in a failure message are hard to read.
TEST_P(MergeRules, GiveTheEntryTheEditorSaves) {
  const MergeCase& c = GetParam();
  // Comparing bytes rather than fields also requires the merged entry to have the same filler
  // behind its command as a freshly stored one.
  EXPECT_EQ(BytesOf(MergedEntry(c.edited, c.loaded, c.file)), BytesOf(c.merged));
}

// The cases are copied from the array when the tests are registered, and each name has to be
// unique within it.
INSTANTIATE_TEST_SUITE_P(Entries, MergeRules, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
