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

namespace {

using namespace std::string_literals;

constexpr uint8_t DriveD = 4;  // 1 = A:

// What a caller had in place for critical errors; it must never be asked.
unsigned callerHandlerRuns = 0;
void CallerCriticalHandler(Regs& regs) {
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
    c.Drives[3] = DriveConfig{DriveState::Mapped, driveD.Path().string(), false, std::nullopt};
    c.Drives[4] = DriveConfig{DriveState::NotReady, driveE.Path().string(), false, std::nullopt};
    c.StartDirectory = "D:\\WORK";
  }

  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    StartFileNameParser();
    scratch = GetMem(128);
    DosSetDta(scratch + 64);
  }

  void WriteFile(const std::filesystem::path& relative) const {
    std::ofstream(driveD.Path() / relative) << "x";
  }

  std::string CurrentDirectory(uint8_t drive) const {
    if (!DosGetCurrentDirectory(drive, scratch).Ok()) return "(unreadable)";
    return std::string(reinterpret_cast<const char*>(MemoryBytesAt(scratch, 1).data()),
                       AsciizLength(scratch, 64));
  }

  // The DOS attributes of an entry, as the flags carry them.
  uint16_t EntryAttributes(std::string_view dosPath) const {
    const DosAnswer attributes = DosGetAttributes(ScratchAsciiz(dosPath));
    EXPECT_TRUE(attributes.Ok()) << dosPath;
    return NameAttribute(uint8_t(attributes.Value));
  }

  // What every call must leave as it was.
  struct MachineState {
    FarPtr vector, dta;
    uint8_t drive;
    std::string dirC, dirD;
  };
  MachineState State() const {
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
    const MachineState before = State();
    const ParseResult result = ParseInPlace(name, mode);
    ExpectUnchanged(before, name);
    return result;
  }

  template <size_t N>
  static void ExpectTerminated(const CountedString<N>& text, std::string_view name) {
    ASSERT_LT(text.Length(), N) << name;
    EXPECT_EQ(text.chars[text.Length()], 0) << name;
  }

  struct Case {
    std::string name;
    uint16_t mode;
    std::string fullPath;  // empty for an error answer
    int16_t answer;        // flags without the attribute bits, or the error
    std::string entry;     // whose attributes the flags carry; empty = none
  };

  void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const ParseResult r = Parse(c.name, c.mode);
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
      {"PROG", 1, "D:\\WORK\\PROG", 0x0024, "D:\\WORK\\PROG"},
      {"MISSING", 1, "D:\\WORK\\MISSING", 0x0004, ""},
      {"..\\BIN\\X.BAT", 1, "D:\\BIN\\X.BAT", 0x002E, "D:\\BIN\\X.BAT"},
      {"..\\BIN\\Y.BAT", 1, "D:\\BIN\\Y.BAT", 0x000E, ""},
      {"\\TMP", 0, "D:\\TMP\\", 0x0008, "D:\\TMP"},
      {"\\TMP", 1, "D:\\TMP", 0x000C, ""},
      {"*.EXE", 1, "D:\\WORK\\*.EXE", 0x0007, ""},
      {"..X", 1, "", ParseBadDots, ""},
  });
}

TEST_F(FileNameTest, NameParts) {
  ExpectCases({
      {"PROG.EXE.OLD", 1, "D:\\WORK\\PROG.EXE", 0x0026, "D:\\WORK\\PROG.EXE"},
      {"ABCDEFGHIJKL.COM", 1, "D:\\WORK\\ABCDEFGH.COM", 0x0026, "D:\\WORK\\ABCDEFGH.COM"},
      {"prog.exe", 1, "D:\\WORK\\prog.exe", 0x0026, "D:\\WORK\\PROG.EXE"},
      {"PROG.", 1, "D:\\WORK\\PROG.", 0x0026, "D:\\WORK\\PROG"},
      {".EXE", 1, "D:\\WORK\\.EXE", 0x0002, ""},
      {" \tPROG", 1, "D:\\WORK\\PROG", 0x0024, "D:\\WORK\\PROG"},
      {"PROG\0.EXE"s, 1, "D:\\WORK\\PROG", 0x0024, "D:\\WORK\\PROG"},
      {"D:..\\BIN\\X.BAT", 1, "D:\\BIN\\X.BAT", 0x003E, "D:\\BIN\\X.BAT"},
      {"/BIN/X.BAT", 1, "D:\\BIN\\X.BAT", 0x002E, "D:\\BIN\\X.BAT"},
  });
  ASSERT_EQ(Parse("ABCDEFGHIJKL.COMMAND", 1).answer,
            0x0026 | EntryAttributes("D:\\WORK\\ABCDEFGH.COM"));
  EXPECT_EQ(LauncherParse->Drive, "D:");
  EXPECT_EQ(LauncherParse->Directory, "\\WORK\\");
  EXPECT_EQ(LauncherParse->BaseName, "ABCDEFGH");
  EXPECT_EQ(LauncherParse->Extension, ".COM");
}

