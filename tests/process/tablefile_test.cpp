// ZYKLOS.DAT against faults, concurrent starts and files that are not
// plain: the real program, its file on a temporary drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/process/zyklos_fixture.h"
#include "tests/support/rounds.h"

using namespace dos;

namespace {

const std::vector<std::string> OnlyTheTable = {"ZYKLOS.DAT", "zyklos"};
// A pass that ran commands has logged them beside the table.
const std::vector<std::string> TheTableAndItsLog = {"ZYKLOS.DAT", "ZYKLOS.LOG", "zyklos"};

// A table whose commands all ran today and are due in 30 days: the
// automatic pass runs nothing, and what a start writes is the conversion.
std::string OlderFile() { return Layout960File(30); }

class TableFile : public ZyklosProcess {
 protected:
  // The table a start makes of the 960-byte file: what a save writes.
  std::string ConvertedTable() {
    WriteWholeFile(DataFile(), OlderFile());
    const Outcome outcome = Run({"/AUTO"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    return ReadWholeFile(DataFile());
  }

  // Only the program and a 960-byte table in PROG, nothing in WORK.
  void FreshDirectories(bool withTable = true) const {
    for (const fs::path& folder : {drive.Path() / "PROG", drive.Path() / "WORK"})
      for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path() != program) fs::remove_all(entry.path());
    if (withTable) WriteWholeFile(DataFile(), OlderFile());
  }
};

// A DOS service of the trace, and which call of it this was.
struct TracedCall {
  std::string function;  // as DOS_FAIL names it: "3D", "4300"
  unsigned nth;
  unsigned cx;  // the bytes of a read or write
};

// DOS_FAIL names these with their subfunction.
bool HasSubfunctions(unsigned function) {
  static const std::set<unsigned> withAl = {0x43, 0x44, 0x4B, 0x57, 0x58, 0x5E, 0x5F};
  return withAl.contains(function);
}

bool IsFileFunction(unsigned function) {
  static const std::set<unsigned> files = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                                           0x43, 0x4E, 0x4F, 0x56, 0x5A, 0x5B, 0x68};
  return files.contains(function);
}

bool IsAnyFunction(unsigned) { return true; }

// The DOS calls of a traced run whose function keep takes, in order.
std::vector<TracedCall> TracedCalls(const fs::path& trace, bool (*keep)(unsigned function)) {
  std::vector<TracedCall> calls;
  std::map<std::string, unsigned> counts;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    unsigned code = 0, cx = 0;
    if (std::sscanf(line.c_str(), "dos %4X AX=%*4X BX=%*4X CX=%4X", &code, &cx) != 2 ||
        !keep(code >> 8))
      continue;
    const bool withAl = (code & 0xFF) || HasSubfunctions(code >> 8);
    char name[5];
    std::snprintf(name, sizeof name, withAl ? "%04X" : "%02X", withAl ? code : code >> 8);
    calls.push_back({name, ++counts[name], cx});
  }
  return calls;
}

std::vector<TracedCall> FileCalls(const fs::path& trace) {
  return TracedCalls(trace, IsFileFunction);
}

