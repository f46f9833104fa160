// RunChild with the test child (tests/child/probe.cpp) as the program.
#include "launcher/childrun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/core/text.h"
#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"
#include "dos/runtime/runtime.h"
#include "launcher/launchresult.h"
#include "launcher/start.h"
#include "launcher/swap.h"
#include "tests/support/fixture.h"
#include "tests/support/probe.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

// What must be as it was after a run: the PSP's bytes from 5Ch, the data
// segment with every record, the heap, and the memory chain.
struct ProgramState {
  std::vector<uint8_t> Area, Data;
  std::string Chain;
  // Compares bytes and text member by member, so one difference anywhere in the program's memory
  // makes a test fail.
  bool operator==(const ProgramState&) const = default;
};

// Runs a real child program, PROBE.EXE, which writes what it was given to a report on the host. A
// test that checks for traces of the run follows one order: prepare the arguments, take the state,
// run, take the state again. The report and the two states are then compared with what is
// expected.
class ChildRunTest : public MachineTest {
 protected:
  std::vector<std::string> Environment() const override {
    return {"PROBE_REPORT=" + HostPath("report.txt").string()};
  }

  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
    fs::copy_file(CHILDPROBE_PATH, HostPath("PROBE.EXE"));
  }

  // An empty name becomes a nil pointer, which leaves that standard handle without a redirection.
  static FarPtr NameOrNil(std::string_view name) {
    return name.empty() ? NilPtr : CountedInHeap(name);
  }

  // The arguments of a run, in the heap before the program's state is taken.
  struct Launch {
    FarPtr Program, Tail, In, Out, Err;
    // Mode 0 runs the child without swapping the program out; the tests with a medium call
    // RunChild themselves.
    uint16_t Run(uint16_t environmentSize = 0, FarPtr environment = NilPtr) const {
      return RunChild(0, Program, Tail, environmentSize, environment, In, Out, Err);
    }
  };
  // Call it before State(): the names are allocated in the heap, which the state covers, so a
  // later allocation would itself count as a difference.
  static Launch Prepare(std::string_view tail, std::string_view in = {}, std::string_view out = {},
                        std::string_view err = {}, std::string_view program = "C:\\PROBE.EXE") {
    return {CountedInHeap(program), CountedInHeap(tail), NameOrNil(in), NameOrNil(out),
            NameOrNil(err)};
  }
  static uint16_t Run(std::string_view tail, std::string_view in = {}, std::string_view out = {},
                      std::string_view err = {}, std::string_view program = "C:\\PROBE.EXE") {
    return Prepare(tail, in, out, err, program).Run();
  }

  static ProgramState State() {
    const LoadedImage& image = ProgramImage();
    const auto area =
        MemoryBytesAt(FarPtr{image.Psp, ResidentAreaStart}, ResidentAreaEnd - ResidentAreaStart);
    // The two ends are segments, so their distance times 16 is the size in bytes. A full 0x1000
    // paragraphs are 65,536 bytes, one more than 16 bits hold, hence the wider type.
    const auto data = MemoryBytesAt(FarPtr{image.DataSegment, 0},
                                    uint32_t(image.HeapEnd - image.DataSegment) * 16);
    return {{area.begin(), area.end()}, {data.begin(), data.end()}, DescribeMemoryChain()};
  }

  // The state after a run in which a child ran, with the note of it
  // forgotten: all else must be as the run found it.
  static ProgramState StateAfterChild() {
    EXPECT_TRUE(ChildRan()) << "the run did not note that a child ran";
    // The note lies in the memory that State() copies, so it has to be cleared first. After a run
    // without a child, take State() directly.
    ForgetChildRun();
    return State();
  }

  std::vector<std::string> Reported(std::string_view word) const {
    return ProbeReported(HostPath("report.txt"), word);
  }
  std::vector<std::string> ChildDescriptors() const {
    return ProbeDescriptors(HostPath("report.txt"));
  }
};

TEST_F(ChildRunTest, TheExitCodeComesBackAndTheProgramIsAsBefore) {
  // The interrupt vectors lie outside what ProgramState holds, so this one is compared on its own.
  const FarPtr divide = DosGetVector(DivideErrorVector);
  const Launch launch = Prepare(" exit=3");
  const ProgramState before = State();
  EXPECT_EQ(launch.Run(), 3);
  EXPECT_TRUE(StateAfterChild() == before);
  EXPECT_EQ(DosGetVector(DivideErrorVector), divide);
  // The report lists the program's own name as the first argument, so one word in the tail gives
  // two.
  EXPECT_EQ(Reported("arg").size(), 2u);
}

