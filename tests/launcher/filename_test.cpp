/*
 * Runs the launcher's file name parser and its FileExists check against a machine with a real
 * directory tree on D: and a drive E: that is not ready. Most tests are tables of cases:
 * ExpectCases hands each name to Parse, which records the machine's state, parses with input and
 * output in the same buffer, and then compares the state again. The split parts of the last parse
 * stay in LauncherParse, where some tests look at them afterwards. Other tests make chosen DOS
 * calls fail, install a caller's critical error handler, or compare memory around the buffers to
 * show that the parser cleans up after itself.
 */
#include "launcher/filename.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/critical.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

using namespace std::string_literals;

constexpr uint8_t DriveD = 4;  // 1 = A:

// What a caller had in place for critical errors; it must never be asked.
unsigned callerHandlerRuns = 0;
void CallerCriticalHandler(Regs& regs) {
  // Counting the runs lets the test prove that none took place. The Fail answer would end the DOS
  // call with an error instead of retrying it.
  ++callerHandlerRuns;
  regs.set_al(uint8_t(CriticalAnswer::Fail));
}

CountedString<80> Name(std::string_view text) {
  CountedString<80> name;
  name.Assign(text);
  return name;
}

std::string Repeat(std::string_view text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

struct ParseResult {
  // Negative for an error, otherwise the name flags combined with the DOS attributes of the entry
  // that was found. The full path is empty exactly when the answer is negative.
  int16_t answer;
  std::string fullPath;
};

// D: holds \WORK (its current directory), \BIN and \TMP; E: is not ready.
class FileNameTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    for (const char* dir : {"WORK/SUB", "BIN", "TMP", "WORK/SUB.DIR"})
      std::filesystem::create_directories(driveD.Path() / dir);
    for (const char* file : {"WORK/PROG", "WORK/PROG.EXE", "WORK/ABCDEFGH.COM", "BIN/X.BAT"})
      WriteFile(file);
    // Drives are indexed from 0 here, so 3 is D: and 4 is E:, while DOS calls such as
    // DosGetCurrentDirectory count A: as 1 and take DriveD, which is 4, for D:.
    c.Drives[3] = DriveConfig{DriveState::Mapped, driveD.Path().string(), false, std::nullopt};
    c.Drives[4] = DriveConfig{DriveState::NotReady, driveE.Path().string(), false, std::nullopt};
    c.StartDirectory = "D:\\WORK";
  }

  void SetUp() override {
    MachineTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this test
    // the lines below would go on with a machine that did not start.
    if (HasFatalFailure()) return;
    StartFileNameParser();
    // The first 64 bytes receive current directory texts and the second 64 serve as the DTA. A
    // parse that leaves the DTA pointing elsewhere then shows up in ExpectUnchanged, and a search
    // result cannot overwrite the directory text.
    scratch = GetMem(128);
    DosSetDta(scratch + 64);
  }

  void WriteFile(const std::filesystem::path& relative) const {
    std::ofstream(driveD.Path() / relative) << "x";
  }

  std::string CurrentDirectory(uint8_t drive) const {
    // A failing call gives a fixed text instead of a test failure, so a drive that cannot be read
    // before and after a parse still compares equal.
    if (!DosGetCurrentDirectory(drive, scratch).Ok()) return "(unreadable)";
    return std::string(reinterpret_cast<const char*>(MemoryBytesAt(scratch, 1).data()),
                       AsciizLength(scratch, 64));
  }

  // The DOS attributes of an entry, as the flags carry them.
  uint16_t EntryAttributes(std::string_view dosPath) const {
    // The attributes are asked from the machine itself, so the case tables need only name the
    // entry and not spell out its attribute bits.
    const DosAnswer attributes = DosGetAttributes(ScratchAsciiz(dosPath));
    EXPECT_TRUE(attributes.Ok()) << dosPath;
    return NameAttribute(uint8_t(attributes.Value));
  }

  // What every call must leave as it was.
  struct MachineState {
    // The parser changes directories and handles critical errors while it works, so the vector,
    // the DTA, the current drive and the directories of both usable drives are compared. A
    // forgotten step back on D: would otherwise only upset the next relative name.
    FarPtr vector, dta;
    uint8_t drive;
    std::string dirC, dirD;
  };
  MachineState State() const {
    // 3 is C:, counted like DriveD with A: as 1.
    return {DosGetVector(CriticalVector), DosGetDta(), DosGetCurrentDrive(), CurrentDirectory(3),
            CurrentDirectory(DriveD)};
  }
  void ExpectUnchanged(const MachineState& before, std::string_view name) const {
    const MachineState after = State();
    EXPECT_EQ(after.vector, before.vector) << name;
    EXPECT_EQ(after.dta, before.dta) << name;
    EXPECT_EQ(after.drive, before.drive) << name;
    EXPECT_EQ(after.dirC, before.dirC) << name;
    EXPECT_EQ(after.dirD, before.dirD) << name;
  }

  // Parses in place, as the launcher does.
  static ParseResult ParseInPlace(std::string_view name, uint16_t mode) {
    // The same text is input and output, so the parser must be done with the name before it writes
    // the full path over it. No machine state is compared here; tests that plan failures or
    // compare memory call this directly and do their own checks.
    CountedString<255> text;
    text.Assign(name);
    ParseBuffers& b = *LauncherParse;
    const int16_t answer =
        ParseFileName(text, mode, b.Drive, b.Directory, b.BaseName, b.Extension, text);
    ExpectTerminated(b.Drive, name);
    ExpectTerminated(b.Directory, name);
    ExpectTerminated(b.BaseName, name);
    ExpectTerminated(b.Extension, name);
    ExpectTerminated(text, name);
    return {answer, std::string(text.View())};
  }

  ParseResult Parse(std::string_view name, uint16_t mode) {
    // State itself makes DOS calls, among them two for current directories, so Parse does not suit
    // a test that counts calls.
    const MachineState before = State();
    const ParseResult result = ParseInPlace(name, mode);
    ExpectUnchanged(before, name);
    return result;
  }

  template <size_t N>
  static void ExpectTerminated(const CountedString<N>& text, std::string_view name) {
    // The length must stay below N so that the NUL has a place inside the array. This one is an
    // ASSERT because the next line would otherwise index past the end; it leaves only this helper,
    // and the checks of the other buffers still run.
    ASSERT_LT(text.Length(), N) << name;
    EXPECT_EQ(text.chars[text.Length()], 0) << name;
  }

  struct Case {
    // A std::string, not a C string, because one name carries a NUL in its middle.
    std::string name;
    uint16_t mode = 0;
    std::string fullPath;  // empty for an error answer
    int16_t answer;        // flags without the attributes of the entry, or the error
    std::string entry;     // whose attributes the flags carry; empty = none
  };

  void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const ParseResult r = Parse(c.name, c.mode);
      // For PROG the table says NameBaseName | NameExists and the attributes of D:\WORK\PROG are
      // added here. Cases without an entry, such as errors, wildcards and roots, must match their
      // answer exactly.
      const int16_t expected =
          c.entry.empty() ? c.answer : int16_t(c.answer | EntryAttributes(c.entry));
      EXPECT_EQ(r.answer, expected) << c.name << " mode " << c.mode;
      EXPECT_EQ(r.fullPath, c.fullPath) << c.name << " mode " << c.mode;
    }
  }

  TempDir driveD, driveE;
  FarPtr scratch;
};

