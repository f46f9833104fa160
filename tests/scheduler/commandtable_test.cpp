/*
 * Checks how the command table is loaded from ZYKLOS.DAT, saved back and kept whole when something
 * fails. StoredLayout describes the current and the older file formats by offsets; LayoutFile
 * builds files from it, and the expected values are read back through the same offsets. A test
 * prepares host files, runs a load or save as a program on the simulated machine, then compares
 * memory, file content, exit code and the number of files left in the directory. Further groups
 * cover journals, locking between two processes, planned I/O errors, a full disk and the search
 * for the data file.
 */
#include "scheduler/commandtable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/fs/sharing.h"
#include "dos/runtime/runtime.h"
#include "launcher/environment.h"
#include "launcher/start.h"
#include "scheduler/tablefile.h"
#include "scheduler/tablelayouts.h"
#include "tests/support/fixture.h"
#include "tests/support/tablefile.h"

using namespace dos;

namespace {

// Differs from the machine's date, so a date taken from the file can be told from one set to
// today.
constexpr DateStamp FileTableDate{1994, 1, 2, 0};

std::string Bytes(const void* p, size_t n) { return {static_cast<const char*>(p), n}; }
// TableBytes takes in the table date as well as the entries, so one comparison covers the whole
// record.
std::string TableInMemory() { return Bytes(&*CommandTable, TableBytes); }

// Where a layout of the file keeps the fields of an entry; a switch the
// layout lacks has no place, nor has the table date in an older layout.
struct StoredLayout {
  size_t entrySize, capacity;
  // These offsets and the switches below count from the start of an entry, but tableDate counts
  // from the start of the file.
  size_t length, text, lastRun, interval, runs;
  std::optional<size_t> alarm = {}, swap = {}, abort = {}, tableDate = {};