TEST_F(ChildRunTest, HowTheChildEndedIsTheHighByte) {
  // The high byte is 1 for a Ctrl-Break and 2 for the other signal, the low byte is the signal's
  // number: signal 15 gives 0x020F.
  EXPECT_EQ(Run(" signal=2"), 0x0102);
  EXPECT_TRUE(ChildRan()) << "a Ctrl-Break's 0x0102, told from the layout's";
  EXPECT_EQ(Run(" signal=15"), 0x020F);
  EXPECT_EQ(Run(" exit=0"), 0x0000);
}

TEST_F(ChildRunTest, AMissingProgramGivesExecsErrorAndTheProgramGoesOn) {
  const Launch launch = Prepare("", {}, {}, {}, "C:\\GONE.EXE");
  const ProgramState before = State();
  EXPECT_EQ(launch.Run(), LaunchResult::ExecRefusedWith(DosError::FileNotFound));
  // No child ran, so the plain state is compared; StateAfterChild would fail for want of the note.
  EXPECT_TRUE(State() == before);
  EXPECT_FALSE(ChildRan());
  EXPECT_EQ(Run(" exit=4"), 4);
}

TEST_F(ChildRunTest, TheChildInheritsTheStandardHandlesOnly) {
  WriteHostFile("OPEN.TXT", "x");
  const uint16_t first = DosOpen(ScratchAsciiz("OPEN.TXT"), OpenRead).Value;
  const uint16_t second = DosCreate(ScratchAsciiz("NEW.TXT"), 0).Value;
  // Handles 0 to 4 are taken from the start, so the first two files get 5 and 6, just behind those
  // a child may inherit.
  ASSERT_EQ(first, 5);
  ASSERT_EQ(second, 6);
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(ChildDescriptors(), (std::vector<std::string>{"0", "1", "2"}));
  // Both closes succeed only if the run left the program's own handles open while hiding them from
  // the child.
  EXPECT_EQ(DosClose(first).Error, DosError::None);
  EXPECT_EQ(DosClose(second).Error, DosError::None);
}