TEST_F(FileNameTest, ExamplesFromTheWorkDirectory) {
  ExpectCases({
      {.name = "PROG",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG",
       .answer = NameBaseName | NameExists,
       .entry = "D:\\WORK\\PROG"},
      {.name = "MISSING",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\MISSING",
       .answer = NameBaseName},
      {.name = "..\\BIN\\X.BAT",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\BIN\\X.BAT",
       .answer = NameDirectory | NameBaseName | NameExtension | NameExists,
       .entry = "D:\\BIN\\X.BAT"},
      {.name = "..\\BIN\\Y.BAT",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\BIN\\Y.BAT",
       .answer = NameDirectory | NameBaseName | NameExtension},
      {.name = "\\TMP", .fullPath = "D:\\TMP\\", .answer = NameDirectory, .entry = "D:\\TMP"},
      {.name = "\\TMP",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\TMP",
       .answer = NameDirectory | NameBaseName},
      {.name = "*.EXE",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\*.EXE",
       .answer = NameBaseName | NameExtension | NameWildcard},
      {.name = "..X", .mode = ParseDirectoryNotFound, .answer = ParseBadDots},
  });
}

TEST_F(FileNameTest, NameParts) {
  // Parts are cut to the 8.3 form before the lookup: ABCDEFGHIJKL.COM finds ABCDEFGH.COM, and
  // PROG.EXE.OLD loses its second extension. Letter case is kept in the path although the search
  // ignores it, a lone final dot counts as an extension, leading blanks and tabs are skipped, and
  // a NUL ends the name.
  ExpectCases({
      {.name = "PROG.EXE.OLD",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG.EXE",
       .answer = NameBaseName | NameExtension | NameExists,
       .entry = "D:\\WORK\\PROG.EXE"},
      {.name = "ABCDEFGHIJKL.COM",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\ABCDEFGH.COM",
       .answer = NameBaseName | NameExtension | NameExists,
       .entry = "D:\\WORK\\ABCDEFGH.COM"},
      {.name = "prog.exe",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\prog.exe",
       .answer = NameBaseName | NameExtension | NameExists,
       .entry = "D:\\WORK\\PROG.EXE"},
      {.name = "PROG.",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG.",
       .answer = NameBaseName | NameExtension | NameExists,
       .entry = "D:\\WORK\\PROG"},
      {.name = ".EXE",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\.EXE",
       .answer = NameExtension},
      {.name = " \tPROG",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG",
       .answer = NameBaseName | NameExists,
       .entry = "D:\\WORK\\PROG"},
      {.name = "PROG\0.EXE"s,
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG",
       .answer = NameBaseName | NameExists,
       .entry = "D:\\WORK\\PROG"},
      {.name = "D:..\\BIN\\X.BAT",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\BIN\\X.BAT",
       .answer = NameDrive | NameDirectory | NameBaseName | NameExtension | NameExists,
       .entry = "D:\\BIN\\X.BAT"},
      {.name = "/BIN/X.BAT",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\BIN\\X.BAT",
       .answer = NameDirectory | NameBaseName | NameExtension | NameExists,
       .entry = "D:\\BIN\\X.BAT"},
  });
  ASSERT_EQ(Parse("ABCDEFGHIJKL.COMMAND", ParseDirectoryNotFound).answer,
            NameBaseName | NameExtension | NameExists | EntryAttributes("D:\\WORK\\ABCDEFGH.COM"));
  // Drive and directory are filled in from the current ones though the name gave neither, and the
  // flags do not claim them. The directory keeps both its separators and the extension its dot, so
  // the four parts joined give the full path.
  EXPECT_EQ(LauncherParse->Drive, "D:");
  EXPECT_EQ(LauncherParse->Directory, "\\WORK\\");
  EXPECT_EQ(LauncherParse->BaseName, "ABCDEFGH");
  EXPECT_EQ(LauncherParse->Extension, ".COM");
}