  // The 15 entries give 930, 945 or 960 bytes at 62, 63 or 64 bytes an entry. The current layout
  // comes to 1283 with its date.
  size_t FileSize() const { return entrySize * CommandCount + (tableDate ? sizeof(DateStamp) : 0); }
  // Entries are numbered from 1, so entry 3 of the 64-byte layout starts at 128.
  size_t EntryAt(size_t k) const { return (k - 1) * entrySize; }
};

constexpr StoredLayout CurrentLayout{.entrySize = sizeof(CommandEntry),
                                     .capacity = CommandLength,
                                     .length = offsetof(CommandEntry, Command.length),
                                     .text = offsetof(CommandEntry, Command.chars),
                                     .lastRun = offsetof(CommandEntry, LastRun),
                                     .interval = offsetof(CommandEntry, IntervalDays),
                                     .runs = offsetof(CommandEntry, RunCount),
                                     .alarm = offsetof(CommandEntry, ExitCodeAlarm),
                                     .swap = offsetof(CommandEntry, SwapOut),
                                     .abort = offsetof(CommandEntry, AbortAllowed),
                                     .tableDate = offsetof(CommandTableRecord, TableDate)};

template <class Older>
constexpr StoredLayout OlderLayout(std::optional<size_t> alarm, std::optional<size_t> swap) {
  // The older entries share their Fields part and differ in the switches behind it, which is why
  // just those two are parameters. The abort switch and the table date stay without a place.
  return {.entrySize = sizeof(Older),
          .capacity = OlderCommandLength,
          .length = offsetof(Older, Fields.Command.length),
          .text = offsetof(Older, Fields.Command.chars),
          .lastRun = offsetof(Older, Fields.LastRun),
          .interval = offsetof(Older, Fields.IntervalDays),
          .runs = offsetof(Older, Fields.RunCount),
          .alarm = alarm,
          .swap = swap};
}
constexpr StoredLayout Layout64 =
    OlderLayout<Entry64>(offsetof(Entry64, ExitCodeAlarm), offsetof(Entry64, SwapOut));
constexpr StoredLayout Layout63 = OlderLayout<Entry63>(offsetof(Entry63, ExitCodeAlarm), {});
constexpr StoredLayout Layout62 = OlderLayout<Entry62>({}, {});

// A file laid out in the layout (the current one with its table date),
// cut or padded to length.
std::string LayoutFile(const StoredLayout& layout, size_t length) {
  // Room for the complete layout and a date even when length is shorter, because the loop below
  // writes every entry before the end is cut off. The filler 0xEE makes bytes that belong to no
  // field recognisable.
  std::string file(std::max(length, layout.entrySize * CommandCount + sizeof(DateStamp)),
                   char(0xEE));
  for (size_t k = 1; k <= CommandCount; ++k) {
    const size_t at = layout.EntryAt(k);
    // The text differs in content and length from entry to entry, such as PROG3 /XAAA for the
    // third, so mixed-up entries are noticed.
    const std::string command = "PROG" + std::to_string(k) + " /X" + std::string(k, 'A');
    file[at + layout.length] = char(command.size());
    file.replace(at + layout.text, command.size(), command);
    file.replace(at + layout.lastRun, sizeof(DateStamp),
                 DateBytes(uint16_t(1990 + k), uint16_t(k % 12 + 1), uint16_t(k), uint16_t(k % 7)));
    file[at + layout.interval] = char(k);
    PutWord(file, at + layout.runs, uint16_t(1000 * k));
    // Odd entries have the alarm on and swapping off, even ones the reverse, so a reader that
    // confuses the two bytes fails.
    if (layout.alarm) file[at + *layout.alarm] = char(k % 2);
    if (layout.swap) file[at + *layout.swap] = char((k + 1) % 2 * 5);  // any non-zero byte is on
    // Off, whereas an entry from an older layout is expected to come out with 1.
    if (layout.abort) file[at + *layout.abort] = 0;
  }
  if (layout.tableDate) {
    std::memcpy(&file[*layout.tableDate], &FileTableDate, sizeof FileTableDate);
  }
  // The buffer is at least length bytes long, so this cuts and never pads.
  file.resize(length);
  return file;
}

std::string LayoutFile(const StoredLayout& layout) { return LayoutFile(layout, layout.FileSize()); }

// Entry k's command in a file of the layout, cut to its field as a load
// reads it.
std::string StoredCommand(const std::string& file, const StoredLayout& layout, size_t k) {
  const size_t at = layout.EntryAt(k);
  // The length byte is taken as unsigned: 200 in a signed char would be negative. The smaller of
  // it and the capacity counts, so a damaged byte cannot reach past the field.
  const size_t length = std::min<size_t>(uint8_t(file[at + layout.length]), layout.capacity);
  return file.substr(at + layout.text, length);
}

class CommandTableTest : public MachineTest {
 protected:
  std::string ProgramPath() const override { return "C:\\PROG\\ZYKLOS.EXE"; }
  // What the program file holds.
  static constexpr std::string_view ProgramFile = "program";

  // The calendar starts before the table is reset because the reset stamps the table with today's
  // date. Tests begin with a default table, a known data file name and no data file.
  void SetUp() override {
    MachineTest::SetUp();
    WriteHostFile("PROG/ZYKLOS.EXE", ProgramFile);
    StartCalendar();
    InitLauncher();
    StartCommandTable();
    StartTableFile();
    ResetCommandTable();
    LocateDataFile();
  }

  std::string DataFile() const { return ReadHostFile("PROG/ZYKLOS.DAT"); }
  bool DataFileExists() const { return std::filesystem::exists(HostPath("PROG/ZYKLOS.DAT")); }
  void MakeDataFileReadOnly() const { chmod(HostPath("PROG/ZYKLOS.DAT").c_str(), 0444); }
  // Only ZYKLOS.EXE and ZYKLOS.DAT: the save leaves nothing behind.
  size_t FilesInProgramDirectory() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(HostPath("PROG"))) {
      (void)entry;
      ++n;
    }
    return n;
  }

  // Compares the raw bytes of the entry, so leftovers behind an empty command count as a
  // difference too.
  void ExpectDefaults(size_t k) const {
    EXPECT_EQ(Bytes(&CommandTable->Entry(k), sizeof(CommandEntry)), EntryBytes({}))
        << "entry " << k;
  }
  void ExpectTableDateToday() const {
    EXPECT_EQ(Bytes(&CommandTable->TableDate, sizeof(DateStamp)),
              Bytes(&*Today, sizeof(DateStamp)));
  }
};

