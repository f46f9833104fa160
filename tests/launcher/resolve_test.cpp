/*
 * Checks how a program name becomes a full path and a kind, and how the command processor is
 * found. ResolveProgram rewrites the name it is given and returns the kind or a parse error. An
 * empty name depends on the launcher's shared record, which FindCommandProcessor fills from
 * COMSPEC or, failing that, along PATH. The fixture's files and environment decide the answers,
 * and the parameterized suite swaps in another environment for each case.
 */
#include "launcher/resolve.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/kernel/critical.h"
#include "launcher/environment.h"
#include "launcher/filename.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

CountedString<255> Text(std::string_view text) {
  CountedString<255> name;
  name.Assign(text);
  return name;
}

// C:\ holds PROG.COM and PROG.EXE, JOB.BAT, NOTE.TXT and SUB\; C:\BIN holds
// TOOL.EXE and SCRIPT.BAT; E: is not ready. PATH passes E: and a missing
// directory before C:\BIN.
class ResolveTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.Drives[4] = DriveConfig{DriveState::NotReady, driveE.Path().string(), false, std::nullopt};
    for (const char* file : {"PROG.COM", "PROG.EXE", "JOB.BAT", "NOTE.TXT", "BIN/TOOL.EXE",
                             "BIN/SCRIPT.BAT", "BIN/COMMAND.COM", "SUB/OTHER.EXE"}) {
      std::filesystem::create_directories(HostPath(file).parent_path());
      WriteHostFile(file, "x");
    }
  }
  std::vector<std::string> Environment() const override {
    // The PATH holds what the search must get over: a drive that is not ready, a missing directory
    // and an empty entry. Its last entry ends in a slash, which must still give C:\BIN\TOOL.EXE.
    return {"PATH=E:\\;C:\\NOPE;;C:\\BIN/", "COMSPEC=C:\\PROG.COM"};
  }
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }

  TempDir driveE;
};

struct ResolveCase {
  const char* name;
  ProgramKind kind;
  const char* path;  // the name afterwards, when found
};

TEST_F(ResolveTest, KindsAndPaths) {
  // This must come before the loop: the empty name resolves to KindCommandProcessor only once a
  // processor has been found, and to KindNoCommandProcessor otherwise.
  FindCommandProcessor();
  const ResolveCase cases[] = {
      {"PROG", KindProgram, "C:\\PROG.COM"},  // .COM before .EXE
      {"prog.exe", KindProgram, "C:\\prog.exe"},
      {"JOB", KindBatch, "C:\\JOB.BAT"},
      {"job.Bat", KindBatch, "C:\\job.Bat"},
      {"NOTE.TXT", KindProgram, "C:\\NOTE.TXT"},  // any extension but .BAT is a program
      {"TOOL", KindProgram, "C:\\BIN\\TOOL.EXE"},
      {"SCRIPT.BAT", KindBatch, "C:\\BIN\\SCRIPT.BAT"},
      {"SUB\\TOOL", KindNotFound, nullptr},  // a directory is named: no PATH search
      {"C:TOOL", KindNotFound, nullptr},     // so is a drive
      {"SUB\\OTHER", KindProgram, "C:\\SUB\\OTHER.EXE"},
      {"MISSING", KindNotFound, nullptr},
      {"NUL", KindNotFound, nullptr},  // a device is no program, with or without extension
      {"CON.EXE", KindNotFound, nullptr},
      {"prn.bat", KindNotFound, nullptr},
      {"*.EXE", KindBadName, nullptr},
      {"C:\\SUB\\", KindBadName, nullptr},  // no base name
      {"Q:\\PROG", ParseNoCurrentDirectory, nullptr},
      {"C:\\NODIR\\PROG", ParseNoSuchDirectory, nullptr},
      {"E:\\PROG", ParseCriticalError, nullptr},
      {"", KindCommandProcessor, nullptr},
  };
  for (const ResolveCase& c : cases) {
    // ResolveProgram changes its argument, so each case starts from a fresh copy. Letters the
    // caller typed keep their case, as in C:\prog.exe, while an added extension is in capitals.
    CountedString<255> name = Text(c.name);
    EXPECT_EQ(ResolveProgram(name), c.kind) << c.name;
    if (c.path) {
      EXPECT_EQ(name, c.path) << c.name;
    }
  }
  EXPECT_EQ(DefaultCriticalHandlerRuns(), 0u) << "the not-ready drive asked nobody";
}