TEST_F(FileNameTest, DrivesAndDirectoriesAlone) {
  // Without a base name the answer is the directory with a closing separator and its attributes.
  // NameDrive and NameDirectory tell only what the name itself contained, so an empty name has
  // neither. A root has no directory entry to read, which is why those rows give AttrDirectory
  // directly.
  ExpectCases({
      {.name = "D:",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\",
       .answer = NameDrive,
       .entry = "D:\\WORK"},
      {.name = "d:", .fullPath = "D:\\WORK\\", .answer = NameDrive, .entry = "D:\\WORK"},
      {.name = "",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\",
       .answer = 0,
       .entry = "D:\\WORK"},
      {.name = "C:",
       .mode = ParseDirectoryNotFound,
       .fullPath = "C:\\",
       .answer = NameDrive | NameAttribute(AttrDirectory)},
      {.name = "\\",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\",
       .answer = NameDirectory | NameAttribute(AttrDirectory)},
      {.name = "\\TMP\\",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\TMP\\",
       .answer = NameDirectory,
       .entry = "D:\\TMP"},
      {.name = "/TMP/", .fullPath = "D:\\TMP\\", .answer = NameDirectory, .entry = "D:\\TMP"},
      {.name = "C:\\",
       .fullPath = "C:\\",
       .answer = NameDrive | NameDirectory | NameAttribute(AttrDirectory)},
  });
}