TEST_F(CommandTableTest, DataFileLiesBesideTheProgram) {
  EXPECT_EQ(DataFileName->View(), "C:\\PROG\\ZYKLOS.DAT");
}

TEST_F(CommandTableTest, ResetGivesEveryEntryItsDefaults) {
  // Changes an entry and the table date first, so that a reset which leaves them alone is caught.
  CommandTable->Entry(4).Command.Assign("OLD COMMAND");
  CommandTable->Entry(4).RunCount = 9;
  CommandTable->TableDate = FileTableDate;
  ResetCommandTable();
  for (size_t k = 1; k <= 15; ++k) ExpectDefaults(k);
  ExpectTableDateToday();
}

// The numbers are the smallest file lengths that the older readers accept.
enum class Reader { Current, Layout960, Layout945, Layout930, Defaults };

struct LayoutCase {
  size_t length;
  Reader reader;
};

// Lets the test framework name the case by its length in a failure message.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.length << " bytes"; }

class LayoutByLength : public CommandTableTest, public ::testing::WithParamInterface<LayoutCase> {};

// The reader a file of that length goes to.
Reader ReaderFor(size_t length) {
  // Goes from the longest layout to the shortest, so a length between two sizes falls to the
  // smaller: 959 bytes are read with the 945-byte layout.
  if (length >= TableBytes) return Reader::Current;
  if (length >= Layout64.FileSize()) return Reader::Layout960;
  if (length >= Layout63.FileSize()) return Reader::Layout945;
  if (length >= Layout62.FileSize()) return Reader::Layout930;
  return Reader::Defaults;
}

// The layout of a reader's files; a file too short for every layout is
// one of the longest older layout cut short.
const StoredLayout& LayoutOf(Reader reader) {
  switch (reader) {
    case Reader::Current: return CurrentLayout;
    case Reader::Layout960: return Layout64;
    case Reader::Layout945: return Layout63;
    case Reader::Layout930: return Layout62;
    case Reader::Defaults: break;
  }
  return Layout64;
}

// A file in the current layout is taken as it is. Anything shorter ends as a current file dated
// today, filled from the older entries or, below 930 bytes, with the defaults.
TEST_P(LayoutByLength, LoadPicksTheReaderByTheFileLength) {
  const LayoutCase c = GetParam();
  const StoredLayout& layout = LayoutOf(c.reader);
  // For the Defaults cases this holds well-formed entries cut short, so the test also shows that
  // no part of them is taken over.
  const std::string original = LayoutFile(layout, c.length);
  WriteHostFile("PROG/ZYKLOS.DAT", original);

  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);

  if (c.reader == Reader::Current) {
    // Of a 2000-byte file the first 1283 bytes are the table; the rest stays in the file unread.
    EXPECT_EQ(TableInMemory(), original.substr(0, TableBytes));
    EXPECT_EQ(DataFile(), original) << "the load does not rewrite a current file";
    return;
  }
  if (c.reader == Reader::Defaults) {
    for (size_t k = 1; k <= 15; ++k) ExpectDefaults(k);
  } else {
    for (size_t k = 1; k <= 15; ++k) {
      const CommandEntry& entry = CommandTable->Entry(k);
      const size_t at = layout.EntryAt(k);
      const std::string command = StoredCommand(original, layout, k);
      EXPECT_EQ(entry.Command.View(), command) << "entry " << k;
      // The part of the command field behind the text has to be blanks, not bytes from the older
      // file.
      EXPECT_EQ(Bytes(entry.Command.chars + command.size(), CommandLength - command.size()),
                std::string(CommandLength - command.size(), ' '));
      EXPECT_EQ(Bytes(&entry.LastRun, sizeof(DateStamp)),
                original.substr(at + layout.lastRun, sizeof(DateStamp)))
          << "entry " << k;
      EXPECT_EQ(entry.IntervalDays, uint8_t(original[at + layout.interval])) << "entry " << k;
      EXPECT_EQ(entry.RunCount, WordAt(original, at + layout.runs)) << "entry " << k;
      // A switch the layout lacks takes its default: the alarm on, swapping off. A stored one is
      // carried over as it is, so 5 stays 5 and does not become 1.
      const uint8_t alarm = layout.alarm ? uint8_t(original[at + *layout.alarm]) : 1;
      const uint8_t swap = layout.swap ? uint8_t(original[at + *layout.swap]) : 0;
      EXPECT_EQ(entry.ExitCodeAlarm, alarm) << "entry " << k;
      EXPECT_EQ(entry.SwapOut, swap) << "entry " << k;
      EXPECT_EQ(entry.AbortAllowed, 1) << "entry " << k;
    }
  }
  ExpectTableDateToday();
  EXPECT_EQ(DataFile(), TableInMemory()) << "rewritten in the current layout";
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

