#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/clock.h"
#include "dos/console.h"
#include "dos/cp437.h"
#include "dos/speaker.h"
#include "tests/screen/screen_fixture.h"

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
  for (const ToneRecord& tone : RecordedTones()) hertz.push_back(tone.hertz);
  return hertz;
}

using KeyboardTest = ScreenTest;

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
  EXPECT_EQ(tones[0].hertz, 50);
  EXPECT_GE(tones[0].lengthMicroseconds, MicrosecondsPerTick);
  EXPECT_LE(tones[0].lengthMicroseconds, 3 * MicrosecondsPerTick);
}

// Two seconds before midnight: the tick count restarts at 0 during the wait.
class MidnightTest : public ScreenTest {
 protected:
  void Configure(MachineConfig& c) override { c.time = CivilTime{23, 59, 58}; }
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
  EXPECT_GT(tones.back().lengthMicroseconds, 0u) << "the sound was not stopped";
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

  const auto notice = "BILDSCHIRM-SCHONER"_cp437;
  const std::string text(reinterpret_cast<const char*>(notice.bytes), notice.size);
  unsigned found = 0;
  for (unsigned y = 0; y < ScreenRows; ++y) {
    std::string row;
    for (unsigned x = 0; x < ScreenColumns; ++x) row.push_back(char(CharAt(x, y)));
    const size_t at = row.find(text);
    if (at != std::string::npos) {
      ++found;
      EXPECT_LE(at, 59u);
      EXPECT_LE(y, 21u);
      row.replace(at, text.size(), text.size(), ' ');
    }
    EXPECT_EQ(row, std::string(ScreenColumns, ' ')) << "row " << y;
    for (unsigned x = 0; x < ScreenColumns; ++x) ASSERT_EQ(AttrAt(x, y), 0x00);
  }
  EXPECT_EQ(found, 1u);
}

}  // namespace