TEST_F(FileNameTest, DrivesAndDirectoriesAlone) {
  ExpectCases({
      {"D:", 1, "D:\\WORK\\", 0x0010, "D:\\WORK"},
      {"d:", 0, "D:\\WORK\\", 0x0010, "D:\\WORK"},
      {"", 1, "D:\\WORK\\", 0x0000, "D:\\WORK"},
      {"C:", 1, "C:\\", 0x1010, ""},
      {"\\", 1, "D:\\", 0x1008, ""},
      {"\\TMP\\", 1, "D:\\TMP\\", 0x0008, "D:\\TMP"},
      {"/TMP/", 0, "D:\\TMP\\", 0x0008, "D:\\TMP"},
      {"C:\\", 0, "C:\\", 0x1018, ""},
  });
}

TEST_F(FileNameTest, DirectoryNamedWithoutSeparatorInBothModes) {
  ExpectCases({
      {"SUB", 0, "D:\\WORK\\SUB\\", 0x0008, "D:\\WORK\\SUB"},
      {"SUB", 1, "D:\\WORK\\SUB", 0x0004, ""},
      {"SUB.DIR", 0, "D:\\WORK\\SUB.DIR\\", 0x0008, "D:\\WORK\\SUB.DIR"},
      {"SUB.DIR", 1, "D:\\WORK\\SUB.DIR", 0x0006, ""},
      {"..\\TMP", 0, "D:\\TMP\\", 0x0008, "D:\\TMP"},
  });
  Parse("SUB.DIR", 0);
  EXPECT_EQ(LauncherParse->Directory, "\\WORK\\SUB.DIR\\");
  EXPECT_TRUE(LauncherParse->BaseName.Empty());
  EXPECT_TRUE(LauncherParse->Extension.Empty());
}

TEST_F(FileNameTest, RunsOfDots) {
  ExpectCases({
      {".", 1, "D:\\WORK\\", 0x0008, "D:\\WORK"},
      {"..", 1, "D:\\", 0x1008, ""},
      {"SUB\\..", 1, "D:\\WORK\\", 0x0008, "D:\\WORK"},
      {"SUB\\...", 1, "D:\\", 0x1008, ""},
      {"\\WORK\\SUB\\...", 0, "D:\\", 0x1008, ""},
      {"...X", 1, "", ParseBadDots, ""},
      {"\\BIN\\..X", 1, "", ParseBadDots, ""},
      {"..\\..X", 1, "", ParseBadDots, ""},
  });
}

TEST_F(FileNameTest, Wildcards) {
  ExpectCases({
      {"PR?G", 1, "D:\\WORK\\PR?G", 0x0005, ""},
      {"X.B*", 1, "D:\\WORK\\X.B*", 0x0007, ""},
      {"\\TMP\\*.*", 1, "D:\\TMP\\*.*", 0x000F, ""},
      // Only the characters that are kept count.
      {"PROGRAMM*", 1, "D:\\WORK\\PROGRAMM", 0x0004, ""},
      {"PROG.EXE*", 1, "D:\\WORK\\PROG.EXE", 0x0026, "D:\\WORK\\PROG.EXE"},
  });
}

TEST_F(FileNameTest, ErrorAnswers) {
  ExpectCases({
      {"[:PROG", 1, "", ParseNoCurrentDirectory, ""},
      {"_:", 1, "", ParseNoCurrentDirectory, ""},
      {"{:PROG", 1, "", ParseNoCurrentDirectory, ""},
      {"Z:PROG", 1, "", ParseNoCurrentDirectory, ""},
      {"@:PROG", 1, "", ParseBadDrive, ""},
      {"1:PROG", 1, "", ParseBadDrive, ""},
      {"::PROG", 1, "", ParseBadDrive, ""},
      {"\x81:PROG", 1, "", ParseBadDrive, ""},
      {"\\NOWHERE\\X", 1, "", ParseNoSuchDirectory, ""},
      {"NOWHERE\\", 0, "", ParseNoSuchDirectory, ""},
      {"\\WORK\\PROG\\X", 1, "", ParseNoSuchDirectory, ""},
      {"C:\\WORK\\", 1, "", ParseNoSuchDirectory, ""},
  });
}

TEST_F(FileNameTest, DirectoryPartOf66CharactersIsTakenAnd67IsTooLong) {
  const std::string dir66 = Repeat(".\\", 33);
  const std::string dir64 = "\\WORK\\" + Repeat(".\\", 29);
  ASSERT_EQ(dir66.size(), 66u);
  ASSERT_EQ(dir64.size(), 64u);
  ExpectCases({
      {dir66 + "PROG", 1, "D:\\WORK\\PROG", 0x002C, "D:\\WORK\\PROG"},
      {"\\" + dir66 + "PROG", 1, "", ParseDirectoryTooLong, ""},
      {"D:" + dir66, 1, "D:\\WORK\\", 0x0018, "D:\\WORK"},
      {"D:\\" + dir66, 1, "", ParseDirectoryTooLong, ""},
      // The dots count with the directory they follow.
      {dir64 + ".", 1, "D:\\WORK\\", 0x0008, "D:\\WORK"},
      {dir64 + "..", 1, "", ParseDirectoryTooLong, ""},
      {"\\WORK\\" + Repeat(".", 30), 1, "", ParseDirectoryTooLong, ""},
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
      {dir + "GG", 0, "D:" + dir + "GG\\", 0x0008, "D:" + dir + "GG"},
      {dir + "GGGGGGGG.XYZ", 1, "D:" + dir + "GGGGGGGG.XYZ", 0x000E, ""},
      {dir + "GGGGGGGG.XYZ", 0, "", ParseDirectoryTooLong, ""},
  });
  EXPECT_EQ(LauncherParse->Directory, dir);
}