// The lengths lie on both sides of the borders at 930, 945, 960 and 1283, with some from inside
// the ranges.
INSTANTIATE_TEST_SUITE_P(
    AllLengths, LayoutByLength,
    ::testing::Values(LayoutCase{0, Reader::Defaults}, LayoutCase{500, Reader::Defaults},
                      LayoutCase{929, Reader::Defaults}, LayoutCase{930, Reader::Layout930},
                      LayoutCase{944, Reader::Layout930}, LayoutCase{945, Reader::Layout945},
                      LayoutCase{959, Reader::Layout945}, LayoutCase{960, Reader::Layout960},
                      LayoutCase{1000, Reader::Layout960}, LayoutCase{1282, Reader::Layout960},
                      LayoutCase{1283, Reader::Current}, LayoutCase{2000, Reader::Current}),
    [](const auto& info) { return "Bytes" + std::to_string(info.param.length); });

TEST_F(CommandTableTest, MissingFileIsCreatedWithTheDefaults) {
  ASSERT_FALSE(DataFileExists());
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);
  // Built from default entries and today's date, and compared with the file and with memory, which
  // must agree.
  std::string expected;
  for (size_t k = 1; k <= CommandCount; ++k) expected += EntryBytes({});
  expected += Bytes(&*Today, sizeof(DateStamp));
  EXPECT_EQ(DataFile(), expected);
  EXPECT_EQ(TableInMemory(), expected);
}

// Opening for reading and writing fails on a read-only file. That must not be taken for a missing
// file, which would be created anew.
TEST_F(CommandTableTest, ReadOnlyFileKeepsTheDefaultsAndStaysUntouched) {
  const std::string original = LayoutFile(CurrentLayout);
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  MakeDataFileReadOnly();
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);
  for (size_t k = 1; k <= 15; ++k) ExpectDefaults(k);
  EXPECT_EQ(DataFile(), original);
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

// Opened for reading only, the older entries do load. The conversion cannot be written back, and
// the program still ends with 0.
TEST_F(CommandTableTest, ReadOnlyOlderFileLoadsReadOnlyButIsNotReplaced) {
  const std::string original = LayoutFile(Layout64);
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  MakeDataFileReadOnly();
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenRead); }), 0);
  EXPECT_EQ(CommandTable->Entry(3).Command, StoredCommand(original, Layout64, 3));
  EXPECT_EQ(DataFile(), original);
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

