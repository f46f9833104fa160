#include "dos/kernel/dispatch/services.h"

#include <array>

#include "dos/core/pump.h"
#include "dos/core/trace.h"
#include "dos/kernel/loader.h"
#include "dos/kernel/mcb.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/printers.h"

using namespace dos;

namespace {

class DosServicesTest : public DosTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.VersionMajor = 5;
    c.VersionMinor = 0;
  }
};

TEST_F(DosServicesTest, VersionComesFromTheConfiguration) {
  const DosVersion version = DosGetVersion();
  EXPECT_EQ(version.Major, 5);
  EXPECT_EQ(version.Minor, 0);
}

struct DateCase {
  CivilDate date;
  uint8_t dayOfWeek;
};

void PrintTo(const DateCase& c, std::ostream* out) {
  PrintTo(c.date, out);
  *out << " day " << int(c.dayOfWeek);
}

class DateTest : public DosTest, public ::testing::WithParamInterface<DateCase> {
 protected:
  void Configure(MachineConfig& c) override { c.Date = GetParam().date; }
};

TEST_P(DateTest, TheDateCarriesItsDayOfWeek) {
  const DosDate date = DosGetDate();
  EXPECT_EQ(date.Year, GetParam().date.Year);
  EXPECT_EQ(date.Month, GetParam().date.Month);
  EXPECT_EQ(date.Day, GetParam().date.Day);
  EXPECT_EQ(date.DayOfWeek, GetParam().dayOfWeek);
}

INSTANTIATE_TEST_SUITE_P(Days, DateTest,
                         ::testing::Values(DateCase{{1980, 1, 1}, 2}, DateCase{{1995, 6, 15}, 4},
                                           DateCase{{2000, 2, 29}, 2}, DateCase{{2024, 3, 1}, 5},
                                           DateCase{{2099, 12, 31}, 4}, DateCase{{1996, 1, 7}, 0}));

class TimeTest : public DosTest {
 protected:
  void Configure(MachineConfig& c) override { c.Time = CivilTime{23, 59, 58}; }
};

TEST_F(TimeTest, TheTimeOfDayFollowsTheClockToTheHundredthAndPastMidnight) {
  const DosTime start = DosGetTime();
  EXPECT_EQ((std::array{start.Hour, start.Minute, start.Second, start.Hundredths}),
            (std::array<uint8_t, 4>{23, 59, 58, 0}));
  WaitMicroseconds(1'250'000);
  const DosTime later = DosGetTime();
  EXPECT_EQ((std::array{later.Hour, later.Minute, later.Second, later.Hundredths}),
            (std::array<uint8_t, 4>{23, 59, 59, 25}));
  WaitMicroseconds(1'000'000);
  const DosTime past = DosGetTime();
  EXPECT_EQ((std::array{past.Hour, past.Minute, past.Second, past.Hundredths}),
            (std::array<uint8_t, 4>{0, 0, 0, 25}));
  EXPECT_EQ(DosGetDate().Day, 16) << "the date moved on with it";
}

TEST_F(DosServicesTest, AHeadlessConsoleAnswersThatNobodySeesTheScreen) {
  EXPECT_TRUE(DosConsoleHeadless());
  ResetPump();  // no console at all
  EXPECT_TRUE(DosConsoleHeadless());
}

void Marker(Regs&) {}

TEST_F(DosServicesTest, VectorsAreTheTablesEntries) {
  const FarPtr handler = HostEntry(Marker);
  const FarPtr before = DosGetVector(0x60);
  DosSetVector(0x60, handler);
  EXPECT_EQ(GetVector(0x60), handler);
  EXPECT_EQ(DosGetVector(0x60), handler);
  DosSetVector(0x60, before);
  EXPECT_EQ(GetVector(0x60), before);
}

TEST_F(DosServicesTest, MemoryBlocksBelongToTheCurrentProgram) {
  const DosAnswer largest = DosAllocate(0xFFFF);
  EXPECT_EQ(largest.Error, DosError::NotEnoughMemory);
  ASSERT_GT(largest.Value, 0x20);
  const DosAnswer block = DosAllocate(0x10);
  ASSERT_TRUE(block.Ok());
  EXPECT_EQ(McbAt(uint16_t(block.Value - 1)).Owner, CurrentPsp());
  EXPECT_EQ(DosAllocate(0xFFFF).Value, largest.Value - 0x11);
  const DosAnswer grown = DosResize(block.Value, 0xFFFF);
  EXPECT_EQ(grown.Error, DosError::NotEnoughMemory);
  EXPECT_EQ(grown.Value, largest.Value);
  EXPECT_TRUE(DosResize(block.Value, 0x20).Ok());
  EXPECT_TRUE(DosFree(block.Value).Ok());
  EXPECT_EQ(DosFree(0x0123).Error, DosError::InvalidBlock);
  EXPECT_EQ(DosAllocate(0xFFFF).Value, largest.Value);
}

TEST_F(DosServicesTest, PspAndListOfLists) {
  EXPECT_EQ(DosGetPsp(), CurrentPsp());
  const uint16_t own = CurrentPsp();
  DosSetPsp(0x1234);
  EXPECT_EQ(CurrentPsp(), 0x1234);
  Regs regs;
  regs.set_ah(uint8_t(DosFunction::GetPsp));
  Interrupt(DosVector, regs);
  EXPECT_EQ(regs.bx, 0x1234);
  DosSetPsp(own);
  const FarPtr lists = DosGetListOfLists();
  EXPECT_EQ(PeekWord(FarPtr{lists.segment, uint16_t(lists.offset - 2)}), MemoryChainStart());
}

TEST_F(DosServicesTest, ReturnCodeIsAnsweredOnce) {
  EXPECT_EQ(DosGetReturnCode().Value, 0);
  SetChildReturnCode(1, 7);
  EXPECT_EQ(DosGetReturnCode().Value, 0x0107);
  EXPECT_EQ(DosGetReturnCode().Value, 0);
}

TEST_F(DosServicesTest, TerminateEndsTheProgramWithItsCode) {
  EXPECT_EQ(RunAsProgram([] { DosTerminate(42); }), 42);
}

TEST_F(DosServicesTest, UnknownFunctionsAnswerInvalidFunction) {
  for (uint16_t ax : {0x7000, 0x4301 + 0x100, 0x4402}) {
    SCOPED_TRACE(ax);
    Regs regs;
    regs.ax = ax;
    Interrupt(DosVector, regs);
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.ax, Code(DosError::InvalidFunction));
  }
}

TEST_F(DosServicesTest, CallsAreTracedAndPlannedFailuresAnswerInstead) {
  WriteHostFile("TRACE", "abc");
  StartTrace();
  PlanFailure({{Service::Dos, 0x3D00}, 2, 5});
  PlanFailure({{Service::Dos, 0x3F00}, 1, 0});
  const uint16_t handle = Opened(DosOpen(Name("TRACE"), OpenRead));
  EXPECT_EQ(DosOpen(Name("TRACE"), OpenRead).Error, DosError::AccessDenied);
  EXPECT_EQ(Read(handle, 3), "");  // the full-disk answer: no bytes, no error
  EXPECT_EQ(Read(handle, 3), "abc");
  StopTrace();
  ASSERT_GE(TraceRecords().size(), 4u);
  EXPECT_EQ(TraceRecords()[0].Call, (ServiceCall{Service::Dos, 0x3D00}));
  EXPECT_FALSE(TraceRecords()[0].Out.carry);
  EXPECT_TRUE(TraceRecords()[1].Out.carry);
  EXPECT_EQ(TraceRecords()[1].Out.ax, 5);
  ClearFailures();
}

}  // namespace
