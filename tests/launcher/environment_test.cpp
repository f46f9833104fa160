#include "launcher/environment.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/core/memory.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

namespace {

class EnvironmentTest : public MachineTest {
 protected:
  std::vector<std::string> Environment() const override {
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
    EXPECT_GE(at - 1, heapStart) << "entry " << k;
    EXPECT_LE(at + entry.size(), heapEnd) << "entry " << k;
  }
  EXPECT_TRUE(Launcher->CommandProcessorPath.Empty());
  EXPECT_EQ(Launcher->BeforeRunHook.Get(), nullptr);
}

TEST_F(EnvironmentTest, SnapshotIsNotTouchedByLaterChangesOfTheBlock) {
  const FarPtr block{Psp().Environment, 0};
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

}  // namespace