TEST_F(CommandTableTest, SaveReplacesTheWholeFile) {
  // Longer than a table and filled with x, so a save that merely overwrote the beginning would
  // leave a tail behind.
  WriteHostFile("PROG/ZYKLOS.DAT", std::string(3000, 'x'));
  CommandTable->Entry(15).Command.Assign("LAST");
  // A static can be used in the lambda without a capture. It starts with the opposite of the
  // expected result, so the test passes only if the save set it.
  static bool saved;
  saved = false;
  ASSERT_EQ(RunAsProgram([] { saved = SaveCommandTable(); }), 0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(DataFile(), TableInMemory());
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

TEST_F(CommandTableTest, SaveThatCannotCreateOrReplaceTheFileSaysSo) {
  static bool saved;
  saved = true;
  ASSERT_EQ(RunAsProgram([] {
              // The directory does not exist and must not be made by the save. The failure is
              // reported as false and the program ends normally, unlike a failed write, which
              // stops it.
              DataFileName->Assign("C:\\NOWHERE\\ZYKLOS.DAT");
              saved = SaveCommandTable();
            }),
            0);
  EXPECT_FALSE(saved);
  EXPECT_FALSE(std::filesystem::exists(HostPath("NOWHERE")));

  const std::string original(TableBytes, 'R');
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  MakeDataFileReadOnly();
  saved = true;
  ASSERT_EQ(RunAsProgram([] { saved = SaveCommandTable(); }), 0);
  EXPECT_FALSE(saved);
  EXPECT_EQ(DataFile(), original);
}

// Plants length bytes beyond the capacity in a current and in an older file; the command must come
// out as its field's full text.
TEST_F(CommandTableTest, DamagedLengthBytesStayInsideTheirFields) {
  std::string current = LayoutFile(CurrentLayout);
  current[CurrentLayout.EntryAt(1) + CurrentLayout.length] = char(200);
  WriteHostFile("PROG/ZYKLOS.DAT", current);
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);
  EXPECT_EQ(CommandTable->Entry(1).Command.View(), StoredCommand(current, CurrentLayout, 1));

  std::string older = LayoutFile(Layout64);
  older[Layout64.EntryAt(2) + Layout64.length] = char(255);
  WriteHostFile("PROG/ZYKLOS.DAT", older);
  ResetCommandTable();
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);
  EXPECT_EQ(CommandTable->Entry(2).Command, StoredCommand(older, Layout64, 2));
  // The date is compared as well, so a copy that followed the length byte into another field would
  // be noticed.
  EXPECT_EQ(CommandTable->Entry(2).LastRun.Year,
            WordAt(older, Layout64.EntryAt(2) + Layout64.lastRun + offsetof(DateStamp, Year)));
}

TEST_F(CommandTableTest, AnyFileContentGivesAUsableTable) {
  // The fixed seed gives the same files on each run, so a failure can be repeated. Sizes go from 0
  // to 2599 and can reach any of the readers.
  std::mt19937 random(1995);
  for (int round = 0; round < 60; ++round) {
    std::string content(random() % 2600, '\0');
    for (char& c : content) c = char(random());
    WriteHostFile("PROG/ZYKLOS.DAT", content);
    ResetCommandTable();
    ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0) << content.size();
    // Each command is the text of its field, cut to the field's capacity.
    const Reader reader = ReaderFor(content.size());
    for (size_t k = 1; k <= 15; ++k) {
      const std::string_view command = CommandTable->Entry(k).Command.View();
      if (reader == Reader::Defaults) {
        ASSERT_TRUE(command.empty()) << content.size() << " entry " << k;
        continue;
      }
      ASSERT_EQ(command, StoredCommand(content, LayoutOf(reader), k))
          << content.size() << " entry " << k;
    }
    // Content shorter than a table is rewritten at 1283 bytes, whether it was converted or
    // replaced by defaults; longer files keep their size.
    EXPECT_EQ(DataFile().size(), std::max<size_t>(content.size(), TableBytes)) << content.size();
  }
}

