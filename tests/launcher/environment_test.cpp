/*
 * Checks how the launcher takes over the DOS environment: InitLauncher turns the block named in
 * the PSP into a table of strings on the heap, GetEnvVar answers from that table, and
 * MakeEnvironmentCopy builds a block for a child process. One fixture supplies strings of awkward
 * forms; the two others run with the base fixture's environment, which has to be empty.
 * InitLauncher runs before the lookups and copies in each test.
 */
#include "launcher/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

class EnvironmentTest : public MachineTest {
 protected:
  std::vector<std::string> Environment() const override {
    // PATH stands before Path, so a lookup that ignores case has two candidates. The entry
    // starting with = has an empty name, and NOVALUE has no = at all.
    return {"COMSPEC=C:\\COMMAND.COM",
            "PATH=C:\\DOS;C:\\BIN",
            "Path=C:\\SECOND",
            "PATHEXT=.X",
            "EQ=A=B",
            "EMPTY=",
            "\x84RGER=1",
            "=C:=C:\\WORK",
            "NOVALUE"};
  }
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }
};

TEST_F(EnvironmentTest, SnapshotCopiesEveryStringIntoTheHeap) {
  const std::vector<std::string> expected = Environment();
  ASSERT_EQ(Launcher->EnvironmentTable.Count, expected.size());
  const uint32_t heapStart = uint32_t(ProgramImage().HeapStart) * 16,
                 heapEnd = uint32_t(ProgramImage().HeapEnd) * 16;
  for (uint16_t k = 1; k <= expected.size(); ++k) {
    const std::span<const uint8_t> entry = EnvironmentEntry(k);
    EXPECT_EQ(std::string(entry.begin(), entry.end()), expected[k - 1]);
    const auto at = uint32_t(entry.data() - MachineMemory.data());  // linear address of the text
    // The lower bound is tested one byte ahead of the text, so that byte too must lie in the heap.
    EXPECT_GE(at - 1, heapStart) << "entry " << k;
    EXPECT_LE(at + entry.size(), heapEnd) << "entry " << k;
  }
  EXPECT_TRUE(Launcher->CommandProcessorPath.Empty());
  EXPECT_EQ(Launcher->BeforeRunHook.Get(), nullptr);
}

TEST_F(EnvironmentTest, SnapshotIsNotTouchedByLaterChangesOfTheBlock) {
  const FarPtr block{Psp().Environment, 0};
  // Ten bytes cover COMSPEC=C: at the head of the block, so a lookup that still read the block
  // would miss the name.
  FillMemory(block, 'Z', 10);
  EXPECT_EQ(GetEnvVar("COMSPEC"), "C:\\COMMAND.COM");
}

TEST_F(EnvironmentTest, GetEnvVar) {
  struct Case {
    std::string_view name, value;
  };
  constexpr Case cases[] = {
      {"COMSPEC", "C:\\COMMAND.COM"},
      {"path", "C:\\DOS;C:\\BIN"},  // the first match, in any letter case
      {"PAT", ""},
      {"PATHE", ""},
      {"PATHEXT", ".X"},
      {"EQ", "A=B"},
      {"EMPTY", ""},
      {"\x8ERGER", "1"},  // the umlauts compare without regard to case too
      {"", "C:=C:\\WORK"},
      {"NOVALUE", ""},
      {"MISSING", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetEnvVar(c.name), c.value) << '"' << c.name << '"';
}

class EmptyEnvironment : public MachineTest {};

TEST_F(EmptyEnvironment, GivesAnEmptyTable) {
  InitLauncher();
  EXPECT_EQ(Launcher->EnvironmentTable.Count, 0);
  EXPECT_EQ(GetEnvVar("PATH"), "");
}

TEST_F(EnvironmentTest, TheCopyForAChildHoldsEveryStringOnAParagraphBoundary) {
  const uint32_t free = MaxAvail();
  EnvironmentCopyRecord copy{};
  ASSERT_TRUE(MakeEnvironmentCopy(copy));
  std::string expected;
  // Each string ends in a NUL and one more NUL ends the block; Size counts them all.
  for (const std::string& entry : Environment()) expected += entry + '\0';
  expected += '\0';
  ASSERT_EQ(copy.Size, expected.size());
  EXPECT_EQ(uint16_t(copy.Copy.offset), 0);
  const auto bytes = MemoryBytesAt(copy.Copy, copy.Size);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
  // The block may be larger than the copy, which leaves room to start the text on a paragraph
  // boundary.
  EXPECT_GE(ToUnsigned(copy.Copy.ToLinear()), ToUnsigned(copy.Block.ToLinear()));
  EXPECT_LE(ToUnsigned(copy.Copy.ToLinear()) + copy.Size,
            ToUnsigned(copy.Block.ToLinear()) + copy.BlockSize);
  FreeEnvironmentCopy(copy);
  EXPECT_TRUE(copy.Block.IsNil());
  EXPECT_EQ(MaxAvail(), free);
}

class EmptyEnvironmentTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }
};

TEST_F(EmptyEnvironmentTest, GivesNoCopy) {
  EnvironmentCopyRecord copy{};
  ASSERT_TRUE(MakeEnvironmentCopy(copy));
  // An empty environment still counts as success, so a true answer does not promise a block.
  EXPECT_EQ(copy.Size, 0);
  EXPECT_TRUE(copy.Block.IsNil());
}

}  // namespace