TEST_F(ResolveTest, AnEmptyNameWithoutACommandProcessor) {
  CountedString<255> name = Text("");
  EXPECT_EQ(ResolveProgram(name), KindNoCommandProcessor);
}

TEST_F(ResolveTest, FirstOfCharsCountsFromOne) {
  EXPECT_EQ(FirstOfChars(Text("ab>c<").Text(), "<>"), 3u);
  EXPECT_EQ(FirstOfChars(Text("abc").Text(), "<>"), 0u);
  // The backslash, colon and dot at positions 2, 4 and 6 are passed over, so they are not
  // delimiters here; the blank at position 8 is the first one.
  EXPECT_EQ(FirstOfChars(Text("a\\b:c.d e").Text(), DelimiterChars), 8u);
}

struct ProcessorCase {
  const char* name;
  std::vector<std::string> environment;
  const char* path;
  const char* args = "";
};

// GoogleTest finds this function by the argument's type and uses it to show the case by its name
// in messages.
void PrintTo(const ProcessorCase& c, std::ostream* out) { *out << c.name; }

// The files come from ResolveTest, among them BIN\COMMAND.COM, which the search along PATH can
// find; only the environment differs from case to case.
class CommandProcessorTest : public ResolveTest,
                             public ::testing::WithParamInterface<ProcessorCase> {
 protected:
  std::vector<std::string> Environment() const override { return GetParam().environment; }
};

TEST_P(CommandProcessorTest, FoundOnceFromComspecOrAlongPath) {
  FindCommandProcessor();
  EXPECT_EQ(Launcher->CommandProcessorPath, GetParam().path);
  EXPECT_EQ(Launcher->CommandProcessorArgs, GetParam().args);
  // Later launches keep what the first found.
  std::filesystem::remove(HostPath("BIN/COMMAND.COM"));
  // For the cases found along PATH the file is gone by now, so a new search would fail; the
  // unchanged path shows that the stored result was used.
  FindCommandProcessor();
  EXPECT_EQ(Launcher->CommandProcessorPath, GetParam().path);
}

// Arguments are stored with one blank behind them, so that more text can be put straight after.
// When the COMSPEC program does not resolve, its arguments are dropped too: "/E:9" does not go
// with the COMMAND.COM found along PATH.
const ProcessorCase ProcessorCases[] = {
    {.name = "ArgumentsAfterABlank",
     .environment = {"COMSPEC=C:\\PROG.COM /E:1024"},
     .path = "C:\\PROG.COM",
     .args = "/E:1024 "},
    {.name = "ArgumentsRightBehind",
     .environment = {"COMSPEC=C:\\PROG.COM/E:1024"},
     .path = "C:\\PROG.COM",
     .args = "/E:1024 "},
    {.name = "LeadingBlanks",
     .environment = {"COMSPEC= \tprog.com  \t/P"},
     .path = "C:\\prog.com",
     .args = "/P "},
    {.name = "UnsetSoAlongPath", .environment = {"PATH=C:\\BIN"}, .path = "C:\\BIN\\COMMAND.COM"},
    {.name = "UnresolvedSoAlongPath",
     .environment = {"COMSPEC=C:\\NONE.COM /E:9", "PATH=C:\\BIN"},
     .path = "C:\\BIN\\COMMAND.COM"},
    {.name = "OnlyArguments",
     .environment = {"COMSPEC=/E:512", "PATH=C:\\BIN"},
     .path = "C:\\BIN\\COMMAND.COM"},
    {.name = "NoneAnywhere", .environment = {"COMSPEC=C:\\NONE.COM"}, .path = ""},
};
// The case names are plain letters because GoogleTest accepts only letters, digits and underscores
// in a test name.
INSTANTIATE_TEST_SUITE_P(Comspec, CommandProcessorTest, ::testing::ValuesIn(ProcessorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
