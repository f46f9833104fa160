#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/bios/clock.h"
#include "dos/bios/speaker.h"
#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/printers.h"

using namespace dos;

namespace {

uint32_t Ticks() {
  PollHardware();
  return PeekDWord({BiosDataSegment, Bda::TickCount});
}

uint16_t RingHead() { return PeekBiosWord(Bda::KeyboardHead); }
uint16_t RingTail() { return PeekBiosWord(Bda::KeyboardTail); }

// The speaker records a change of frequency, so a sweep that turns back
// records its turning point once.
std::vector<uint16_t> SirenCycles(unsigned cycles) {
  std::vector<uint16_t> hertz;
  const auto sound = [&](uint16_t f) {
    if (hertz.empty() || hertz.back() != f) hertz.push_back(f);
  };
  for (unsigned i = 0; i < cycles; ++i) {
    for (uint16_t f = 500; f <= 1200; ++f) sound(f);
    for (uint16_t f = 1200; f >= 500; --f) sound(f);
  }
  return hertz;
}

std::vector<uint16_t> ToneFrequencies() {
  std::vector<uint16_t> hertz;
  for (const ToneRecord& tone : RecordedTones()) hertz.push_back(tone.Hertz);
  return hertz;
}

struct NoticePlace {
  unsigned x, y;
};

class KeyboardTest : public ScreenTest {
 protected:
  // Where the notice of the screen saver stands, row by row.
  static std::vector<NoticePlace> FindNotices() {
    const auto notice = "BILDSCHIRM-SCHONER"_cp437;
    const std::string text(reinterpret_cast<const char*>(notice.bytes), notice.size);
    std::vector<NoticePlace> places;
    for (unsigned y = 0; y < TextRows; ++y) {
      std::string row;
      for (unsigned x = 0; x < TextColumns; ++x) row.push_back(char(CharAt(x, y)));
      for (size_t at = row.find(text); at != std::string::npos; at = row.find(text, at + 1))
        places.push_back({unsigned(at), y});
    }
    return places;
  }
};

TEST_F(KeyboardTest, KeyWaitingLooksWithoutTakingAndFlushKeysEmptiesTheRing) {
  EXPECT_FALSE(KeyWaiting());
  ASSERT_TRUE(TypeAhead("ab{F1}"));
  const uint16_t head = RingHead();
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(RingHead(), head);
  FlushKeys();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(RingTail(), RingHead());
  EXPECT_EQ(RingHead(), head);
}

TEST_F(KeyboardTest, WaitKeyIgnoresKeysTypedBeforeAndTakesTheNext) {
  ASSERT_TRUE(TypeAhead("xyz"));
  ASSERT_TRUE(PushKeys("{WAIT 3}q"));
  WaitKey();
  // Nothing is left: the earlier keys were discarded, the new one taken.
  EXPECT_FALSE(KeyWaiting());
  ASSERT_TRUE(PushKeys("r"));
  EXPECT_EQ(ReadKey(), 'r');
}

TEST_F(KeyboardTest, ReadKeyHookStartsAsTheConsoleReadKey) {
  ASSERT_TRUE(TypeAhead("a{LEFT}"));
  EXPECT_EQ(Screen->ReadKeyHook(), 'a');
  EXPECT_EQ(Screen->ReadKeyHook(), 0);
  EXPECT_EQ(Screen->ReadKeyHook(), 75);
}

TEST_F(KeyboardTest, WaitTicksLetsThatManyTicksPass) {
  const uint64_t start = ClockMicroseconds();
  WaitTicks(0);
  EXPECT_LT(ClockMicroseconds() - start, MicrosecondsPerTick);

  const uint32_t before = Ticks();
  WaitTicks(18);
  const uint32_t after = Ticks();
  EXPECT_GE(after - before, 18u);
  EXPECT_LE(after - before, 19u);
}

TEST_F(KeyboardTest, ToneSoundsForItsTicksAndStops) {
  Tone(50, 2);
  const auto tones = RecordedTones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].Hertz, 50);
  EXPECT_GE(tones[0].LengthMicroseconds, MicrosecondsPerTick);
  EXPECT_LE(tones[0].LengthMicroseconds, 3 * MicrosecondsPerTick);
}

// Two seconds before midnight: the tick count restarts at 0 during the wait.
class MidnightTest : public ScreenTest {
 protected:
  void Configure(MachineConfig& c) override { c.Time = CivilTime{23, 59, 58}; }
};

TEST_F(MidnightTest, AWaitAcrossMidnightEnds) {
  const uint32_t before = Ticks();
  ASSERT_GT(before, TicksPerDay - 40);
  WaitTicks(60);
  const uint32_t after = Ticks();
  ASSERT_LT(after, before) << "the count did not pass midnight";
  const uint32_t passed = TicksPerDay - before + after;
  EXPECT_GE(passed, 60u);
  EXPECT_LE(passed, 62u);
}