TEST_F(FileNameTest, DirectoryNamedWithoutSeparatorInBothModes) {
  ExpectCases({
      {.name = "SUB",
       .fullPath = "D:\\WORK\\SUB\\",
       .answer = NameDirectory,
       .entry = "D:\\WORK\\SUB"},
      {.name = "SUB",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\SUB",
       .answer = NameBaseName},
      {.name = "SUB.DIR",
       .fullPath = "D:\\WORK\\SUB.DIR\\",
       .answer = NameDirectory,
       .entry = "D:\\WORK\\SUB.DIR"},
      {.name = "SUB.DIR",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\SUB.DIR",
       .answer = NameBaseName | NameExtension},
      {.name = "..\\TMP", .fullPath = "D:\\TMP\\", .answer = NameDirectory, .entry = "D:\\TMP"},
  });
  // In mode 0 the base name SUB and the extension .DIR are joined to the directory text, and their
  // own buffers must be left empty, or a caller joining the parts would get the name twice.
  Parse("SUB.DIR", 0);
  EXPECT_EQ(LauncherParse->Directory, "\\WORK\\SUB.DIR\\");
  EXPECT_TRUE(LauncherParse->BaseName.Empty());
  EXPECT_TRUE(LauncherParse->Extension.Empty());
}

TEST_F(FileNameTest, RunsOfDots) {
  // One dot stays, two climb one level and three climb two: from \WORK\SUB, the run ... leads to
  // the root. A run followed directly by other characters is an error in any position tried here,
  // even after a valid .. component.
  ExpectCases({
      {.name = ".",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\",
       .answer = NameDirectory,
       .entry = "D:\\WORK"},
      {.name = "..",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\",
       .answer = NameDirectory | NameAttribute(AttrDirectory)},
      {.name = "SUB\\..",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\",
       .answer = NameDirectory,
       .entry = "D:\\WORK"},
      {.name = "SUB\\...",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\",
       .answer = NameDirectory | NameAttribute(AttrDirectory)},
      {.name = "\\WORK\\SUB\\...",
       .fullPath = "D:\\",
       .answer = NameDirectory | NameAttribute(AttrDirectory)},
      {.name = "...X", .mode = ParseDirectoryNotFound, .answer = ParseBadDots},
      {.name = "\\BIN\\..X", .mode = ParseDirectoryNotFound, .answer = ParseBadDots},
      {.name = "..\\..X", .mode = ParseDirectoryNotFound, .answer = ParseBadDots},
  });
}

TEST_F(FileNameTest, Wildcards) {
  // PR?G would match the file PROG, yet NameExists stays off because a pattern is not looked up.
  // PROGRAMM* loses its star as the ninth character, so it is an ordinary missing name without
  // NameWildcard.
  ExpectCases({
      {.name = "PR?G",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PR?G",
       .answer = NameBaseName | NameWildcard},
      {.name = "X.B*",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\X.B*",
       .answer = NameBaseName | NameExtension | NameWildcard},
      {.name = "\\TMP\\*.*",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\TMP\\*.*",
       .answer = NameDirectory | NameBaseName | NameExtension | NameWildcard},
      // Only the characters that are kept count.
      {.name = "PROGRAMM*",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROGRAMM",
       .answer = NameBaseName},
      {.name = "PROG.EXE*",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG.EXE",
       .answer = NameBaseName | NameExtension | NameExists,
       .entry = "D:\\WORK\\PROG.EXE"},
  });
}

