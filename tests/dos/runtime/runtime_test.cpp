/*
 * Tests the run-time library on an emulated machine: the heap, the arguments and environment of a
 * program, its place in memory, its global records and the ways it ends. The heap tests run with a
 * fixed small heap, while the program tests boot the machine and start a program with known
 * arguments themselves. Whatever ends a program is wrapped in a lambda for RunAsProgram, and the
 * exit code that comes back is compared. The last tests set the swapped-out flag and clear it
 * again before they go on.
 */
#include "dos/runtime/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/kernel/mcb.h"
#include "dos/machine.h"
#include "dos/runtime/global.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// HeapBytes has to agree with the layout, as the tests calculate with it: 0x100 paragraphs of 16
// bytes are 0x1000 bytes.
class HeapTest : public MachineTest {
 protected:
  ProgramLayout Layout() const override {
    ProgramLayout layout;
    layout.HeapParagraphs = 0x100;  // 4 KB
    return layout;
  }
  static constexpr uint32_t HeapBytes = 0x1000;
};

// Different pairs of segment and offset can name the same byte, so blocks are compared by linear
// address.
uint32_t LinearOf(FarPtr p) { return ToUnsigned(p.ToLinear()); }

TEST_F(HeapTest, AllocationsAreDisjointAndComeBackWhole) {
  EXPECT_EQ(MaxAvail(), HeapBytes);
  std::vector<FarPtr> blocks;
  for (uint16_t size : {1, 7, 8, 9, 100}) blocks.push_back(GetMem(size));
  // Sizes are rounded up to eight bytes.
  EXPECT_EQ(MemAvail(), HeapBytes - (8 + 8 + 8 + 16 + 104));
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_GT(LinearOf(blocks[i]), LinearOf(blocks[i - 1]));
  // The caller hands FreeMem the size it asked for, not the rounded one. The block of 9 bytes must
  // still give back 16, or the heap would not be whole at the end.
  const uint16_t sizes[] = {1, 7, 8, 9, 100};
  // Freed in a mixed order, the holes join again into one block.
  for (size_t i : {1, 3, 0, 4, 2}) FreeMem(blocks[i], sizes[i]);
  EXPECT_EQ(MaxAvail(), HeapBytes);
}

// Two holes of 64 bytes lie around b. The request for 32 takes the front of a's hole and leaves 32
// there, which is too little for the next 64, so that one goes to c's place.
TEST_F(HeapTest, FirstFitReusesTheFirstHoleThatIsLargeEnough) {
  const FarPtr a = GetMem(64);
  const FarPtr b = GetMem(64);
  const FarPtr c = GetMem(64);
  FreeMem(a, 64);
  FreeMem(c, 64);
  EXPECT_EQ(LinearOf(GetMem(32)), LinearOf(a));
  EXPECT_EQ(LinearOf(GetMem(64)), LinearOf(c));
  FreeMem(b, 64);
}

TEST_F(HeapTest, ShortageAnswersNilAndMaxAvailTellsTheLargestBlock) {
  const FarPtr all = GetMem(uint16_t(HeapBytes));
  ASSERT_FALSE(all.IsNil());
  EXPECT_EQ(MaxAvail(), 0u);
  EXPECT_TRUE(GetMem(8).IsNil());
  FreeMem(all, uint16_t(HeapBytes));
  const FarPtr a = GetMem(1000);
  // This small block keeps the freed 1000 bytes from joining the rest of the heap. The free memory
  // is then 4088 bytes in two pieces, of which the larger has 4096 - 1000 - 8 = 3088.
  GetMem(8);
  FreeMem(a, 1000);
  EXPECT_EQ(MaxAvail(), HeapBytes - 1000 - 8);
  EXPECT_EQ(MemAvail(), HeapBytes - 8);
}

TEST_F(HeapTest, NewMemStopsWithHeapOverflow) {
  // The request is twice the heap. GetMem would answer nil, but NewMem ends the program with the
  // run-time error.
  EXPECT_EQ(RunAsProgram([] { NewMem(0x2000); }), RunErrorHeapOverflow);
}