TEST_F(FileNameTest, NotReadyDriveAnswersCriticalErrorWithoutAPrompt) {
  const uint32_t defaultRuns = DefaultCriticalHandlerRuns();
  ExpectCases({
      {"E:PROG", 1, "", ParseCriticalError, ""},
      {"E:\\BIN\\PROG.EXE", 1, "", ParseCriticalError, ""},
      {"E:..", 0, "", ParseCriticalError, ""},
      {"E:SUB\\", 0, "", ParseCriticalError, ""},
      // Its root is not taken for an existing directory either.
      {"E:", 0, "", ParseCriticalError, ""},
  });
  EXPECT_EQ(DefaultCriticalHandlerRuns(), defaultRuns);
}

TEST_F(FileNameTest, CallersCriticalHandlerComesBackAndIsNeverAsked) {
  const FarPtr caller = HostEntry(CallerCriticalHandler);
  DosSetVector(CriticalVector, caller);
  callerHandlerRuns = 0;
  for (const char* name : {"PROG", "E:PROG", "[:X", "@:X", "..X", "\\NOWHERE\\", "\\TMP"}) {
    Parse(name, 0);
    EXPECT_EQ(DosGetVector(CriticalVector), caller) << name;
  }
  CountedString<80> notReady = Name("E:\\PROG");
  EXPECT_FALSE(FileExists(notReady));
  EXPECT_EQ(DosGetVector(CriticalVector), caller);
  EXPECT_EQ(callerHandlerRuns, 0u);
}

TEST_F(FileNameTest, FailingDosCallsGiveTheirAnswerAndTheDirectoryComesBack) {
  struct {
    const char* name;
    uint16_t function;
    uint32_t nth;  // counted from the start of the parse
    int16_t answer;
  } const cases[] = {
      {"PROG", 0x4700, 1, ParseNoCurrentDirectory},
      {"\\TMP\\", 0x3B00, 1, ParseNoSuchDirectory},
      // Changed into \BIN, then the read fails: it must still go back.
      {"..\\BIN\\X.BAT", 0x4700, 2, ParseNoSuchDirectory},
      {"D:", 0x4300, 1, ParseNoSuchDirectory},
      {"PROG", 0x4E00, 1, 0x0004},
  };
  for (const auto& c : cases) {
    const MachineState before = State();
    ClearFailures();
    PlanFailure({ServiceCall{Service::Dos, c.function}, c.nth, Code(DosError::InvalidDrive)});
    const ParseResult r = ParseInPlace(c.name, 1);
    ClearFailures();
    EXPECT_EQ(r.answer, c.answer) << c.name;
    EXPECT_EQ(r.fullPath.empty(), c.answer < 0) << c.name;
    ExpectUnchanged(before, c.name);
  }
}

// Whatever the bytes, the parse answers and touches nothing but its buffers.
TEST_F(FileNameTest, HostileNamesStayInsideTheParseBuffers) {
  std::string allBytes;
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
  const uint32_t lowStart = ToUnsigned(FarPtr{FirstMcbSegment, 0}.ToLinear());
  const uint32_t lowEnd = uint32_t(CurrentConfig().MemoryKb) * 1024;
  const uint32_t parseStart = ToUnsigned(LauncherParse.Address().ToLinear());
  const uint32_t parseEnd = parseStart + sizeof(ParseBuffers);
  const auto outside = [&] {
    std::vector<uint8_t> bytes(MachineMemory.begin(), MachineMemory.begin() + 0x400);
    bytes.insert(bytes.end(), MachineMemory.begin() + lowStart, MachineMemory.begin() + parseStart);
    bytes.insert(bytes.end(), MachineMemory.begin() + parseEnd, MachineMemory.begin() + lowEnd);
    return bytes;
  };
  for (uint16_t mode : {0, 1}) {
    for (const std::string& name : names) {
      const std::vector<uint8_t> before = outside();
      const ParseResult r = ParseInPlace(name, mode);
      EXPECT_TRUE(outside() == before) << "mode " << mode << " name " << name.substr(0, 20);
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
    ASSERT_EQ(r.name.Length(), 12u) << c.name;
    EXPECT_EQ(FileExists(r.name), c.exists) << c.name;
    EXPECT_EQ(r.behind, 0xA5) << c.name;
  }
}

}  // namespace