TEST_F(FileNameTest, ErrorAnswers) {
  ExpectCases({
      {.name = "[:PROG", .mode = ParseDirectoryNotFound, .answer = ParseNoCurrentDirectory},
      {.name = "_:", .mode = ParseDirectoryNotFound, .answer = ParseNoCurrentDirectory},
      {.name = "{:PROG", .mode = ParseDirectoryNotFound, .answer = ParseNoCurrentDirectory},
      {.name = "Z:PROG", .mode = ParseDirectoryNotFound, .answer = ParseNoCurrentDirectory},
      {.name = "@:PROG", .mode = ParseDirectoryNotFound, .answer = ParseBadDrive},
      {.name = "1:PROG", .mode = ParseDirectoryNotFound, .answer = ParseBadDrive},
      {.name = "::PROG", .mode = ParseDirectoryNotFound, .answer = ParseBadDrive},
      {.name = "\x81:PROG", .mode = ParseDirectoryNotFound, .answer = ParseBadDrive},
      {.name = "\\NOWHERE\\X", .mode = ParseDirectoryNotFound, .answer = ParseNoSuchDirectory},
      {.name = "NOWHERE\\", .answer = ParseNoSuchDirectory},
      {.name = "\\WORK\\PROG\\X", .mode = ParseDirectoryNotFound, .answer = ParseNoSuchDirectory},
      {.name = "C:\\WORK\\", .mode = ParseDirectoryNotFound, .answer = ParseNoSuchDirectory},
  });
}

TEST_F(FileNameTest, DirectoryPartOf66CharactersIsTakenAnd67IsTooLong) {
  const std::string dir66 = Repeat(".\\", 33);
  const std::string dir64 = "\\WORK\\" + Repeat(".\\", 29);
  ASSERT_EQ(dir66.size(), 66u);
  ASSERT_EQ(dir64.size(), 64u);
  ExpectCases({
      {.name = dir66 + "PROG",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\PROG",
       .answer = NameDirectory | NameBaseName | NameExists,
       .entry = "D:\\WORK\\PROG"},
      {.name = "\\" + dir66 + "PROG",
       .mode = ParseDirectoryNotFound,
       .answer = ParseDirectoryTooLong},
      {.name = "D:" + dir66,
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\",
       .answer = NameDrive | NameDirectory,
       .entry = "D:\\WORK"},
      {.name = "D:\\" + dir66, .mode = ParseDirectoryNotFound, .answer = ParseDirectoryTooLong},
      // The dots count with the directory they follow.
      {.name = dir64 + ".",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:\\WORK\\",
       .answer = NameDirectory,
       .entry = "D:\\WORK"},
      {.name = dir64 + "..", .mode = ParseDirectoryNotFound, .answer = ParseDirectoryTooLong},
      {.name = "\\WORK\\" + Repeat(".", 30),
       .mode = ParseDirectoryNotFound,
       .answer = ParseDirectoryTooLong},
  });
}

// A directory found in mode 0 is moved into the directory text; where that
// would pass 66 characters the answer says so instead of cutting it.
TEST_F(FileNameTest, DirectoryFoundInMode0MustFitTheDirectoryText) {
  const std::string deep = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF";
  std::filesystem::create_directories(driveD.Path() / deep / "GGGGGGGG.XYZ");
  std::filesystem::create_directories(driveD.Path() / deep / "GG");
  std::string dir = "\\" + deep + "\\";
  std::replace(dir.begin(), dir.end(), '/', '\\');
  ASSERT_EQ(dir.size(), 55u);
  ExpectCases({
      {.name = dir + "GG",
       .fullPath = "D:" + dir + "GG\\",
       .answer = NameDirectory,
       .entry = "D:" + dir + "GG"},
      {.name = dir + "GGGGGGGG.XYZ",
       .mode = ParseDirectoryNotFound,
       .fullPath = "D:" + dir + "GGGGGGGG.XYZ",
       .answer = NameDirectory | NameBaseName | NameExtension},
      {.name = dir + "GGGGGGGG.XYZ", .answer = ParseDirectoryTooLong},
  });
  // The failed move leaves the directory text as it was parsed, with nothing of the long name
  // added.
  EXPECT_EQ(LauncherParse->Directory, dir);
}

TEST_F(FileNameTest, NotReadyDriveAnswersCriticalErrorWithoutAPrompt) {
  // Only the change in this count matters. If it rose, the not-ready drive would have reached the
  // default handler instead of being answered by the parser.
  const uint32_t defaultRuns = DefaultCriticalHandlerRuns();
  ExpectCases({
      {.name = "E:PROG", .mode = ParseDirectoryNotFound, .answer = ParseCriticalError},
      {.name = "E:\\BIN\\PROG.EXE", .mode = ParseDirectoryNotFound, .answer = ParseCriticalError},
      {.name = "E:..", .answer = ParseCriticalError},
      {.name = "E:SUB\\", .answer = ParseCriticalError},
      // Its root is not taken for an existing directory either.
      {.name = "E:", .answer = ParseCriticalError},
  });
  EXPECT_EQ(DefaultCriticalHandlerRuns(), defaultRuns);
}