// A table moved out of the PSP: the child still gets handles 0-4 from it,
// and afterwards the program's table is the moved one again.
TEST_F(ChildRunTest, AMovedHandleTableIsHiddenAndComesBack) {
  ProgramSegmentPrefix& psp = Psp();
  const FarPtr table = GetMem(30);
  FillMemory(table, JftUnused, 30);
  // The five standard entries come first in the new table; the other 25 stay unused.
  CopyMemory(table, psp.HandleTable, 5);
  psp.HandleTable = table;
  psp.HandleCount = 30;
  WriteHostFile("OPEN.TXT", "");
  const uint16_t file = DosOpen(ScratchAsciiz("OPEN.TXT"), OpenRead).Value;
  // Moves the open file from its slot to 25, a handle that the PSP's own table of 20 could not
  // hold. The old slot is then marked unused, so that just one entry stands for the file.
  PokeByte(table + 25, PeekByte(table + file));
  PokeByte(table + file, JftUnused);
  const Launch launch = Prepare("", {}, "OUT.TXT");
  const ProgramState before = State();
  EXPECT_EQ(launch.Run(), 0);
  EXPECT_TRUE(StateAfterChild() == before);
  EXPECT_EQ(ChildDescriptors(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(Psp().HandleTable, table);
  EXPECT_EQ(Psp().HandleCount, 30);
  // The file can still be closed under its high number, so the entry came back with the table.
  EXPECT_EQ(DosClose(25).Error, DosError::None);
}

TEST_F(ChildRunTest, RedirectionsReachTheChildAndTheHandlesComeBack) {
  // A name that begins with '>' is appended to, any other is emptied first. Output and error names
  // follow the same rule, which is why the cases come in pairs.
  const struct {
    const char* title;
    const char* existing = nullptr;  // OUT.TXT before, nullptr for none
    const char* tail;
    const char* out = "";
    const char* err = "";
    const char* expected;  // OUT.TXT after
  } cases[] = {
      {.title = "> empties",
       .existing = "old text that is longer",
       .tail = " out=new",
       .out = "OUT.TXT",
       .expected = "new\n"},
      {.title = ">> creates", .tail = " out=first", .out = ">OUT.TXT", .expected = "first\n"},
      {.title = ">> appends",
       .existing = "kept\n",
       .tail = " out=more",
       .out = ">OUT.TXT",
       .expected = "kept\nmore\n"},
      {.title = ">& empties",
       .existing = "old text that is longer",
       .tail = " err=problem",
       .err = "OUT.TXT",
       .expected = "problem\n"},
      {.title = ">&> appends",
       .existing = "kept\n",
       .tail = " err=problem",
       .err = ">OUT.TXT",
       .expected = "kept\nproblem\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A file left by the case before would spoil the one that expects the file to be created.
    fs::remove(HostPath("OUT.TXT"));
    if (c.existing) WriteHostFile("OUT.TXT", c.existing);
    const Launch launch = Prepare(c.tail, {}, c.out, c.err);
    const ProgramState before = State();
    EXPECT_EQ(launch.Run(), 0);
    EXPECT_EQ(ReadHostFile("OUT.TXT"), c.expected);
    EXPECT_TRUE(StateAfterChild() == before);
    EXPECT_EQ(ChildDescriptors(), (std::vector<std::string>{"0", "1", "2"}));
  }
  // The standard handles are the program's own again.
  for (uint16_t h = 0; h < 5; ++h) EXPECT_EQ(PeekByte(Psp().HandleTable + h), h);
}

TEST_F(ChildRunTest, StandardInputFromAFile) {
  WriteHostFile("IN.TXT", "typed line\r\nmore\r\n");
  EXPECT_EQ(Run(" readline", "IN.TXT", "OUT.TXT"), 0);
  EXPECT_EQ(Reported("stdin"), std::vector<std::string>{"file"});
  EXPECT_EQ(Reported("line"), std::vector<std::string>{"typed line"});
  // The child's echo of the line it read went to the redirected output, so both redirections
  // worked in one run.
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "line: typed line\n");
}

// Names beginning with '/' are host paths, kept as written, of any depth.
TEST_F(ChildRunTest, RedirectionsToHostPathsAreOpenedAsWritten) {
  // Umlauts, blanks, long names and eight further levels do not fit DOS names, so this passes only
  // if the path goes to the host unchanged. The names are turned into code page 437 first, as all
  // text in the machine's memory is.
  fs::path deep = HostPath("Tägliche Läufe");
  for (int level = 0; level < 8; ++level) deep /= "Ebene-" + std::to_string(level);
  fs::create_directories(deep);
  const std::string log = Utf8ToCp437((deep / "Ausgabe.Log").string());
  const std::string input = Utf8ToCp437((deep / "Eingabe.txt").string());
  WriteWholeFile(deep / "Eingabe.txt", "from the host\n");
  // Creates the log; the two runs after it append, so the final text holds one line from each in
  // this order.
  EXPECT_EQ(Run(" out=first", {}, log), 0);
  EXPECT_EQ(Run(" readline", input, ">" + log), 0);
  EXPECT_EQ(Run(" err=problem", {}, {}, ">" + log), 0);
  EXPECT_EQ(ReadWholeFile(deep / "Ausgabe.Log"), "first\nline: from the host\nproblem\n");
  // Only the input and the log may be there; a third entry would be a file opened under a changed
  // name.
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 2);
}

TEST_F(ChildRunTest, ARedirectionThatFailsLeavesEverythingAsItWas) {
  // The third case pairs a good output name with a bad error name, so a redirection that could be
  // made must not stay in place when another fails.
  const struct {
    const char* in = "";
    const char* out = "";
    const char* err = "";
    DosError error;
  } cases[] = {
      {.out = "NODIR\\OUT.TXT", .error = DosError::PathNotFound},
      {.in = "MISSING.TXT", .error = DosError::FileNotFound},
      {.out = "OUT.TXT", .err = ">NODIR\\ERR.TXT", .error = DosError::PathNotFound},
      {.out = "/outside/every/drive.log", .error = DosError::PathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const Launch launch = Prepare(" exit=9", c.in, c.out, c.err);
    const ProgramState before = State();
    EXPECT_EQ(launch.Run(), LaunchResult::RedirectionFailedWith(c.error));
    EXPECT_TRUE(State() == before);
    EXPECT_FALSE(ChildRan());
    // The report is the child's first trace, and no earlier run in this test has written one.
    EXPECT_FALSE(fs::exists(HostPath("report.txt"))) << "the child never ran";
  }
  // After all the failures a plain run still works.
  EXPECT_EQ(Run(" exit=1"), 1);
}

TEST_F(ChildRunTest, TheFcbsHoldWhatParseFilenameMakesOfTheFirstTwoNames) {
  const char* tails[] = {"", " a:file.txt *.bak rest", "  ;one", " c:\\dir\\name.ext two.x", " /x"};
  for (const char* tail : tails) {
    SCOPED_TRACE(tail);
    StartTrace();
    ASSERT_EQ(Run(tail), 0);
    // A run leaves one note, taken at EXEC, with the bytes of both FCBs in hex.
    ASSERT_EQ(TraceNotes().size(), 1u);
    const std::string note = TraceNotes()[0];
    StopTrace();
    // The same parses, made here.
    const FarPtr text = CountedInHeap(tail) + 1;
    // Room for two parses of 16 bytes each, cleared so that bytes a parse does not set are the
    // same every time.
    const FarPtr fcbs = GetMem(32);
    FillMemory(fcbs, 0, 32);
    FarPtr at = text;
    // The parse moves the pointer past the name it read, so the second call goes on with the next
    // name.
    DosParseFcb(at, fcbs, FcbParseSkipSeparators);
    DosParseFcb(at, fcbs + 16, FcbParseSkipSeparators);
    std::string expected = " fcb1 ";
    // The drive, eight characters of name and three of extension make 12 bytes. From " a:file.txt
    // *.bak rest" the first FCB gets drive 1 and FILE with TXT, the second drive 0 and eight
    // question marks with BAK.
    for (uint16_t i = 0; i < 12; ++i) AppendHexByte(expected, PeekByte(fcbs + i));
    expected += " fcb2 ";
    for (uint16_t i = 0; i < 12; ++i) AppendHexByte(expected, PeekByte(fcbs + uint16_t(16 + i)));
    EXPECT_NE(note.find(expected), std::string::npos) << note << " expected" << expected;
  }
}

TEST_F(ChildRunTest, AnEnvironmentCopyIsTheChildsWhole) {
  // Every variable ends with a zero byte and one more zero ends the whole block.
  const std::string strings =
      "PROBE_REPORT=" + HostPath("report.txt").string() + '\0' + "ONLY=1" + '\0' + '\0';
  const FarPtr copy = GetMem(uint16_t(strings.size() + 16));
  // An environment is passed as a segment, so the copy must start on a paragraph. Offset 8 gives
  // (8 + 15) / 16 = 1, the next segment at offset 0; the 16 spare bytes above make room for that
  // shift.
  const FarPtr aligned{uint16_t(copy.segment + (copy.offset + 15) / 16), 0};
  std::copy(strings.begin(), strings.end(),
            MemoryBytesAt(aligned, uint32_t(strings.size())).begin());
  EXPECT_EQ(Prepare("").Run(uint16_t(strings.size()), aligned), 0);
  // The program's own variables must not be added to the two in the copy.
  EXPECT_EQ(Reported("env"), (std::vector<std::string>{
                                 "PROBE_REPORT=" + HostPath("report.txt").string(), "ONLY=1"}));
}

// A tail longer than DOS's 126 characters reaches the child whole.
TEST_F(ChildRunTest, ALongTailReachesTheChildWhole) {
  std::string tail;
  // Fifty words of five characters with their blanks make 250, above the DOS limit but still
  // within a counted string of 255.
  for (int i = 0; i < 50; ++i) tail += " w" + std::to_string(100 + i);
  ASSERT_GT(tail.size(), 126u);
  EXPECT_EQ(Run(tail), 0);
  const std::vector<std::string> args = Reported("arg");
  // The program's name and the fifty words; the last is number 50 and reads w149.
  ASSERT_EQ(args.size(), 51u);
  EXPECT_EQ(args.back(), "50 w149");
}

// Gives the program so little code that the launcher's own code falls into the area that must stay
// resident, where a run cannot be made.
class CramLayoutTest : public ChildRunTest {
  ProgramLayout Layout() const override {
    ProgramLayout layout;
    layout.CodeParagraphs = LauncherCodeParagraphs;
    return layout;
  }
};

TEST_F(CramLayoutTest, LauncherCodeInsideTheResidentAreaGives0102) {
  const Launch launch = Prepare(" exit=1");
  const ProgramState before = State();
  EXPECT_EQ(launch.Run(), LaunchResult::Layout);
  EXPECT_TRUE(State() == before);
  // The layout's result has the same value as a child ended by Ctrl-Break, 0x0102, so a caller
  // needs ChildRan() to tell them apart.
  EXPECT_FALSE(ChildRan()) << "no child ran, though the word is a Ctrl-Break's";
  EXPECT_FALSE(fs::exists(HostPath("report.txt")));
}

// The same runs with the program swapped out to each medium.
struct MediumCase {
  const char* name;
  SwapOptions options;
  // What PrepareSwap must answer for these options.
  int8_t medium;
};

void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.name; }

class SwappedChildRunTest : public ChildRunTest, public ::testing::WithParamInterface<MediumCase> {
 protected:
  // Every case gets both kinds of extra memory and the directory for a swap file, so the options
  // alone decide the medium and SwapFileLeft can look for leftovers in each case.
  void Configure(MachineConfig& c) override {
    c.EmsKb = 1024;
    c.XmsKb = 1024;
    fs::create_directories(HostPath("TMP"));
  }
  std::vector<std::string> Environment() const override {
    return {"PROBE_REPORT=" + HostPath("report.txt").string(), "TMP=C:\\TMP"};
  }

  // Prepares the medium for a launch without an environment copy, or with
  // one when copy is set; answers the mode.
  int16_t PrepareMedium(bool copy = false) {
    SwapFileName name;
    EXPECT_TRUE(FindSwapDirectory(name));
    // Without an environment copy the program's own environment is kept. The mode that was
    // prepared must also be the one given to RunChild, so it is handed back.
    const SwapOptions mode =
        SwapOptions(GetParam().options | SwapCreateUnique | (copy ? 0 : SwapKeepEnvironment));
    // Makes sure that the wanted medium was taken; a fallback to another would leave it untested.
    EXPECT_EQ(PrepareSwap(mode, name), GetParam().medium);
    return int16_t(mode);
  }

  bool SwapFileLeft() const { return !fs::is_empty(HostPath("TMP")); }

  // The own block's size as the chain at EXEC showed it; 0 when it is not
  // in the note.
  static uint16_t OwnSizeAtExec(const std::string& note) {
    char header[8];
    // A block's header lies one paragraph below the block, so the program's own entry in the chain
    // is listed under its PSP minus 1.
    std::snprintf(header, sizeof header, "%04X:", ProgramImage().Psp - 1);
    const size_t at = note.find(header);
    return at == std::string::npos ? 0 : uint16_t(std::stoul(note.substr(at + 12, 4), nullptr, 16));
  }
};

TEST_P(SwappedChildRunTest, TheProgramComesBackWholeAfterTheChildUsedItsMemory) {
  // Preparing the medium changes the swap records, so it comes before the state is taken, as do
  // the arguments.
  const int16_t mode = PrepareMedium();
  const Launch launch = ChildRunTest::Prepare(" exit=5");
  const ProgramState before = State();
  StartTrace();
  EXPECT_EQ(RunChild(mode, launch.Program, launch.Tail, 0, NilPtr, NilPtr, NilPtr, NilPtr), 5);
  ASSERT_EQ(TraceNotes().size(), 1u);
  const std::string note = TraceNotes()[0];
  StopTrace();
  EXPECT_TRUE(StateAfterChild() == before);
  // At EXEC the program's block had shrunk to the resident part; the rest was out on the medium.
  EXPECT_EQ(OwnSizeAtExec(note), ResidentParagraphs) << note;
  const uint16_t child = uint16_t(std::stoul(note.substr(9, 4), nullptr, 16));
  // The child's segment lies below the program's data, so it was loaded over memory that had to be
  // brought back afterwards.
  EXPECT_LT(child, ProgramImage().DataSegment) << "the child was given the program's memory";
  EXPECT_FALSE(SwapFileLeft());
}

TEST_P(SwappedChildRunTest, AnEnvironmentCopyOf300BytesLeaves107Paragraphs) {
  const int16_t mode = PrepareMedium(true);
  const std::string report = "PROBE_REPORT=" + HostPath("report.txt").string();
  // Fills the block to exactly 300 bytes: the report variable, "FILL=" with 5 characters, the x's
  // and three zero bytes.
  const std::string fill = "FILL=" + std::string(300 - report.size() - 3 - 5, 'x');
  const std::string strings = report + '\0' + fill + '\0' + '\0';
  ASSERT_EQ(strings.size(), 300u);
  const FarPtr copy = GetMem(uint16_t(strings.size() + 16));
  const FarPtr aligned{uint16_t(copy.segment + (copy.offset + 15) / 16), 0};
  std::copy(strings.begin(), strings.end(), MemoryBytesAt(aligned, 300).begin());
  const Launch launch = ChildRunTest::Prepare("");
  const ProgramState before = State();
  StartTrace();
  EXPECT_EQ(RunChild(mode, launch.Program, launch.Tail, 300, aligned, NilPtr, NilPtr, NilPtr), 0);
  // With no note the text stays empty and the size below comes out as 0, a failed check and not an
  // access past the end.
  const std::string note = TraceNotes().empty() ? "" : TraceNotes()[0];
  StopTrace();
  // The copy moves as 150 words, in 19 paragraphs.
  EXPECT_EQ(OwnSizeAtExec(note), ResidentParagraphs + 19) << note;
  EXPECT_TRUE(StateAfterChild() == before);
  EXPECT_EQ(Reported("env"), (std::vector<std::string>{report, fill}));
}

TEST_P(SwappedChildRunTest, RedirectionsAndHandlesAsWithoutSwapping) {
  WriteHostFile("OPEN.TXT", "");
  // Opened before the swap, so its handle has to outlast the time the program is out of memory.
  const uint16_t file = DosOpen(ScratchAsciiz("OPEN.TXT"), OpenRead).Value;
  const int16_t mode = PrepareMedium();
  const Launch launch = ChildRunTest::Prepare(" out=swapped", {}, "OUT.TXT");
  const ProgramState before = State();
  EXPECT_EQ(
      RunChild(mode, launch.Program, launch.Tail, 0, NilPtr, launch.In, launch.Out, launch.Err), 0);
  EXPECT_TRUE(StateAfterChild() == before);
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "swapped\n");
  EXPECT_EQ(ChildDescriptors(), (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(DosClose(file).Error, DosError::None);
}

// The medium is released: the swap state says so, the rest is as before.
TEST_P(SwappedChildRunTest, FailuresBeforeAndAtExecLeaveTheProgramAndNoSwapFile) {
  const ProgramSegmentPrefix psp = Psp();
  const int16_t mode = PrepareMedium();
  const Launch redirect = ChildRunTest::Prepare(" exit=1", {}, "NODIR\\OUT.TXT");
  const ProgramState before = State();
  EXPECT_EQ(
      RunChild(mode, redirect.Program, redirect.Tail, 0, NilPtr, NilPtr, redirect.Out, NilPtr),
      LaunchResult::RedirectionFailedWith(DosError::PathNotFound));
  const ProgramState after = State();
  // The data segment is left out here: it holds the swap state, which changes when the medium is
  // released.
  EXPECT_EQ(after.Area, before.Area);
  EXPECT_EQ(after.Chain, before.Chain);
  // Compares the start of the PSP, up to where the area in ProgramState begins, against a copy
  // taken before the medium was prepared.
  EXPECT_EQ(std::memcmp(&Psp(), &psp, ResidentAreaStart), 0)
      << "the handle table and the PSP as before";
  EXPECT_FALSE(SwapFileLeft());
  EXPECT_FALSE(fs::exists(HostPath("report.txt")));

  // The failed run released the medium, so it has to be prepared anew; the same mode still fits.
  PrepareMedium();
  const Launch missing = ChildRunTest::Prepare("", {}, {}, {}, "C:\\GONE.EXE");
  const ProgramState ready = State();
  EXPECT_EQ(RunChild(mode, missing.Program, missing.Tail, 0, NilPtr, NilPtr, NilPtr, NilPtr),
            LaunchResult::ExecRefusedWith(DosError::FileNotFound));
  // Here the whole state, the data segment included, must match the one taken after the second
  // preparation.
  EXPECT_TRUE(State() == ready);
  EXPECT_FALSE(SwapFileLeft());
  // A run without swapping still works after both failures.
  EXPECT_EQ(Run(" exit=2"), 2);
}

INSTANTIATE_TEST_SUITE_P(Media, SwappedChildRunTest,
                         ::testing::Values(MediumCase{"Ems", SwapEms, MediumEms},
                                           MediumCase{"Xms", SwapXms, MediumXms},
                                           MediumCase{"File", SwapFile, MediumFile}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
