/*
 * Plays tones through Sound, NoSound and Delay on a running machine and checks what comes of them:
 * the recorded tone list, the number of bells and the WAV file. SpeakerTest starts the CRT once
 * the base fixture is up, because the tests call its routines directly. The file tests read the
 * bytes back through WavFile, which picks header fields and 8-bit samples out by offset.
 */
#include "dos/bios/speaker.h"

#include <gtest/gtest.h>

#include "dos/bios/clock.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

class SpeakerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    StartCrt();
  }
};

TEST_F(SpeakerTest, TonesAreRecordedWithFrequencyAndLength) {
  const uint64_t start = ClockMicroseconds();
  Sound(440);
  Delay(100);
  Sound(440);  // the same tone goes on
  Delay(50);
  Sound(880);
  Delay(20);
  NoSound();
  Delay(30);
  Sound(0);  // no tone at all
  const auto tones = RecordedTones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].Hertz, 440);
  EXPECT_EQ(tones[0].StartMicroseconds, start);
  // The repeated Sound(440) extends the open record instead of starting another, so 100 ms and 50
  // ms add up to 150,000 microseconds.
  EXPECT_EQ(tones[0].LengthMicroseconds, 150'000u);
  EXPECT_EQ(tones[1].Hertz, 880);
  EXPECT_EQ(tones[1].LengthMicroseconds, 20'000u);
}

TEST_F(SpeakerTest, TheBellRingsAtToneStartsAtMostFourTimesASecond) {
  Sound(500);
  Sound(600);  // a change of frequency is no new start
  EXPECT_EQ(BellsRung(), 1u);
  // Five pauses of 20 ms come to 100 ms, so these tone starts still fall within a quarter second
  // of the first bell and stay silent.
  for (int i = 0; i < 5; ++i) {
    NoSound();
    Delay(20);
    Sound(700);
  }
  EXPECT_EQ(BellsRung(), 1u);
  NoSound();
  Delay(250);
  Sound(700);
  EXPECT_EQ(BellsRung(), 2u);
}

TEST_F(SpeakerTest, ASweepingToneRingsAgainWhereItTurns) {
  // Three sweeps of 300 ms without a pause, as a siren sounds.
  for (const auto& [from, to] : {std::pair{500, 800}, {800, 500}, {500, 800}}) {
    // Each sweep leaves out its end value, which the next one sounds first. The pitch thus turns
    // at 800 and at 500, 300 ms apart and so outside the bell's limit: one ring for the start and
    // two for the turns.
    for (int hertz = from; hertz != to; hertz += from < to ? 1 : -1) {
      Delay(1);
      Sound(uint16_t(hertz));
    }
  }
  EXPECT_EQ(BellsRung(), 3u);
}

struct WavFile {
  std::string bytes;
  uint32_t Le(size_t at, int n) const {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
  }
  size_t Samples() const { return Le(40, 4); }
  uint8_t Sample(size_t i) const { return uint8_t(bytes[44 + i]); }
  // Changes from the high to the low half of the wave in [from, to).
  int Falls(size_t from, size_t to) const {
    int n = 0;
    // A square wave falls once per period, so the count is frequency times seconds. Silence at
    // 0x80 counts on neither side.
    for (size_t i = from + 1; i < to; ++i) n += Sample(i - 1) > 0x80 && Sample(i) < 0x80;
    return n;
  }
};

WavFile ReadWav(const std::filesystem::path& path) { return {ReadWholeFile(path)}; }

TEST_F(SpeakerTest, TheWavFileHoldsSquareWavesAndShortenedSilence) {
  const std::vector<ToneRecord> tones = {
      {1000, 0, 500'000},            // half a second of 1 kHz
      {200, 10'500'000, 1'000'000},  // after ten seconds of silence
  };
  const auto path = root.Path() / "tones.wav";
  ASSERT_TRUE(WriteToneWav(path.string(), tones));
  const WavFile wav = ReadWav(path);
  ASSERT_GE(wav.bytes.size(), 44u);
  EXPECT_EQ(wav.bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(wav.Le(22, 2), 1u);      // mono
  EXPECT_EQ(wav.Le(24, 4), 22050u);  // samples a second
  EXPECT_EQ(wav.Le(34, 2), 8u);
  EXPECT_EQ(wav.Le(4, 4), wav.bytes.size() - 8);
  // Half a second is 11025 samples at 22050 a second; the ten silent seconds shrink to one.
  const size_t first = 11025, silence = 22050, second = 22050;
  ASSERT_EQ(wav.Samples(), first + silence + second);
  ASSERT_EQ(wav.bytes.size(), 44 + wav.Samples());
  EXPECT_NEAR(wav.Falls(0, first), 500, 2);
  for (size_t i = first; i < first + silence; ++i) ASSERT_EQ(wav.Sample(i), 0x80) << i;
  EXPECT_NEAR(wav.Falls(first + silence, wav.Samples()), 200, 2);
  EXPECT_FALSE(WriteToneWav((root.Path() / "missing" / "x.wav").string(), tones));
}

class SpeakerFileTest : public SpeakerTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.SpeakerWav = (root.Path() / "SPEAKER.WAV").string();
  }
};

TEST_F(SpeakerFileTest, TheMachineWritesTheRecordingWhenItStops) {
  Sound(300);
  Delay(200);  // still sounding when the machine stops
  ShutdownMachine();
  const WavFile wav = ReadWav(root.Path() / "SPEAKER.WAV");
  ASSERT_GE(wav.bytes.size(), 44u);
  // 200 ms at 22050 samples a second gives 4410, and 300 Hz falls 60 times in it.
  EXPECT_EQ(wav.Samples(), 4410u);
  EXPECT_NEAR(wav.Falls(0, wav.Samples()), 60, 2);
}

}  // namespace
