/*
 * Checks LaunchProgram on an emulated DOS machine without letting a child run. A hook put into the
 * launcher's record copies the kind, swap mode, program and tail it is handed into a shared
 * global, and its nonzero answer comes back as the launch result. The tests then compare that copy
 * with what name resolution, COMSPEC arguments and redirection parsing should have produced.
 * Launches that fail earlier must not reach the hook. Free heap is measured around the launches to
 * show that nothing stays allocated.
 */
#include "launcher/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"
#include "launcher/resolve.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

CountedString<255> Text(std::string_view text) {
  CountedString<255> s;
  s.Assign(text);
  return s;
}

// What the hook saw, and what it answers.
struct HookCall {
  int16_t kind = 0, mode = 0;
  std::string program, tail;
  int calls = 0;
};
HookCall seen;
int16_t hookAnswer = 5;

std::string CountedText(FarPtr text) {
  const uint8_t length = PeekByte(text);
  // The text is stored as a length byte, the characters and a NUL. For "PROG" the length is 4, the
  // characters lie at 1 to 4 and the NUL at 5, which is length + 1.
  EXPECT_EQ(PeekByte(text + uint16_t(length + 1)), 0) << "no NUL behind the text";
  const auto bytes = MemoryBytesAt(text + 1, length);
  return {bytes.begin(), bytes.end()};
}

int16_t RecordingHook(int16_t kind, int16_t mode, FarPtr program, FarPtr tail) {
  // The right side is built completely before it is assigned, so seen.calls + 1 still reads the
  // old count and the counter survives the overwrite.
  seen = {kind, mode, CountedText(program), CountedText(tail), seen.calls + 1};
  return hookAnswer;
}

// C:\PROG.COM, C:\PROG.EXE, C:\BIN\JOB.BAT and the command processor
// C:\DOS\COMMAND.COM with arguments in COMSPEC; E: is not ready. The hook
// answers 5, so no child runs.
class LaunchTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.Drives[4] = DriveConfig{DriveState::NotReady, driveE.Path().string(), false, std::nullopt};
    // Without EMS and XMS a swap can only go to a file, which ACancelledSwapLeavesNoSwapFile
    // relies on.
    c.EmsKb = 0;
    c.XmsKb = 0;
    for (const char* file : {"PROG.COM", "PROG.EXE", "BIN/JOB.BAT", "DOS/COMMAND.COM"}) {
      std::filesystem::create_directories(HostPath(file).parent_path());
      WriteHostFile(file, "x");
    }
    std::filesystem::create_directories(HostPath("TMP"));
  }
  std::vector<std::string> Environment() const override {
    return {"PATH=E:\\;C:\\BIN", "COMSPEC=C:\\DOS\\COMMAND.COM /E:512", "TMP=C:\\TMP"};
  }
  // The globals outlive a test, so they are reset here; otherwise a call count from an earlier
  // test would show up in the next one.
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
    Launcher->BeforeRunHook = RecordingHook;
    seen = {};
    hookAnswer = 5;
  }

  // The options leave out SwapCreateUnique, yet the hook sees it in the mode of a file swap, so
  // the launcher adds it. With needed at 0 no swap is wanted and the hook gets mode 0.
  uint16_t Launch(std::string_view program, std::string_view tail, uint16_t needed = 0) {
    return LaunchProgram(Text(program), Text(tail), SwapEms | SwapXms | SwapFile | SwapCheckRemote,
                         needed, true);
  }

  TempDir driveE;
};

TEST_F(LaunchTest, TheHookSeesTheFinalProgramAndTailAndItsAnswerCancels) {
  struct Case {
    const char* program;
    const char* tail;
    int16_t kind;
    const char* finalProgram;
    const char* finalTail;
  };
  const Case cases[] = {
      {.program = "PROG",
       .tail = "a b",
       .kind = KindProgram,
       .finalProgram = "C:\\PROG.COM",
       .finalTail = "a b"},
      {.program = "JOB",
       .tail = "x  y",
       .kind = KindBatch,
       .finalProgram = "C:\\DOS\\COMMAND.COM",
       .finalTail = "/E:512 /c C:\\BIN\\JOB.BAT x  y"},
      {.program = "",
       .tail = "/C DIR",
       .kind = KindCommandProcessor,
       .finalProgram = "C:\\DOS\\COMMAND.COM",
       .finalTail = "/E:512 /C DIR"},
      {.program = "PROG",
       .tail = "a <IN.TXT >>OUT.TXT b",
       .kind = KindProgram,
       .finalProgram = "C:\\PROG.COM",
       .finalTail = "a   b"},
  };
  for (const Case& c : cases) {
    const uint32_t free = MaxAvail();
    EXPECT_EQ(Launch(c.program, c.tail), 5) << c.program;
    EXPECT_EQ(seen.kind, c.kind) << c.program;
    EXPECT_EQ(seen.mode, 0) << "nothing to swap";
    EXPECT_EQ(seen.program, c.finalProgram);
    // The batch tail is put together from the COMSPEC arguments "/E:512 ", "/c ", the resolved
    // path, a blank and the caller's tail, whose double blank is kept. Cutting out redirections
    // leaves the blanks around them, so "a <IN.TXT >>OUT.TXT b" becomes "a", three blanks and "b".
    EXPECT_EQ(seen.tail, c.finalTail);
    EXPECT_EQ(MaxAvail(), free) << c.program << ": environment copy and names freed";
  }
}

TEST_F(LaunchTest, FailuresBeforeTheRunAnswerTheirWordAndRunNothing) {
  struct Case {
    const char* program;
    const char* tail;
    uint16_t result;
  };
  const Case cases[] = {
      {"MISSING", "", LaunchResult::NotFound},
      {"*.EXE", "", LaunchResult::BadName},
      {"Q:\\PROG", "", LaunchResult::NoCurrentDirectory},
      {"C:\\NODIR\\PROG", "", LaunchResult::NoSuchDirectory},
      {"E:\\PROG", "", LaunchResult::CriticalError},
      {"PROG", "x >", LaunchResult::RedirectionSyntax},
      {"PROG", ">A >B", LaunchResult::RedirectionSyntax},
  };
  for (const Case& c : cases) {
    const uint32_t free = MaxAvail();
    EXPECT_EQ(Launch(c.program, c.tail), c.result) << c.program << " " << c.tail;
    EXPECT_EQ(MaxAvail(), free);
  }
  // The count is not reset inside the loop, so one check covers all the cases.
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(LaunchTest, ACancelledSwapLeavesNoSwapFile) {
  EXPECT_EQ(Launch("PROG", "", AlwaysSwap), 5);
  EXPECT_GT(seen.mode, 0);
  EXPECT_NE(seen.mode & SwapCreateUnique, 0);
  EXPECT_EQ(SwapState->SwapMedium, MediumFile);
  EXPECT_TRUE(std::filesystem::is_empty(HostPath("TMP"))) << "the swap file was deleted";
}

class NoProcessorTest : public LaunchTest {
 protected:
  std::vector<std::string> Environment() const override { return {"COMSPEC=C:\\NONE.COM"}; }
};

TEST_F(NoProcessorTest, EveryBatchFileAndTheEmptyNameNeedIt) {
  EXPECT_EQ(Launch("C:\\BIN\\JOB.BAT", ""), LaunchResult::NoCommandProcessor);
  EXPECT_EQ(Launch("", ""), LaunchResult::NoCommandProcessor);
  EXPECT_EQ(Launch("PROG", ""), 5) << "programs still run";
}

}  // namespace