TEST_F(FileNameTest, CallersCriticalHandlerComesBackAndIsNeverAsked) {
  const FarPtr caller = HostEntry(CallerCriticalHandler);
  DosSetVector(CriticalVector, caller);
  callerHandlerRuns = 0;
  // The names reach a success and five different errors, because each way out of the parser has to
  // put the caller's vector back.
  for (const char* name : {"PROG", "E:PROG", "[:X", "@:X", "..X", "\\NOWHERE\\", "\\TMP"}) {
    Parse(name, 0);
    EXPECT_EQ(DosGetVector(CriticalVector), caller) << name;
  }
  // FileExists deals with critical errors as well, so it owes the caller the same: the vector
  // restored and the handler not run.
  CountedString<80> notReady = Name("E:\\PROG");
  EXPECT_FALSE(FileExists(notReady));
  EXPECT_EQ(DosGetVector(CriticalVector), caller);
  EXPECT_EQ(callerHandlerRuns, 0u);
}

TEST_F(FileNameTest, FailingDosCallsGiveTheirAnswerAndTheDirectoryComesBack) {
  struct {
    const char* name;
    DosFunction function;  // 4300h: its subfunction 0
    uint32_t nth;          // counted from the start of the parse
    int16_t answer;
  } const cases[] = {
      {"PROG", DosFunction::CurrentDirectory, 1, ParseNoCurrentDirectory},
      {"\\TMP\\", DosFunction::ChangeDirectory, 1, ParseNoSuchDirectory},
      // Changed into \BIN, then the read fails: it must still go back.
      {"..\\BIN\\X.BAT", DosFunction::CurrentDirectory, 2, ParseNoSuchDirectory},
      {"D:", DosFunction::Attributes, 1, ParseNoSuchDirectory},
      {"PROG", DosFunction::FindFirst, 1, NameBaseName},
  };
  for (const auto& c : cases) {
    // The state is read before the failure is planned and again after ClearFailures. State asks
    // for current directories itself, so it would use up the planned count or hit the failure; for
    // the same reason ParseInPlace is called here and not Parse.
    const MachineState before = State();
    ClearFailures();
    // The function number goes into the high byte, as in AH, with 0 in the low byte for AL.
    const ServiceCall call{Service::Dos, uint16_t(uint8_t(c.function) << 8)};
    PlanFailure({call, c.nth, Code(DosError::InvalidDrive)});
    const ParseResult r = ParseInPlace(c.name, ParseDirectoryNotFound);
    ClearFailures();
    EXPECT_EQ(r.answer, c.answer) << c.name;
    // A failing search is not an error of the parse: PROG then counts as missing and still gets
    // its full path. The other planned failures give a negative answer and an empty path.
    EXPECT_EQ(r.fullPath.empty(), c.answer < 0) << c.name;
    ExpectUnchanged(before, c.name);
  }
}