TEST_F(KeyboardTest, SirenEndsOnlyAfterAFullCycleAndSwallowsTheKey) {
  // The key comes during the first sweep up (it takes about 13 ticks).
  ASSERT_TRUE(PushKeys("{WAIT 4}k"));
  AlarmUntilKey();
  EXPECT_EQ(ToneFrequencies(), SirenCycles(1));
  const auto tones = RecordedTones();
  ASSERT_FALSE(tones.empty());
  EXPECT_GT(tones.back().LengthMicroseconds, 0u) << "the sound was not stopped";
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, SirenGoesOnUntilAKeyCame) {
  // About three cycles pass before the key.
  ASSERT_TRUE(PushKeys("{WAIT 60}k"));
  AlarmUntilKey();
  const auto hertz = ToneFrequencies();
  const auto peaks = unsigned(std::count(hertz.begin(), hertz.end(), 1200));
  EXPECT_GE(peaks, 3u);
  EXPECT_EQ(hertz, SirenCycles(peaks));
  EXPECT_FALSE(KeyWaiting());
}

// Nobody types and no script keys are left; the key timeout is 2 seconds.
class UnattendedTest : public KeyboardTest {
 protected:
  void Configure(MachineConfig& machine) override { machine.KeyTimeoutSeconds = 2; }
};

TEST_F(UnattendedTest, SirenEndsAfterTheKeyTimeoutWithTheEscapeSwallowed) {
  AlarmUntilKey();
  // A look after each cycle of about 1.4 seconds: the first look begins
  // the run, the third is more than 2 seconds later.
  EXPECT_EQ(ToneFrequencies(), SirenCycles(3));
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(UnattendedTest, LooksThatRedrawTheScreenBetweenThemAreNeverAnswered) {
  // A countdown of ten seconds, longer than the timeout, that changes the
  // screen before each look.
  for (uint8_t second = 0; second < 10; ++second) {
    WaitTicks(18);
    PutCell(second, 0, '*', 0x07);
    EXPECT_FALSE(KeyWaiting()) << "after second " << int(second);
  }
}

TEST_F(KeyboardTest, ScreenSaverShowsItsNoticeOnceWhenAKeyIsWaiting) {
  FillPattern();
  ASSERT_TRUE(TypeAhead("s"));
  const uint32_t before = Ticks();
  ScreenSaver();
  const uint32_t passed = Ticks() - before;
  // 2 + 8 + 2 ticks for one showing; a second one would take as long again.
  EXPECT_GE(passed, 12u);
  EXPECT_LT(passed, 24u);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKey(), 's');

  const auto places = FindNotices();
  ASSERT_EQ(places.size(), 1u);
  const NoticePlace notice = places[0];
  for (unsigned y = 0; y < TextRows; ++y)
    for (unsigned x = 0; x < TextColumns; ++x) {
      const bool inNotice = y == notice.y && x >= notice.x && x < notice.x + 18;
      if (!inNotice) {
        ASSERT_EQ(CharAt(x, y), ' ') << x << "," << y;
      }
      ASSERT_EQ(AttrAt(x, y), 0x00) << x << "," << y;
    }
}

// The notice must fit: columns 0-59 and rows 0-21, each end reachable.
class SaverPlaces : public KeyboardTest, public ::testing::WithParamInterface<CivilTime> {
 protected:
  void Configure(MachineConfig& c) override { c.Time = GetParam(); }
};

TEST_P(SaverPlaces, StayInsideTheRangeAndReachBothEnds) {
  // The key stays waiting, so each call shows the notice once, newly seeded.
  ASSERT_TRUE(TypeAhead("s"));
  unsigned lowX = TextColumns, highX = 0, lowY = TextRows, highY = 0;
  for (int showing = 0; showing < 400; ++showing) {
    ScreenSaver();
    const auto places = FindNotices();
    ASSERT_EQ(places.size(), 1u) << "showing " << showing;
    const NoticePlace p = places[0];
    ASSERT_LE(p.x, 59u) << "showing " << showing;
    ASSERT_LE(p.y, 21u) << "showing " << showing;
    lowX = std::min(lowX, p.x);
    highX = std::max(highX, p.x);
    lowY = std::min(lowY, p.y);
    highY = std::max(highY, p.y);
  }
  EXPECT_EQ(lowX, 0u);
  EXPECT_EQ(highX, 59u);
  EXPECT_EQ(lowY, 0u);
  EXPECT_EQ(highY, 21u);
}

INSTANTIATE_TEST_SUITE_P(StartTimes, SaverPlaces,
                         ::testing::Values(CivilTime{0, 0, 0}, CivilTime{7, 30, 15},
                                           CivilTime{12, 0, 0}, CivilTime{23, 58, 40}),
                         [](const auto& info) {
                           const CivilTime t = info.param;
                           return "At" + std::to_string(t.Hour) + "h" + std::to_string(t.Minute) +
                                  "m" + std::to_string(t.Second) + "s";
                         });

}  // namespace
