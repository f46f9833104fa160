#include "dos/kernel/critical.h"

#include "dos/kernel/fs/drives.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

// What the test's INT 24h handler saw and answers.
struct HandlerLog {
  int calls = 0;
  Regs last;
  uint8_t answer = 3;
  int readyAfter = -1;  // makes the drive ready after this many calls
};
HandlerLog handlerLog;

void TestHandler(Regs& regs) {
  handlerLog.last = regs;
  if (++handlerLog.calls == handlerLog.readyAfter) SetDriveState(4, DriveState::Mapped);
  regs.set_al(handlerLog.answer);
}

// E: is a host directory that is not ready; F: does not exist.
class CriticalTest : public DosTest {
 protected:
  void Configure(MachineConfig& c) override {
    fs::create_directories(root.Path() / "e");
    c.Drives[4] = DriveConfig{DriveState::NotReady, (root.Path() / "e").string(), false, {}};
  }
  void InstallTestHandler(uint8_t answer) {
    handlerLog = HandlerLog{};
    handlerLog.answer = answer;
    DosSetVector(CriticalVector, HostEntry(TestHandler));
  }
};

TEST_F(CriticalTest, TheHandlerAnswerDecidesTheError) {
  const struct {
    uint8_t answer;
    DosError error;
    int calls;
  } cases[] = {
      {uint8_t(CriticalAnswer::Ignore), DosError::NotReady, 1},
      {uint8_t(CriticalAnswer::Fail), DosError::FailOnInt24, 1},
      {uint8_t(CriticalAnswer::Retry), DosError::FailOnInt24, 16},  // a handler that never gives up
      {7, DosError::FailOnInt24, 1},                                // no answer DOS knows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.answer));
    InstallTestHandler(c.answer);
    EXPECT_EQ(DosOpen(Name("E:\\FILE"), OpenRead).Error, c.error);
    EXPECT_EQ(handlerLog.calls, c.calls);
  }
  EXPECT_EQ(DefaultCriticalHandlerRuns(), 0u);
}

TEST_F(CriticalTest, RetryGoesOnOnceTheDriveIsReady) {
  InstallTestHandler(uint8_t(CriticalAnswer::Retry));
  handlerLog.readyAfter = 2;
  const DosAnswer answer = DosCreate(Name("E:\\MADE"), 0);
  EXPECT_TRUE(answer.Ok());
  EXPECT_EQ(handlerLog.calls, 2);
  DosClose(answer.Value);
  EXPECT_TRUE(fs::exists(root.Path() / "e" / "MADE"));
}

TEST_F(CriticalTest, TheHandlerLearnsDriveAndDirectionAsDosTellsThem) {
  InstallTestHandler(uint8_t(CriticalAnswer::Fail));
  DosOpen(Name("E:\\FILE"), OpenRead);
  EXPECT_EQ(handlerLog.last.al(), 4);  // E:
  constexpr uint8_t AllowedAll = CriticalAllowFail | CriticalAllowRetry | CriticalAllowIgnore;
  EXPECT_EQ(handlerLog.last.ah() & CriticalWriting, 0);
  EXPECT_EQ(handlerLog.last.ah() & AllowedAll, AllowedAll);
  EXPECT_EQ(handlerLog.last.ah() & 0x80, 0);  // a disk error
  EXPECT_EQ(handlerLog.last.di, CriticalDriveNotReady);
  DosCreate(Name("E:\\FILE"), 0);
  EXPECT_EQ(handlerLog.last.ah() & CriticalWriting, CriticalWriting);
}

TEST_F(CriticalTest, EveryCallThatReachesTheDiskRaisesIt) {
  InstallTestHandler(uint8_t(CriticalAnswer::Fail));
  EXPECT_EQ(DosFindFirst(Name("E:*.*"), 0).Error, DosError::FailOnInt24);
  EXPECT_EQ(DosChangeDirectory(Name("E:\\")).Error, DosError::FailOnInt24);
  EXPECT_EQ(DosMakeDirectory(Name("E:\\D")).Error, DosError::FailOnInt24);
  EXPECT_EQ(DosGetAttributes(Name("E:\\X")).Error, DosError::FailOnInt24);
  EXPECT_EQ(DosDelete(Name("E:\\X")).Error, DosError::FailOnInt24);
  EXPECT_EQ(DosGetFreeSpace(5).SectorsPerCluster, 0xFFFF);
  EXPECT_EQ(handlerLog.calls, 6);
  // The current directory is DOS's own knowledge: no disk, no handler.
  EXPECT_TRUE(DosGetCurrentDirectory(5, Name("", 3)).Ok());
  EXPECT_EQ(handlerLog.calls, 6);
}

TEST_F(CriticalTest, TheDefaultHandlerFailsWithoutAPromptAndIsCounted) {
  EXPECT_EQ(DefaultCriticalHandlerRuns(), 0u);
  EXPECT_EQ(DosOpen(Name("E:\\FILE"), OpenRead).Error, DosError::FailOnInt24);
  EXPECT_EQ(DosFindFirst(Name("E:\\*.*"), 0).Error, DosError::FailOnInt24);
  EXPECT_EQ(DefaultCriticalHandlerRuns(), 2u);
}

TEST_F(CriticalTest, AnAbsentDriveAnswersWithoutAHandler) {
  EXPECT_EQ(DosOpen(Name("F:\\FILE"), OpenRead).Error, DosError::PathNotFound);
  EXPECT_EQ(DosChangeDirectory(Name("F:\\")).Error, DosError::PathNotFound);
  EXPECT_EQ(DosGetCurrentDirectory(6, Name("", 3)).Error, DosError::InvalidDrive);
  EXPECT_EQ(DefaultCriticalHandlerRuns(), 0u);
}

TEST_F(CriticalTest, AbortEndsTheProgram) {
  InstallTestHandler(uint8_t(CriticalAnswer::Abort));
  EXPECT_EQ(RunAsProgram([] { DosOpen(ScratchAsciiz("E:\\FILE"), OpenRead); }), CriticalExitCode);
  EXPECT_EQ(handlerLog.calls, 1);
  // The next critical error asks the handler again.
  EXPECT_EQ(RunAsProgram([] { DosOpen(ScratchAsciiz("E:\\FILE"), OpenRead); }), CriticalExitCode);
  EXPECT_EQ(handlerLog.calls, 2);
}

}  // namespace
