/*
 * Calls the simulated EMS and XMS drivers as a program would, partly through the runtime's
 * wrappers and partly with raw registers. EMS is reached by its interrupt vector, XMS by a far
 * call to the entry that XmsDriverEntry gives. The machine is configured with small amounts, so
 * that a few requests use up the memory and each limit can be hit exactly. Further tests cover
 * planned failures with the trace, and a machine without either driver.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/trace.h"
#include "dos/drivers/ems.h"
#include "dos/drivers/xms.h"
#include "dos/runtime/runtime.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// Only AH is replaced; the caller's other registers go in as given, and the answer is the whole
// register set after the interrupt.
Regs EmsCall(EmsFunction function, Regs regs = {}) {
  regs.set_ah(uint8_t(function));
  Interrupt(EmsVector, regs);
  return regs;
}

// Differs from EmsCall in the way in: the driver is a far procedure, not an interrupt handler.
Regs XmsCall(XmsFunction function, Regs regs = {}) {
  regs.set_ah(uint8_t(function));
  CallFar(XmsDriverEntry(), regs);
  return regs;
}

class DriverTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.EmsKb = 64;  // four pages
    c.XmsKb = 100;
  }
};

TEST_F(DriverTest, EmsDeviceAndFrame) {
  const FarPtr vector = GetVector(EmsVector);
  EXPECT_EQ(uint16_t(vector.segment), EmsDriverSegment);
  // Programs commonly detect an EMS driver by this name, read from the segment its interrupt
  // vector points to.
  const auto name = MemoryBytesAt(FarPtr{vector.segment, EmsDeviceNameOffset}, 8);
  EXPECT_EQ(std::string(name.begin(), name.end()), "EMMXXXX0");
  EXPECT_TRUE(EmsGetStatus().Ok());
  EXPECT_EQ(EmsGetPageFrame().Value, EmsFrameSegment);
  EXPECT_EQ(EmsGetVersion().Value, 0x40);
  const Regs counts = EmsCall(EmsFunction::GetPageCounts);
  EXPECT_EQ(counts.ah(), 0);
  EXPECT_EQ(counts.bx, 4);
  EXPECT_EQ(counts.dx, 4);
  EXPECT_EQ(EmsCall(EmsFunction(0x47)).ah(), uint8_t(EmsError::UndefinedFunction));
}

TEST_F(DriverTest, EmsPagesKeepTheirBytesWhenMappedAway) {
  const EmsAnswer handle = EmsAllocatePages(3);
  ASSERT_TRUE(handle.Ok());
  EXPECT_EQ(EmsCall(EmsFunction::GetPageCounts).bx, 1);
  const FarPtr frame{EmsFrameSegment, 0};
  // All three pages pass through the same physical page, so each mapping must first save the
  // letters of the page it replaces.
  for (uint16_t page = 0; page < 3; ++page) {
    ASSERT_TRUE(EmsMapPage(0, page, handle.Value).Ok());
    FillMemory(frame, uint8_t('a' + page), EmsPageBytes);
  }
  // With nothing mapped, the zeros written next must not reach page 2, which was the last one in
  // the frame.
  ASSERT_TRUE(EmsMapPage(0, EmsUnmap, handle.Value).Ok());
  FillMemory(frame, 0, EmsPageBytes);
  // The order ends with page 2, which the steps after the loop expect to find in the frame.
  for (uint16_t page : {1, 0, 2}) {
    ASSERT_TRUE(EmsMapPage(0, page, handle.Value).Ok());
    EXPECT_EQ(PeekByte(frame), 'a' + page);
    EXPECT_EQ(PeekByte(frame + uint16_t(EmsPageBytes - 1)), 'a' + page);
  }
  // Mapped again where it is, a page keeps what was written into the frame
  // before and after, and both go back with it.
  PokeByte(frame, 'x');
  // Reloading the page from its stored copy without saving the frame first would lose the x.
  ASSERT_TRUE(EmsMapPage(0, 2, handle.Value).Ok());
  EXPECT_EQ(PeekByte(frame), 'x');
  PokeByte(frame + 1, 'y');
  ASSERT_TRUE(EmsMapPage(0, 0, handle.Value).Ok());
  ASSERT_TRUE(EmsMapPage(0, 2, handle.Value).Ok());
  EXPECT_EQ(PeekByte(frame), 'x');
  EXPECT_EQ(PeekByte(frame + 1), 'y');
  EXPECT_EQ(PeekByte(frame + 2), 'c');
  // Another physical page shows the same logical page's bytes.
  ASSERT_TRUE(EmsMapPage(0, EmsUnmap, handle.Value).Ok());
  // Physical page 3 starts three pages into the frame, at 3 * 16384 = 0xC000.
  ASSERT_TRUE(EmsMapPage(3, 1, handle.Value).Ok());
  EXPECT_EQ(PeekByte(FarPtr{EmsFrameSegment, 3 * EmsPageBytes}), 'b');
  ASSERT_TRUE(EmsDeallocatePages(handle.Value).Ok());
  EXPECT_EQ(EmsCall(EmsFunction::GetPageCounts).bx, 4);
}

TEST_F(DriverTest, EmsErrorAnswers) {
  // One of the four pages is taken, leaving three. A request for 4 is then more than is free but
  // not more than the total, while 5 exceeds the total, which sets the two errors apart.
  const EmsAnswer handle = EmsAllocatePages(1);
  ASSERT_TRUE(handle.Ok());
  struct Case {
    const char* what;
    EmsAnswer answer;
    EmsError expected;
  };
  // The calls run in this order while the table is built. Each is refused, so none changes what
  // the following ones find.
  const Case cases[] = {
      {"zero pages", EmsAllocatePages(0), EmsError::ZeroPages},
      {"more than the driver has", EmsAllocatePages(5), EmsError::MoreThanTotal},
      {"more than are free", EmsAllocatePages(4), EmsError::MoreThanFree},
      {"a handle never given", EmsMapPage(0, 0, 77), EmsError::InvalidHandle},
      {"the system handle", EmsDeallocatePages(0), EmsError::InvalidHandle},
      {"a page the handle lacks", EmsMapPage(0, 1, handle.Value), EmsError::LogicalPageOutOfRange},
      {"a physical page past the frame", EmsMapPage(4, 0, handle.Value),
       EmsError::PhysicalPageOutOfRange},
  };
  for (const Case& c : cases) EXPECT_EQ(c.answer.Error, c.expected) << c.what;
  ASSERT_TRUE(EmsDeallocatePages(handle.Value).Ok());
  EXPECT_EQ(EmsDeallocatePages(handle.Value).Error, EmsError::InvalidHandle);
}

TEST_F(DriverTest, XmsThroughTheMultiplexInterrupt) {
  ASSERT_TRUE(XmsInstalled());
  const Regs version = XmsCall(XmsFunction::GetVersion);
  EXPECT_EQ(version.ax, 0x0200);
  // AX is the largest free block and DX the total, both in KB; with nothing allocated they are
  // equal.
  Regs free = XmsCall(XmsFunction::QueryFree);
  EXPECT_EQ(free.ax, 100);
  EXPECT_EQ(free.dx, 100);
  const XmsAnswer handle = XmsAllocate(XmsDriverEntry(), 60);
  ASSERT_TRUE(handle.Ok());
  EXPECT_EQ(XmsCall(XmsFunction::QueryFree).dx, 40);
  // After 60 of 100 KB are taken, 41 is one more than the 40 left.
  EXPECT_EQ(XmsAllocate(XmsDriverEntry(), 41).Error, XmsError::OutOfMemory);
  ASSERT_TRUE(XmsFree(XmsDriverEntry(), handle.Value).Ok());
  EXPECT_EQ(XmsFree(XmsDriverEntry(), handle.Value).Error, XmsError::InvalidHandle);
  EXPECT_EQ(XmsCall(XmsFunction::QueryFree).dx, 100);
  const Regs unknown = XmsCall(XmsFunction(0x0C));
  EXPECT_EQ(unknown.ax, 0);
  EXPECT_EQ(unknown.bl(), uint8_t(XmsError::NotImplemented));
  // Other multiplex functions pass on to the vector that was there before.
  Regs other;
  other.ax = 0x1600;
  Interrupt(MultiplexVector, other);
  // AX comes back unchanged, so the XMS driver did not claim a function that is not its own.
  EXPECT_EQ(other.ax, 0x1600);
}

TEST_F(DriverTest, XmsMovesBetweenConventionalAndExtendedMemory) {
  const FarPtr entry = XmsDriverEntry();
  const XmsAnswer handle = XmsAllocate(entry, 2);
  ASSERT_TRUE(handle.Ok());
  // The driver gets the far address of the move record, so the record has to lie in simulated
  // memory like the data.
  const FarPtr move = GetMem(sizeof(XmsMove));
  const FarPtr data = GetMem(2048);
  const FarPtr back = GetMem(2048);
  // The pattern rises by 7 and wraps at 256, so byte 37 holds 259 - 256 = 3. A copy shifted by a
  // few bytes would not match.
  for (uint16_t i = 0; i < 2048; ++i) PokeByte(data + i, uint8_t(i * 7));
  // Handle 0 stands for conventional memory; the offset beside it is then an address made by
  // XmsConventional instead of a position in a block.
  View<XmsMove>(move) = XmsMove{.Length = 2048,
                                .SourceHandle = 0,
                                .SourceOffset = XmsConventional(data),
                                .DestinationHandle = handle.Value,
                                .DestinationOffset = 0};
  ASSERT_TRUE(XmsMoveBlock(entry, move).Ok());
  // Clearing the source makes sure that the bytes read back can only come from the extended block.
  FillMemory(data, 0, 2048);
  View<XmsMove>(move) = XmsMove{.Length = 2048,
                                .SourceHandle = handle.Value,
                                .SourceOffset = 0,
                                .DestinationHandle = 0,
                                .DestinationOffset = XmsConventional(back)};
  ASSERT_TRUE(XmsMoveBlock(entry, move).Ok());
  for (uint16_t i = 0; i < 2048; ++i) ASSERT_EQ(PeekByte(back + i), uint8_t(i * 7)) << i;

  struct Case {
    const char* what;
    XmsMove record;
    XmsError expected;
  };
  const uint16_t h = handle.Value;
  // The block holds 2048 bytes: 2 from offset 2047 end at 2049 and 4 from 2046 end at 2050, both
  // past it. In the last case FFFF:FFF0 is linear 0x10FFE0, and 48 bytes from there end at
  // 0x110010, beyond the last address a far pointer can reach.
  const Case cases[] = {
      {.what = "odd length",
       .record = {.Length = 3,
                  .SourceHandle = 0,
                  .SourceOffset = XmsConventional(data),
                  .DestinationHandle = h,
                  .DestinationOffset = 0},
       .expected = XmsError::InvalidLength},
      {.what = "unknown source",
       .record = {.Length = 2,
                  .SourceHandle = 9,
                  .SourceOffset = 0,
                  .DestinationHandle = h,
                  .DestinationOffset = 0},
       .expected = XmsError::InvalidSourceHandle},
      {.what = "source past the block",
       .record = {.Length = 2,
                  .SourceHandle = h,
                  .SourceOffset = 2047,
                  .DestinationHandle = 0,
                  .DestinationOffset = XmsConventional(back)},
       .expected = XmsError::InvalidSourceOffset},
      {.what = "unknown destination",
       .record = {.Length = 2,
                  .SourceHandle = 0,
                  .SourceOffset = XmsConventional(data),
                  .DestinationHandle = 9,
                  .DestinationOffset = 0},
       .expected = XmsError::InvalidDestinationHandle},
      {.what = "destination past the block",
       .record = {.Length = 4,
                  .SourceHandle = 0,
                  .SourceOffset = XmsConventional(data),
                  .DestinationHandle = h,
                  .DestinationOffset = 2046},
       .expected = XmsError::InvalidDestinationOffset},
      {.what = "conventional address past the memory",
       .record = {.Length = 48,
                  .SourceHandle = 0,
                  .SourceOffset = XmsConventional({0xFFFF, 0xFFF0}),
                  .DestinationHandle = h,
                  .DestinationOffset = 0},
       .expected = XmsError::InvalidSourceOffset},
  };
  for (const Case& c : cases) {
    View<XmsMove>(move) = c.record;
    EXPECT_EQ(XmsMoveBlock(entry, move).Error, c.expected) << c.what;
  }
}

TEST_F(DriverTest, CallsAreTracedAndFailWhenPlanned) {
  std::vector<PlannedFailure> failures;
  // The second EMS allocation gets the default error, as the list names none; the first XMS move
  // gets 0xA7.
  ASSERT_TRUE(ParseFailures("ems.43:2,xms.0B:1:0xA7", failures));
  PlanFailures(failures);
  StartTrace();
  EXPECT_TRUE(EmsAllocatePages(1).Ok());
  EXPECT_EQ(EmsAllocatePages(1).Error, EmsError::Internal);
  const FarPtr move = GetMem(sizeof(XmsMove));
  // A move of length zero succeeds on its own, as the second call shows, so the first call's
  // InvalidLength comes from the plan.
  View<XmsMove>(move) = XmsMove{0, 0, 0, 0, 0};
  EXPECT_EQ(XmsMoveBlock(XmsDriverEntry(), move).Error, XmsError::InvalidLength);
  EXPECT_TRUE(XmsMoveBlock(XmsDriverEntry(), move).Ok());
  StopTrace();
  std::vector<ServiceCall> calls;
  for (const TraceRecord& record : TraceRecords()) calls.push_back(record.Call);
  // Four entries, since calls failed by the plan are recorded as well.
  const std::vector<ServiceCall> expected = {{Service::Ems, 0x4300},
                                             {Service::Ems, 0x4300},
                                             {Service::Xms, 0x0B00},
                                             {Service::Xms, 0x0B00}};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(FormatTraceRecord(TraceRecords()[1]).substr(0, 8), "ems 4300");
}

class NoDriverTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    // A size of zero leaves the driver out altogether.
    c.EmsKb = 0;
    c.XmsKb = 0;
  }
};

TEST_F(NoDriverTest, NeitherDriverAnswers) {
  const FarPtr vector = GetVector(EmsVector);
  const auto name = MemoryBytesAt(FarPtr{vector.segment, EmsDeviceNameOffset}, 8);
  // The vector can still be read, but the segment it names must not carry the EMS device name.
  EXPECT_NE(std::string(name.begin(), name.end()), "EMMXXXX0");
  EXPECT_FALSE(EmsGetStatus().Ok());
  EXPECT_FALSE(XmsInstalled());
}

}  // namespace