// Each file call of a start fails once, and is killed once: the start
// that converts the table (the table of before is the 960-byte file), and
// the start that finishes a save cut short in the middle of its write in
// place (a journal beside a table half old, half garbage). The next start
// then finds the table of before or the new one, byte for byte, and
// nothing else is left in the directory.
TEST_F(TableFile, EveryCallOfTheLoadAndSaveFailingOrKilledLeavesTheOldOrTheNewTable) {
  const std::string converted = ConvertedTable();
  ASSERT_EQ(converted.size(), TableBytes);
  const fs::path journal = drive.Path() / "PROG" / "ZYKLOS.$$$";
  // A save killed at its write in place (the second write: the first
  // fills the temporary file), its table then half overwritten.
  FreshDirectories();
  ASSERT_EQ(Run({"/AUTO"}, {.settings = {"DOS_FAIL=dos.40:2:kill"}}).signal, SIGKILL);
  ASSERT_TRUE(fs::exists(journal));
  const std::string journalBytes = ReadWholeFile(journal);
  const std::string halfWritten = std::string(600, '\x55') + OlderFile().substr(600);

  const struct {
    const char* name;
    std::string table;  // what the start finds
    bool withJournal;
  } starts[] = {{"conversion", OlderFile(), false}, {"finishing a save", halfWritten, true}};
  for (const auto& start : starts) {
    const auto prepare = [&] {
      FreshDirectories(false);
      WriteWholeFile(DataFile(), start.table);
      if (start.withJournal) WriteWholeFile(journal, journalBytes);
    };
    prepare();
    const fs::path trace = scratch.Path() / "trace.txt";
    fs::remove(trace);
    ASSERT_EQ(Run({"/AUTO"}, {.settings = {"DOS_TRACE=" + trace.string()}}).exitCode, 0);
    const std::vector<TracedCall> calls = FileCalls(trace);
    ASSERT_GE(calls.size(), 15u) << "the load and save make these calls";
    for (const TracedCall& call : calls) {
      for (const std::string action : {"", ":kill", ":0"}) {
        if (action == ":0" && call.function != "3F" && call.function != "40") continue;
        const std::string fault = "dos." + call.function + ":" + std::to_string(call.nth) + action;
        SCOPED_TRACE(std::string(start.name) + ", " + fault);
        prepare();
        const Outcome faulted = Run({"/AUTO"}, {.settings = {"DOS_FAIL=" + fault}});
        if (action == ":kill") {
          EXPECT_EQ(faulted.signal, SIGKILL);
        }
        const std::string after = ReadWholeFile(DataFile());
        EXPECT_TRUE(after == OlderFile() || after == converted || fs::exists(journal))
            << "neither the old nor the new table, and no journal to finish it";
        const Outcome next = Run({"/AUTO"});
        EXPECT_EQ(next.exitCode, 0) << next.output;
        EXPECT_EQ(ReadWholeFile(DataFile()), converted);
        EXPECT_EQ(ProgramDirectory(), OnlyTheTable);
      }
    }
  }
}

// The saves of a session: the pass saves what it recorded of each of two
// due commands (a host program that ends at once), the editor the table
// with an entry deleted. Each run is killed at every DOS call it makes,
// the saves' among them, and finds the disk full at every write of its
// saves: a full disk stops it with 101 and the file as it was before
// that save (a full disk at a write of the run log only costs the line);
// at the next start the table is the one of before, the one between the
// pass's saves or the new one, byte for byte, and nothing but the run log
// is left beside it.
TEST_F(TableFile, ASaveOfThePassOrOfTheEditorKilledOrOnAFullDiskLeavesTheOldOrTheNewTable) {
  const Entry due{
      .command = "C:\\WORK\\OK.COM", .year = 1995, .month = 6, .day = 1, .interval = 1, .abort = 0};
  Entry recorded = due;
  recorded.day = 15;
  recorded.runs = 1;
  recorded.weekday = 4;  // a Thursday
  const std::string firstRecorded = ::TableFile({recorded, due});
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> settings;
    std::string table;    // before
    std::string between;  // after the first of several saves; empty: one save
  } saves[] = {
      {.name = "pass",
       .arguments = {"/AUTO"},
       .table = ::TableFile({due, due}),
       .between = firstRecorded},
      {.name = "editor",
       .settings = {"DOS_KEYS={ENTER}LS{ENTER}{ESC}{ESC}"},
       .table = ::TableFile({{"CMD1"}, {"CMD2"}})},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    const auto prepare = [&] {
      FreshDirectories(false);
      WriteWholeFile(DataFile(), save.table);
      fs::copy_file("/bin/true", drive.Path() / "WORK" / "OK.COM");
    };
    const auto runWith = [&](const std::string& setting) {
      RunOptions options{.settings = save.settings};
      options.settings.push_back(setting);
      return Run(save.arguments, options);
    };
    const auto nextStartFinds = [&](const std::string& newTable) {
      const Outcome next = Run({}, {.settings = {"DOS_KEYS={ESC}"}});
      EXPECT_EQ(next.exitCode, 0) << next.output;
      const std::string table = ReadWholeFile(DataFile());
      const bool between = !save.between.empty() && table == save.between;
      EXPECT_TRUE(table == save.table || between || table == newTable)
          << "neither the old nor the new table";
      const std::vector<std::string> left = ProgramDirectory();
      EXPECT_TRUE(left == OnlyTheTable || left == TheTableAndItsLog) << left.size() << " files";
    };

    prepare();
    const fs::path trace = scratch.Path() / "trace.txt";
    fs::remove(trace);
    ASSERT_EQ(runWith("DOS_TRACE=" + trace.string()).exitCode, 0);
    const std::string newTable = ReadWholeFile(DataFile());
    ASSERT_NE(newTable, save.table);
    const std::vector<TracedCall> calls = TracedCalls(trace, IsAnyFunction);
    ASSERT_GE(calls.size(), 15u) << "the load and save make these calls";
    unsigned writes = 0, stopped = 0;
    for (const TracedCall& call : calls) {
      const std::string fault = "dos." + call.function + ":" + std::to_string(call.nth);
      SCOPED_TRACE(fault);
      prepare();
      EXPECT_EQ(runWith("DOS_FAIL=" + fault + ":kill").signal, SIGKILL);
      nextStartFinds(newTable);
      // A write of no bytes cuts the file there, which a full disk allows.
      if (call.function != "40" || call.cx == 0) continue;
      ++writes;
      prepare();
      const Outcome full = runWith("DOS_FAIL=" + fault + ":0");
      if (full.exitCode == 0) {
        // A line of the run log or on standard error: the pass goes on
        // and saves.
        EXPECT_EQ(full.output.find("Runtime error"), std::string::npos) << full.output;
        EXPECT_EQ(ReadWholeFile(DataFile()), newTable);
        continue;
      }
      ++stopped;
      EXPECT_EQ(full.exitCode, 101);
      EXPECT_NE(full.output.find("Runtime error 101"), std::string::npos) << full.output;
      const std::string kept = ReadWholeFile(DataFile());
      EXPECT_TRUE(kept == save.table || (!save.between.empty() && kept == save.between))
          << "the file of before the save";
      nextStartFinds(newTable);
    }
    EXPECT_GE(stopped, 2u) << "a save writes the temporary file and the table in place";
    EXPECT_EQ(writes - stopped, save.arguments.empty() ? 0u : 6u)
        << "the run log's two lines and the four of the headless pass on standard error";
  }
}

