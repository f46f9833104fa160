/*
 * Checks the BIOS tick count, the midnight flag and the date under the virtual and the real clock.
 * Each fixture picks its clock, date or time in Configure, and the tests then move time on with
 * PollHardware or Delay. The virtual clock is held to exact or nearly exact counts, while the real
 * one is compared with bounds taken from the host.
 */
#include "dos/bios/clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "dos/console/console.h"
#include "dos/core/memory.h"
#include "dos/runtime/crt.h"
#include "tests/support/fixture.h"
#include "tests/support/printers.h"

using namespace dos;

namespace {

uint32_t Ticks() { return PeekDWord({BiosDataSegment, Bda::TickCount}); }

// Ticks after midnight of a time of day, as the timer counts them.
uint32_t TicksAt(uint32_t seconds) { return uint32_t(uint64_t(seconds) * 1193182 / 65536); }

struct StartCase {
  // GoogleTest makes this part of the test's name, so it has to be unique and free of spaces.
  const char* name;
  ClockKind clock;
  std::optional<CivilTime> time;
  uint32_t expectedTicks;
};

// GoogleTest finds this by its argument type and prints the name instead of the raw bytes of the
// case.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ClockStartTest : public MachineTest, public ::testing::WithParamInterface<StartCase> {
 protected:
  void Configure(MachineConfig& c) override {
    c.Clock = GetParam().clock;
    c.Time = GetParam().time;
  }
};

TEST_P(ClockStartTest, TheTickCountStartsAtTheTimeOfDay) {
  // The real clock may have moved on by a tick since the start.
  EXPECT_GE(Ticks(), GetParam().expectedTicks);
  EXPECT_LE(Ticks(), GetParam().expectedTicks + 1);
  // No case sets a date, so this one comes from the defaults.
  EXPECT_EQ(CurrentDate(), (CivilDate{1995, 6, 15}));
}

// Ten o'clock is 36000 seconds, or 655434 ticks. VirtualAtNoon gives no time and expects the
// virtual clock to start at twelve.
const StartCase StartCases[] = {
    {"VirtualAtTen", ClockKind::Virtual, CivilTime{10, 0, 0}, TicksAt(36000)},
    {"VirtualAtNoon", ClockKind::Virtual, std::nullopt, TicksAt(43200)},
    {"RealAtFiveToSix", ClockKind::Real, CivilTime{17, 55, 30}, TicksAt(17 * 3600 + 55 * 60 + 30)},
    {"VirtualAtMidnight", ClockKind::Virtual, CivilTime{0, 0, 0}, 0},
};
INSTANTIATE_TEST_SUITE_P(Times, ClockStartTest, ::testing::ValuesIn(StartCases),
                         [](const auto& info) { return std::string(info.param.name); });

using VirtualClockTest = MachineTest;

TEST_F(VirtualClockTest, MovesOnlyWhenTheProgramWaits) {
  const uint32_t start = Ticks();
  // Reading the count must not advance a virtual clock, however often it is done.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Ticks(), start);
  PollHardware();
  EXPECT_EQ(Ticks(), start) << "the tick that passed while the poll yielded shows at the next";
  PollHardware();
  EXPECT_EQ(Ticks(), start + 1);
  StartCrt();
  Delay(1000);
  const uint32_t afterDelay = Ticks();
  // A second is about 18.2 ticks, so it crosses 18 or 19 tick boundaries. The extra 1 is the tick
  // already seen after the second poll.
  EXPECT_GE(afterDelay - start, 1u + 18u);
  EXPECT_LE(afterDelay - start, 1u + 19u);
  Delay(0);
  EXPECT_EQ(Ticks(), afterDelay);
}

// One millisecond is far less than a tick of about 55. If each delay were rounded up to a tick,
// the loop would take some 55 seconds, so the sum is compared in microseconds.
TEST_F(VirtualClockTest, AThousandOneMillisecondDelaysTakeASecond) {
  StartCrt();
  const uint64_t start = ClockMicroseconds();
  for (int i = 0; i < 1000; ++i) Delay(1);
  EXPECT_EQ(ClockMicroseconds() - start, 1'000'000u);
}

struct MidnightCase {
  const char* name;
  CivilDate date;
  CivilDate next;
};

void PrintTo(const MidnightCase& c, std::ostream* out) { *out << c.name; }

class MidnightTest : public MachineTest, public ::testing::WithParamInterface<MidnightCase> {
 protected:
  void Configure(MachineConfig& c) override {
    c.Date = GetParam().date;
    // Two seconds before midnight is about 36 ticks, so the wrap comes after a short run of polls.
    c.Time = CivilTime{23, 59, 58};
  }
};

TEST_P(MidnightTest, TheCountWrapsAndTheDateMovesOn) {
  EXPECT_EQ(PeekBios(Bda::MidnightFlag), 0);
  uint32_t last = Ticks();
  int polls = 0;
  // The loop ends when the count falls below its previous value. The limit of 1000 polls turns a
  // count that never wraps into a failure instead of a hang.
  while (Ticks() >= last && polls < 1000) {
    last = Ticks();
    EXPECT_LT(last, TicksPerDay);
    PollHardware();
    ++polls;
  }
  EXPECT_LE(Ticks(), 1u);
  EXPECT_EQ(PeekBios(Bda::MidnightFlag), 1);
  EXPECT_EQ(CurrentDate(), GetParam().next);
}

const MidnightCase MidnightCases[] = {
    {"Day", {1995, 6, 15}, {1995, 6, 16}},
    {"Month", {1995, 6, 30}, {1995, 7, 1}},
    {"LeapDay", {1996, 2, 28}, {1996, 2, 29}},
    {"Year", {1999, 12, 31}, {2000, 1, 1}},
};
INSTANTIATE_TEST_SUITE_P(Dates, MidnightTest, ::testing::ValuesIn(MidnightCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RealClockTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override { c.Clock = ClockKind::Real; }
};

TEST_F(RealClockTest, TicksFollowTheHostClock) {
  // Two ticks take about 28 idle polls; a clock that stands still fails
  // here instead of hanging the test.
  const uint32_t start = Ticks();
  for (int poll = 0; poll < 5000 && Ticks() - start < 2; ++poll) PollHardware();
  EXPECT_GE(Ticks() - start, 2u);
  EXPECT_FALSE(ClockIsVirtual());
}

// Whole seconds of the host's local time of day, as ticks.
uint32_t HostTicksAtSecond(int extraSeconds) {
  const std::time_t now = std::time(nullptr) + extraSeconds;
  std::tm local{};
  localtime_r(&now, &local);
  // The 64-bit type matters for the product below: late in the day seconds times 1,193,182 is far
  // beyond 32 bits.
  const uint64_t seconds =
      uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
  return uint32_t(seconds * 1'193'182 / 65'536);
}

TEST_F(RealClockTest, TheTimeOfDayIsTheHostsLocalTime) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The bounds are the starts of the current and the next second. At half a second past ten they
    // are 655434 and 655452 ticks, and the count must lie between. The upper bound is read after
    // the update, so a second that passes meanwhile only raises it.
    const uint32_t earliest = HostTicksAtSecond(0);
    UpdateTickCount();
    const uint32_t ticks = Ticks();
    const uint32_t latest = HostTicksAtSecond(1);
    // Past midnight the upper bound restarts near 0 and cannot be compared with the lower one, so
    // the attempt is repeated.
    if (latest < earliest) continue;  // midnight came between
    EXPECT_GE(ticks, earliest);
    EXPECT_LE(ticks, latest);
    return;
  }
  FAIL() << "midnight three times in a row";
}

}  // namespace