TEST_F(HeapTest, FreeingWhatWasNeverAllocatedIsAnInvalidPointer) {
  EXPECT_EQ(RunAsProgram([] { FreeMem(FarPtr{0x0100, 0}, 16); }), RunErrorInvalidPointer);
  // The pointer was good once; the second call must notice that its block is already free.
  EXPECT_EQ(RunAsProgram([] {
              const FarPtr a = GetMem(16);
              FreeMem(a, 16);
              FreeMem(a, 16);
            }),
            RunErrorInvalidPointer);
}

class ProgramTest : public MachineTest {
 protected:
  void SetUp() override {
    config = TestConfig(root.Path());
    BootMachine(config);
    const std::vector<std::string> arguments = {"/auto", "second", "third"};
    const std::vector<std::string> environment = {"PATH=C:\\BIN;C:\\DOS",
                                                  "COMSPEC=C:\\COMMAND.COM"};
    ASSERT_TRUE(StartProgram("C:\\TOOLS\\ZYKLOS.EXE", arguments, environment, ProgramLayout{}));
  }
};

TEST_F(ProgramTest, ArgumentsComeFromTheCommandTail) {
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(0), "C:\\TOOLS\\ZYKLOS.EXE");
  EXPECT_EQ(ParamStr(1), "/auto");
  EXPECT_EQ(ParamStr(3), "third");
  EXPECT_EQ(ParamStr(4), "");
  const ProgramSegmentPrefix& p = Psp();
  // The tail starts with the blank in front of the first argument, and its length, 19 here, does
  // not count the carriage return behind it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Tail), p.TailLength),
            " /auto second third");
  EXPECT_EQ(p.Tail[p.TailLength], '\r');
}

TEST_F(ProgramTest, ControlCharactersSeparateArgumentsLikeBlanks) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x01b" would be
  // one character. Two arguments go in, but the control character makes three out of them.
  const std::vector<std::string> arguments = {
      "a\x01"
      "b",
      "c"};
  ASSERT_TRUE(StartProgram("C:\\P.EXE", arguments, {}, ProgramLayout{}));
  EXPECT_EQ(ParamCount(), 3);
  EXPECT_EQ(ParamStr(2), "b");
  EXPECT_EQ(ParamStr(3), "c");
}

TEST_F(ProgramTest, AnEnvironmentWithoutItsEndGivesNoProgramPath) {
  const DosAnswer block = McbAllocate(uint16_t(EnvironmentLimit / 16), ProgramImage().Psp);
  ASSERT_EQ(block.Error, DosError::None);
  // With no zero byte in the whole block, the search for the end of the strings has to stop at
  // EnvironmentLimit.
  FillMemory(FarPtr{block.Value, 0}, 'x', EnvironmentLimit);
  Psp().Environment = block.Value;
  EXPECT_EQ(ParamStr(0), "");
  EXPECT_EQ(EnvCount(), 0);
}

TEST_F(ProgramTest, LayoutsAndEnvironmentsThatCannotBeBuiltAreRefused) {
  ProgramLayout wide;
  // 0x1000 paragraphs are 65536 bytes, one more than a 16-bit size can hold.
  wide.DataParagraphs = 0x1000;
  EXPECT_FALSE(StartProgram("C:\\P.EXE", {}, {}, wide));
  const std::vector<std::string> huge = {"X=" + std::string(EnvironmentLimit, 'x')};
  EXPECT_FALSE(StartProgram("C:\\P.EXE", {}, huge, ProgramLayout{}));
}

TEST_F(ProgramTest, EnvironmentStringsByIndex) {
  EXPECT_EQ(EnvCount(), 2);
  EXPECT_EQ(EnvStr(1), "PATH=C:\\BIN;C:\\DOS");
  EXPECT_EQ(EnvStr(2), "COMSPEC=C:\\COMMAND.COM");
  EXPECT_EQ(EnvStr(3), "");
}