// Whatever the bytes, the parse answers and touches nothing but its buffers.
TEST_F(FileNameTest, HostileNamesStayInsideTheParseBuffers) {
  std::string allBytes;
  // The counter is an int because a byte could not reach 256. Starting at 1 leaves out the NUL,
  // which would end the name early, and gives 255 characters, just what the input buffer holds.
  for (int c = 1; c < 256; ++c) allBytes += char(c);
  const std::vector<std::string> names = {Repeat("\\", 255),
                                          Repeat(".", 255),
                                          Repeat("/.", 127),
                                          Repeat("\xFF", 255),
                                          allBytes,
                                          "D:" + Repeat("A", 253),
                                          Repeat("A\\", 127),
                                          "\\" + Repeat("..\\", 84),
                                          Repeat("*.", 127),
                                          Repeat(" ", 255),
                                          "D:" + Repeat("\\SUB", 63),
                                          Repeat("Z:", 127)};
  const uint32_t vectorsEnd = ToUnsigned(FarPtr{BiosDataSegment, 0}.ToLinear());
  const uint32_t lowStart = ToUnsigned(FarPtr{FirstMcbSegment, 0}.ToLinear());
  const uint32_t lowEnd = uint32_t(CurrentConfig().MemoryKb) * 1024;
  const uint32_t parseStart = ToUnsigned(LauncherParse.Address().ToLinear());
  const uint32_t parseEnd = parseStart + sizeof(ParseBuffers);
  // Collects the interrupt vectors and the memory from the first memory block up to the machine's
  // limit, leaving out the parse buffers. The stretch between the vectors and the first memory
  // block is not compared. A changed vector or a byte written just past either end of the buffers
  // makes the two snapshots differ.
  const auto outside = [&] {
    std::vector<uint8_t> bytes(MachineMemory.begin(), MachineMemory.begin() + vectorsEnd);
    bytes.insert(bytes.end(), MachineMemory.begin() + lowStart, MachineMemory.begin() + parseStart);
    bytes.insert(bytes.end(), MachineMemory.begin() + parseEnd, MachineMemory.begin() + lowEnd);
    return bytes;
  };
  for (const uint16_t mode : {uint16_t{0}, ParseDirectoryNotFound}) {
    for (const std::string& name : names) {
      const std::vector<uint8_t> before = outside();
      const ParseResult r = ParseInPlace(name, mode);
      // Compared inside EXPECT_TRUE so that a failure prints the mode and the start of the name
      // and not two whole memory images.
      EXPECT_TRUE(outside() == before) << "mode " << mode << " name " << name.substr(0, 20);
      // ParseCriticalError serves as the lowest answer allowed, so a stray value below the error
      // codes is caught.
      EXPECT_GE(r.answer, ParseCriticalError);
      EXPECT_EQ(r.answer < 0, r.fullPath.empty()) << name.substr(0, 20);
    }
  }
}

TEST_F(FileNameTest, FileExistsOnlyForPlainFiles) {
  struct {
    const char* name;
    bool exists;
  } const cases[] = {
      {"D:\\WORK\\PROG", true}, {"PROG.EXE", true},
      {"..\\BIN\\X.BAT", true}, {"D:\\WORK\\SUB", false},
      {"D:\\TMP", false},       {"MISSING", false},
      {"E:\\PROG", false},      {"", false},
      {"Q:\\PROG", false},      {"NUL", false},
      {"D:\\WORK\\CON", false},  // devices
  };
  const uint32_t defaultRuns = DefaultCriticalHandlerRuns();
  for (const auto& c : cases) {
    // Bytes behind the text are no part of the name; the NUL goes over them.
    CountedString<80> name = Name(std::string(c.name) + ".EXE");
    // Shortening only the length leaves .EXE in the buffer behind the name. For D:\WORK\PROG the
    // length is 12 and chars[12] holds the dot until FileExists puts the NUL there; without it DOS
    // would read D:\WORK\PROG.EXE, a different file that also exists.
    name.length = uint8_t(std::string_view(c.name).size());
    EXPECT_EQ(FileExists(name), c.exists) << c.name;
    EXPECT_EQ(name.chars[name.Length()], 0) << c.name;
  }
  EXPECT_EQ(DefaultCriticalHandlerRuns(), defaultRuns);
}

// A name that fills its buffer has no room for the NUL; nothing behind the
// buffer is written.
TEST_F(FileNameTest, FileExistsOnAFullBufferWritesNothingBehindIt) {
  struct Record {
    CountedString<12> name;
    uint8_t behind;
  };
  // One length byte, twelve characters and the byte behind them make 14, so there is no padding
  // and behind directly follows the last character. A NUL written one place too far would land on
  // it.
  static_assert(sizeof(Record) == 14);
  struct {
    const char* name;
    bool exists;
  } const cases[] = {
      {"D:\\WORK\\PROG", true}, {"D:\\WORK\\SUB\\", false}, {"D:\\WORK\\NONE", false}};
  for (const auto& c : cases) {
    Record r;
    r.name.Assign(c.name);
    r.behind = 0xA5;
    // The three names have exactly 12 characters. A shorter one would leave room for the NUL and
    // the case would prove nothing.
    ASSERT_EQ(r.name.Length(), 12u) << c.name;
    EXPECT_EQ(FileExists(r.name), c.exists) << c.name;
    EXPECT_EQ(r.behind, 0xA5) << c.name;
  }
}

}  // namespace