// Starts at the same time, with a table to convert and with none: every
// one ends well and the table is always there and whole.
TEST_F(TableFile, StartsTogetherAlwaysLeaveTheWholeTable) {
  const std::string converted = ConvertedTable();
  const unsigned rounds = StressRounds(20, 200);
  for (const size_t together : {2u, 8u}) {
    for (unsigned round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::to_string(together) + " together, round " + std::to_string(round));
      const bool withTable = round % 2 == 0;
      FreshDirectories(withTable);
      std::vector<StartedProcess> started;
      for (size_t i = 0; i < together; ++i) started.push_back(Start({"/AUTO"}));
      for (StartedProcess& process : started) {
        const Outcome outcome = WaitHostProcess(process);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
      }
      ASSERT_EQ(ReadWholeFile(DataFile()), withTable ? converted : DefaultTable());
      ASSERT_EQ(ProgramDirectory(), OnlyTheTable);
    }
  }
}

// The file keeps what makes it itself: a symlink stays a link to its
// target, the mode and the hard links stay, a file at the journal's name
// is neither overwritten nor followed.
TEST_F(TableFile, ASaveKeepsTheFilesIdentity) {
  const std::string converted = ConvertedTable();
  const fs::path target = drive.Path() / "WORK" / "TABLE.DAT";

  FreshDirectories(false);
  WriteWholeFile(target, OlderFile());
  fs::create_symlink(target, DataFile());
  ASSERT_EQ(Run({"/AUTO"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(DataFile()));
  EXPECT_EQ(ReadWholeFile(target), converted);

  FreshDirectories();
  chmod(DataFile().c_str(), 0600);
  ASSERT_EQ(Run({"/AUTO"}).exitCode, 0);
  EXPECT_EQ(fs::status(DataFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadWholeFile(DataFile()), converted);

  FreshDirectories();
  const fs::path link = drive.Path() / "WORK" / "LINKED.DAT";
  fs::create_hard_link(DataFile(), link);
  ASSERT_EQ(Run({"/AUTO"}).exitCode, 0);
  EXPECT_EQ(fs::hard_link_count(DataFile()), 2u);
  EXPECT_EQ(ReadWholeFile(link), converted);

  const fs::path journal = drive.Path() / "PROG" / "ZYKLOS.$$$";
  FreshDirectories();
  WriteWholeFile(journal, "not a journal");
  ASSERT_EQ(Run({"/AUTO"}).exitCode, 0);
  EXPECT_EQ(ReadWholeFile(journal), "not a journal");
  EXPECT_EQ(ReadWholeFile(DataFile()), converted);

  FreshDirectories();
  WriteWholeFile(target, "elsewhere");
  fs::create_symlink(target, journal);
  ASSERT_EQ(Run({"/AUTO"}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(journal));
  EXPECT_EQ(ReadWholeFile(target), "elsewhere");
  EXPECT_EQ(ReadWholeFile(DataFile()), converted);
}

// A table file that is made new gets the mode any new file gets (0666
// less the umask), so that others may read it where the umask allows,
// from the pass and from the menu alike.
TEST_F(TableFile, ANewFileGetsTheModeOfANewFile) {
  for (const mode_t mask : {022, 002, 077}) {
    for (const char* argument : {"/AUTO", "X"}) {
      SCOPED_TRACE(std::to_string(mask) + " " + argument);
      FreshDirectories(false);
      const Outcome outcome = Run({argument}, {.settings = {"DOS_KEYS={ESC}"}, .umask = mask});
      EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
      EXPECT_EQ(ReadWholeFile(DataFile()), DefaultTable());
      EXPECT_EQ(fs::status(DataFile()).permissions() & fs::perms::all,
                fs::perms(0666 & ~mask));
      EXPECT_EQ(ProgramDirectory(), OnlyTheTable);
    }
  }
}

// A directory that takes no new file still gets the table: written in
// place, without the journal.
TEST_F(TableFile, ADirectoryThatTakesNoNewFileGetsTheTableInPlace) {
  const std::string converted = ConvertedTable();
  FreshDirectories();
  chmod((drive.Path() / "PROG").c_str(), 0555);
  const Outcome outcome = Run({"/AUTO"});
  chmod((drive.Path() / "PROG").c_str(), 0755);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(DataFile()), converted);
  EXPECT_EQ(ProgramDirectory(), OnlyTheTable);
}

// A name DOS cannot open as a file is left alone: no save, no stray file,
// and the program ends well.
TEST_F(TableFile, ANameThatIsNoFileIsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& at, const fs::path& outside);
  };
  const Case cases[] = {
      {"fifo", [](const fs::path& at, const fs::path&) { mkfifo(at.c_str(), 0644); }},
      {"dangling link",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("NOWHERE.DAT", at); }},
      {"link off the drive",
       [](const fs::path& at, const fs::path& outside) {
         WriteWholeFile(outside / "TABLE.DAT", OlderFile());
         fs::create_symlink(outside / "TABLE.DAT", at);
       }},
  };
  TempDir outside;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDirectories(false);
    c.make(DataFile(), outside.Path());
    const Outcome outcome = Run({"/AUTO"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(ProgramDirectory(), OnlyTheTable);
    EXPECT_TRUE(fs::is_symlink(DataFile()) || fs::is_fifo(DataFile()));
  }
  EXPECT_EQ(ReadWholeFile(outside.Path() / "TABLE.DAT"), OlderFile());
}

// A file that another user owns and this one may only read is read-only
// to DOS: the start leaves it as it is.
TEST_F(TableFile, AFileThisUserMayNotWriteStaysUntouched) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  constexpr uid_t Nobody = 65534;
  const std::string original = OlderFile();
  WriteWholeFile(DataFile(), original);
  chmod(DataFile().c_str(), 0644);
  for (const fs::path& folder :
       {drive.Path(), drive.Path() / "PROG", drive.Path() / "WORK", scratch.Path()})
    chmod(folder.c_str(), 0777);
  chmod(program.c_str(), 0755);
  const Outcome outcome = Run({"/AUTO"}, {.user = Nobody});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(DataFile()), original);
  EXPECT_EQ(ProgramDirectory(), OnlyTheTable);
}

// A program directory too deep for DOS gets a drive of its own, and the
// table lies beside the program, also when the current directory is as
// deep.
TEST_F(TableFile, AProgramTooDeepForDosKeepsItsTableBesideIt) {
  fs::path deep = drive.Path() / "S";
  for (int level = 0; level < 7; ++level) deep /= "ABCDEFGH";
  fs::create_directories(deep);
  const fs::path deepProgram = deep / "zyklos";
  fs::copy_file(program, deepProgram);
  const Outcome outcome =
      Run({"/AUTO"}, {.program = deepProgram, .startDirectory = "", .hostDirectory = deep});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(deep / "ZYKLOS.DAT"), DefaultTable());
  EXPECT_FALSE(fs::exists(drive.Path() / "ZYKLOS.DAT"));
  EXPECT_FALSE(fs::exists(drive.Path() / "S" / "ZYKLOS.DAT"));
}

}  // namespace