// Only a missing file is made anew: a file that cannot be opened or read
// for another reason keeps its content, the table its defaults, and no
// save of the run touches the file. A read that comes up short of a file
// long enough for its layout is such a failure.
struct UnreadableCase {
  const char* name;
  PlannedFailure failure;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableFile : public CommandTableTest,
                       public ::testing::WithParamInterface<UnreadableCase> {};

// The load fails as planned, and the save after it has to refuse by itself, since no failure is
// planned for writing.
TEST_P(UnreadableFile, KeepsTheFileAndTheDefaults) {
  const std::string original = LayoutFile(CurrentLayout);
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  ClearFailures();
  PlanFailure(GetParam().failure);
  static bool saved;
  saved = true;
  ASSERT_EQ(RunAsProgram([] {
              LoadCommandTable(OpenReadWrite);
              // Makes the table differ from the file, so a save that went through would show.
              // Entry 1 is therefore left out of the check for defaults.
              CommandTable->Entry(1).Command.Assign("CHANGED");
              saved = SaveCommandTable();
            }),
            0);
  for (size_t k = 2; k <= 15; ++k) ExpectDefaults(k);
  EXPECT_FALSE(saved);
  EXPECT_EQ(DataFile(), original);
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

// DOS function 3Fh reads and 3Dh opens; the 1 makes the first such call fail. An error code of 0
// stands for a transfer that comes up short instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Failures, UnreadableFile,
    ::testing::Values(UnreadableCase{"ReadError",
                                     {{Service::Dos, 0x3F00}, 1, Code(DosError::ReadFault)}},
                      UnreadableCase{"ShortReadOfALongFile", {{Service::Dos, 0x3F00}, 1, 0}},
                      UnreadableCase{"TooManyOpenFiles",
                                     {{Service::Dos, 0x3D00}, 1, Code(DosError::TooManyOpenFiles)}},
                      UnreadableCase{"SharingConflict",
                                     {{Service::Dos, 0x3D00}, 1, Code(DosError::AccessDenied)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A journal left by a save cut short holds the newest table: the load
// takes it and finishes the save.
std::string JournalOf(const std::string& table) {
  // The checksum is 32-bit FNV-1a over the table alone. The cast to uint8_t matters because a
  // negative char would be sign-extended and change the upper bits.
  uint32_t sum = 2166136261u;
  for (const char c : table) sum = (sum ^ uint8_t(c)) * 16777619u;
  // The length 8 is given explicitly because the mark ends in a zero byte, which would otherwise
  // be lost. With the four checksum bytes, low byte first, the journal is 12 bytes longer than the
  // table.
  std::string journal = table + std::string("ZYKLOS\x1A\0", 8);
  for (int i = 0; i < 4; ++i) journal += char(sum >> (8 * i) & 0xFF);
  return journal;
}

TEST_F(CommandTableTest, AJournalFinishesTheSaveItBelongsTo) {
  const std::string newer = LayoutFile(CurrentLayout);
  // A save broken off after 600 bytes: the front is new and the rest is something else, so neither
  // half is usable without the journal.
  std::string mixed = newer.substr(0, 600) + std::string(TableBytes - 600, 'x');
  // The save is finished even when the caller asks for reading only, so both modes must give the
  // same memory and file.
  for (const uint8_t openMode : {OpenRead, OpenReadWrite}) {
    SCOPED_TRACE(int(openMode));
    WriteHostFile("PROG/ZYKLOS.DAT", mixed);
    WriteHostFile("PROG/ZYKLOS.$$$", JournalOf(newer));
    static uint8_t mode;
    mode = openMode;
    ResetCommandTable();
    ASSERT_EQ(RunAsProgram([] { LoadCommandTable(mode); }), 0);
    EXPECT_EQ(TableInMemory(), newer);
    EXPECT_EQ(DataFile(), newer);
  }
  // The program and the data file remain, so the journal was deleted once it had been applied.
  EXPECT_EQ(FilesInProgramDirectory(), 2u);

  // A damaged journal, or one that is no journal, is left alone.
  std::string damaged = JournalOf(newer);
  // Flips one bit within the table part, so the checksum no longer matches. The data file is
  // complete at this point and is loaded as it stands.
  damaged[5] ^= 1;
  WriteHostFile("PROG/ZYKLOS.$$$", damaged);
  ResetCommandTable();
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);
  EXPECT_EQ(TableInMemory(), newer);
  EXPECT_EQ(ReadHostFile("PROG/ZYKLOS.$$$"), damaged);
}

TEST_F(CommandTableTest, TemporaryFilesOfAnInterruptedSaveGo) {
  const std::string table = LayoutFile(CurrentLayout);
  WriteHostFile("PROG/ZYKLOS.DAT", table);
  std::filesystem::create_directories(HostPath("PROG/ZYKLOS.$$D"));
  WriteHostFile("PROG/ZYKLOS.$$D/0123ABCD", "");
  // A journal cut off after 700 bytes, as an interrupted write would leave it. The load removes it
  // together with the empty file and the directory.
  WriteHostFile("PROG/ZYKLOS.$$D/4567CDEF", JournalOf(table).substr(0, 700));
  ASSERT_EQ(RunAsProgram([] { LoadCommandTable(OpenReadWrite); }), 0);
  EXPECT_EQ(TableInMemory(), table);
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

// A held table keeps other programs out: a copy of this program (a forked
// child with its own machine) finds it busy, keeps its defaults and saves
// nothing, while this one saves through the held handle.
TEST_F(CommandTableTest, AHeldTableKeepsOtherProgramsOut) {
  const std::string original = LayoutFile(CurrentLayout);
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  static bool held;
  // The lock is taken in one program run and has to last beyond it, through the fork and into the
  // second run below.
  ASSERT_EQ(RunAsProgram([] { held = LockCommandTable(); }), 0);
  ASSERT_TRUE(held);
  const pid_t child = fork();
  if (child == 0) {
    // A machine of its own, as another program has.
    SetUp();
    // Small values keep the child from waiting long for a table that stays locked while it runs.
    SetSharingRetry(3, 1);
    static bool saved;
    const int code = RunAsProgram([] {
      LoadCommandTable(OpenReadWrite);
      saved = SaveCommandTable();
    });
    // The file's first command is PROG1 /XA, so an empty one shows that nothing was loaded.
    const bool defaults = CommandTable->Entry(1).Command.Length() == 0;
    // Ends the child at once, without the destructors and exit handlers it inherited, which could
    // disturb what the parent still uses. The exit code carries the result.
    _exit(code == 0 && defaults && !saved ? 0 : 1);
  }
  // Starts at -1, which does not read as a normal exit, so the test also fails when fork or
  // waitpid does.
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program got in";
  EXPECT_EQ(DataFile(), original);

  static bool saved;
  // Load, change, save and unlock happen in one run. The load resets nothing by itself here, so
  // the table is cleared first and entry 2 proves that the file was read through the lock.
  ASSERT_EQ(RunAsProgram([] {
              ResetCommandTable();
              LoadCommandTable(OpenReadWrite);
              CommandTable->Entry(1).Command.Assign("HELD");
              saved = SaveCommandTable();
              UnlockCommandTable();
            }),
            0);
  EXPECT_TRUE(saved);
  EXPECT_EQ(DataFile(), TableInMemory());
  EXPECT_EQ(CommandTable->Entry(2).Command.View(), "PROG2 /XAA");
}

// A save that cannot complete stops the program and keeps the old file.
struct SaveFailureCase {
  const char* name;
  uint16_t writeError;  // planned for the first write; 0: a write that comes up short
  int exitCode;
};

void PrintTo(const SaveFailureCase& c, std::ostream* out) { *out << c.name; }

class SaveFailure : public CommandTableTest,
                    public ::testing::WithParamInterface<SaveFailureCase> {};

// Unlike a save that returns false, a failed write ends the program with an exit code. The
// previous file must survive that and the temporary files must be gone.
TEST_P(SaveFailure, StopsAndKeepsThePreviousFile) {
  const std::string original = LayoutFile(CurrentLayout);
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  CommandTable->Entry(1).Command.Assign("NEW");
  ClearFailures();
  PlanFailure({{Service::Dos, 0x4000}, 1, GetParam().writeError});
  EXPECT_EQ(RunAsProgram([] { SaveCommandTable(); }), GetParam().exitCode);
  EXPECT_EQ(DataFile(), original);
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

// A short write ends with run-time error 101, the same as a full disk. A DOS error ends the
// program under its own number, 29 for the write fault.
INSTANTIATE_TEST_SUITE_P(
    Writes, SaveFailure,
    ::testing::Values(SaveFailureCase{.name = "DiskFull", .writeError = 0, .exitCode = 101},
                      SaveFailureCase{.name = "WriteFault",
                                      .writeError = Code(DosError::WriteFault),
                                      .exitCode = 29}),
    [](const auto& info) { return std::string(info.param.name); });

class QuotaDrive : public CommandTableTest {
 protected:
  // The table, the program file and room for less than the save's
  // temporary file.
  void Configure(MachineConfig& c) override {
    // Index 2 is drive C. The table and the program file take 1283 + 7 bytes, which leaves 600,
    // less than half of another table.
    c.Drives[2].Quota = TableBytes + ProgramFile.size() + 600;
  }
};

// Here the error comes from the drive running out of room in the middle of the save, with no
// failure planned.
TEST_F(QuotaDrive, FullDiskDuringTheSaveStopsWithError101AndKeepsTheFile) {
  const std::string original = LayoutFile(CurrentLayout);
  WriteHostFile("PROG/ZYKLOS.DAT", original);
  EXPECT_EQ(RunAsProgram([] { SaveCommandTable(); }), 101);
  EXPECT_EQ(DataFile(), original);
  EXPECT_EQ(FilesInProgramDirectory(), 2u);
}

// Where the data file lands for a program path, PATH and current directory.
struct LocateCase {
  const char* name;
  // Without a directory in the program path the search has to find the program, first in the
  // current directory and then along PATH.
  const char* programPath = "ZYKLOS.EXE";
  const char* startDirectory = "C:\\WORK";
  const char* path = nullptr;                       // the PATH value, nullptr for none
  const char* programHostFile = "PROG/ZYKLOS.EXE";  // where the program file lies
  const char* expected;
};

void PrintTo(const LocateCase& c, std::ostream* out) { *out << c.name; }

class Locate : public MachineTest, public ::testing::WithParamInterface<LocateCase> {
 protected:
  std::string ProgramPath() const override { return GetParam().programPath; }
  void Configure(MachineConfig& c) override {
    c.StartDirectory = GetParam().startDirectory;
    // The host directories behind the start directory and drive D are made here, where the
    // configuration refers to them. D lies inside the host directory of C, so the host file
    // D/ZYKLOS.EXE is D:ZYKLOS.EXE to the machine.
    std::filesystem::create_directories(HostPath("WORK"));
    std::filesystem::create_directories(HostPath("D"));
    c.Drives[3] = DriveConfig{DriveState::Mapped, HostPath("D").string(), false, std::nullopt};
  }
  std::vector<std::string> Environment() const override {
    if (!GetParam().path) return {"COMSPEC=C:\\COMMAND.COM"};
    // The name is in lower case on purpose: PATH has to be found whatever its case.
    return {"COMSPEC=C:\\COMMAND.COM", std::string("path=") + GetParam().path};
  }
};

TEST_P(Locate, DataFileName) {
  const LocateCase& c = GetParam();
  std::filesystem::create_directories(HostPath("BIN/ZYKLOS.EXE"));  // a directory, not the file
  WriteHostFile(c.programHostFile, "program");
  StartCalendar();
  InitLauncher();
  StartCommandTable();
  StartTableFile();
  LocateDataFile();
  EXPECT_EQ(DataFileName->View(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Locate,
                         ::testing::Values(LocateCase{.name = "OwnPath",
                                                      .programPath = "C:\\PROG\\ZYKLOS.EXE",
                                                      .expected = "C:\\PROG\\ZYKLOS.DAT"},
                                           LocateCase{.name = "AlongPath",
                                                      .path = "C:\\NONE;C:\\BIN;C:\\PROG",
                                                      .expected = "C:\\PROG\\ZYKLOS.DAT"},
                                           LocateCase{.name = "PathEntryWithBackslash",
                                                      .path = ";C:\\PROG\\;C:\\",
                                                      .expected = "C:\\PROG\\ZYKLOS.DAT"},
                                           LocateCase{.name = "RootDirectory",
                                                      .path = "C:\\BIN;C:\\",
                                                      .programHostFile = "ZYKLOS.EXE",
                                                      .expected = "C:\\ZYKLOS.DAT"},
                                           LocateCase{.name = "DriveOnlyEntry",
                                                      .path = "C:\\BIN;D:",
                                                      .programHostFile = "D/ZYKLOS.EXE",
                                                      .expected = "D:ZYKLOS.DAT"},
                                           LocateCase{.name = "CurrentDirectoryFirst",
                                                      .path = "C:\\PROG",
                                                      .programHostFile = "WORK/ZYKLOS.EXE",
                                                      .expected = "ZYKLOS.DAT"},
                                           LocateCase{.name = "Nowhere",
                                                      .path = "C:\\BIN;C:\\NONE",
                                                      .programHostFile = "PROG/OTHER.EXE",
                                                      .expected = "ZYKLOS.DAT"},
                                           LocateCase{.name = "NoPath", .expected = "ZYKLOS.DAT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