TEST_F(ProgramTest, EnvironmentValuesByName) {
  struct Case {
    std::string_view name, value;
  };
  constexpr Case cases[] = {
      {"PATH", "C:\\BIN;C:\\DOS"},
      {"comspec", "C:\\COMMAND.COM"},  // in any letter case
      {"PAT", ""},
      {"MISSING", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EnvValue(c.name), c.value) << '"' << c.name << '"';
}

TEST_F(ProgramTest, ImageLiesInTheProgramsOwnBlock) {
  // A block's control record lies in the paragraph right before it, hence the - 1. Sizes are in
  // paragraphs, so segment plus size is the first segment behind the block.
  const MemoryControlBlock& own = McbAt(uint16_t(ProgramImage().Psp - 1));
  const MemoryControlBlock& env = McbAt(uint16_t(ProgramImage().Environment - 1));
  EXPECT_EQ(own.Owner, ProgramImage().Psp);
  EXPECT_EQ(env.Owner, ProgramImage().Psp);
  EXPECT_EQ(std::string(own.Name, 6), "ZYKLOS");
  EXPECT_EQ(Psp().Environment, ProgramImage().Environment);
  EXPECT_EQ(Psp().MemoryTop, ProgramImage().Psp + own.Size);
  EXPECT_EQ(ProgramImage().HeapEnd, ProgramImage().Psp + own.Size);
  EXPECT_LT(ProgramImage().CodeSegment, ProgramImage().DataSegment);
  EXPECT_LT(ProgramImage().DataSegment, ProgramImage().StackSegment);
  EXPECT_LT(ProgramImage().StackSegment, ProgramImage().HeapStart);
  EXPECT_EQ(Psp().HandleCount, 20);
  EXPECT_EQ(Psp().HandleTable,
            (FarPtr{ProgramImage().Psp, offsetof(ProgramSegmentPrefix, JobFileTable)}));
  EXPECT_TRUE(MemoryChainIntact());
}

TEST_F(ProgramTest, GlobalRecordsAreDistinctPlacesInTheDataSegment) {
  struct Sample {
    Word a;
    uint8_t b[30];
  };
  Global<Sample> first, second;
  PlaceGlobal(first);
  PlaceGlobal(second);
  EXPECT_GE(second.Offset, first.Offset + sizeof(Sample));
  first->a = 0x1234;
  // The value is written through the record and read back by its machine address, so both must
  // reach the same bytes. The second record has not been written and must read as zero.
  EXPECT_EQ(PeekWord(first.Address()), 0x1234);
  EXPECT_EQ(second->a, 0);
}

TEST_F(ProgramTest, RunErrorWritesThroughStandardOutputAndEndsWithItsCode) {
  // The machine takes its standard handles from the host at boot.
  testing::internal::CaptureStdout();
  // The fixture has already booted once, before the capture began, so the machine boots again to
  // pick up the captured output.
  SetUp();
  const int code = RunAsProgram([] { RunError(101); });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(out.substr(0, 17), "Runtime error 101");
}

TEST_F(ProgramTest, HaltHandsTheTakenVectorsBack) {
  const FarPtr divide = GetVector(DivideErrorVector);
  SwapVectors();
  const FarPtr original = GetVector(DivideErrorVector);
  EXPECT_NE(divide, original);
  // SwapVectors exchanges the two sets, so a second call puts the program's own vectors back. They
  // have to be in place when Halt runs, or the last check would prove nothing.
  SwapVectors();
  EXPECT_EQ(GetVector(DivideErrorVector), divide);
  EXPECT_EQ(RunAsProgram([] { Halt(3); }), 3);
  EXPECT_EQ(GetVector(DivideErrorVector), original);
}

}  // namespace

namespace {

using SwappedOutTest = MachineTest;

// An end while the program is swapped out touches none of its records.
TEST_F(SwappedOutTest, AnEndWhileSwappedOutSkipsTheRunTimesLastWords) {
  SetProgramSwappedOut(true);
  EXPECT_EQ(RunAsProgram([] { Halt(255); }), 255);
  SetProgramSwappedOut(false);
  EXPECT_EQ(RunAsProgram([] { Halt(3); }), 3);
}

#ifdef ZYK_SWAP_GUARD
TEST_F(SwappedOutTest, ARecordTouchedWhileSwappedOutStopsWithAMessage) {
  static Global<Word> record;
  PlaceGlobal(record);
  *record = 1;
  SetProgramSwappedOut(true);
  // The death happens in a child process. Here the flag stays set until it is cleared below, and
  // the record keeps its 1.
  EXPECT_DEATH(*record = 2, "while the program is swapped out");
  SetProgramSwappedOut(false);
  EXPECT_EQ(*record, 1);
}
#endif

}  // namespace
