/*
 * Turns changes of tone into a list of timed records and rings of the terminal bell. SpeakerOn
 * closes the sounding record, opens the next and may ring; SpeakerOff only closes. Both work on
 * the one Speaker state, which StartSpeaker wipes, so tones and bell counts from before a start
 * are gone. StopSpeaker closes the last tone and hands the list to WriteToneWav, which builds the
 * samples from the records alone.
 */
#include "dos/bios/speaker.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "dos/bios/clock.h"
#include "dos/core/pump.h"
#include "dos/core/text.h"

namespace dos {

namespace {

constexpr uint64_t BellSpacing = 250'000;  // microseconds
constexpr size_t MostRecords = size_t(1) << 20;
constexpr uint32_t WavRate = 22050;
constexpr uint64_t LongestSilence = 1'000'000;
constexpr uint8_t WaveHigh = 0xC0, WaveLow = 0x40, WaveSilent = 0x80;

struct SpeakerState {
  std::string WavPath;
  std::vector<ToneRecord> Tones;
  bool Sounding = false;
  uint16_t Hertz = 0;
  // False once the list is full; EndTone then leaves the last record alone, since it belongs to an
  // earlier tone.
  bool SoundingRecorded = false;  // the last record is the sounding tone
  int8_t Heading = 0;             // the sounding tone rises (1), falls (-1) or neither yet
  uint32_t Bells = 0;
  std::optional<uint64_t> LastBell;
};
SpeakerState Speaker;

void EndTone() {
  if (!Speaker.Sounding) return;
  Speaker.Sounding = false;
  if (!Speaker.SoundingRecorded) return;
  ToneRecord& tone = Speaker.Tones.back();
  // At least 1, because a length of 0 marks a tone that still sounds.
  tone.LengthMicroseconds = std::max<uint64_t>(1, ClockMicroseconds() - tone.StartMicroseconds);
}

void RingTerminalBell() {
  const uint64_t now = ClockMicroseconds();
  if (Speaker.LastBell && now - *Speaker.LastBell < BellSpacing) return;
  Speaker.LastBell = now;
  ++Speaker.Bells;
  RingBell();
}

// A sweeping tone rings again where it turns: once for every sweep of a
// siren, which sounds without a pause.
void FollowHeading(uint16_t from, uint16_t to) {
  // The two are never equal here: SpeakerOn returns early when the frequency stays the same.
  const int8_t heading = to > from ? 1 : -1;
  if (Speaker.Heading != 0 && heading != Speaker.Heading) RingTerminalBell();
  Speaker.Heading = heading;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  // Low byte first: 22050 (5622h) in four bytes goes out as 22 56 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Rounds down: a full second gives 22050 samples, 40 microseconds give none.
size_t SamplesFor(uint64_t microseconds) { return size_t(microseconds * WavRate / 1'000'000); }

}  // namespace

void StartSpeaker(const MachineConfig& config) {
  Speaker = SpeakerState{};
  Speaker.WavPath = config.SpeakerWav;
}

void StopSpeaker() {
  EndTone();
  if (!Speaker.WavPath.empty() && !WriteToneWav(Speaker.WavPath, Speaker.Tones))
    std::fprintf(stderr, "DOS_SPEAKER: cannot write %s\n", QuotedText(Speaker.WavPath).c_str());
  Speaker.WavPath.clear();
}

void SpeakerOn(uint16_t hertz) {
  if (hertz == 0) return SpeakerOff();
  if (Speaker.Sounding && Speaker.Hertz == hertz) return;
  const bool starts = !Speaker.Sounding;
  if (starts)
    Speaker.Heading = 0;
  else
    FollowHeading(Speaker.Hertz, hertz);
  EndTone();
  Speaker.Sounding = true;
  Speaker.Hertz = hertz;
  // A run that sounds for hours keeps the first million tones only.
  Speaker.SoundingRecorded = Speaker.Tones.size() < MostRecords;
  if (Speaker.SoundingRecorded) Speaker.Tones.push_back({hertz, ClockMicroseconds(), 0});
  if (starts) RingTerminalBell();
}

void SpeakerOff() { EndTone(); }

std::span<const ToneRecord> RecordedTones() { return Speaker.Tones; }

uint32_t BellsRung() { return Speaker.Bells; }

bool WriteToneWav(const std::string& path, std::span<const ToneRecord> tones) {
  std::vector<uint8_t> samples;
  double phase = 0;
  for (size_t i = 0; i < tones.size(); ++i) {
    const ToneRecord& tone = tones[i];
    if (i > 0) {
      const ToneRecord& before = tones[i - 1];
      const uint64_t end = before.StartMicroseconds + before.LengthMicroseconds;
      // A tone that starts before the previous one ends gets no silence instead of a wrapped, huge
      // difference.
      const uint64_t gap = tone.StartMicroseconds > end ? tone.StartMicroseconds - end : 0;
      samples.insert(samples.end(), SamplesFor(std::min(gap, LongestSilence)), WaveSilent);
    }
    // The part of a wave that one sample covers: 441 Hz gives 0.02, so 50 samples a wave, 25 high
    // and 25 low. The phase runs on from tone to tone.
    const double step = double(tone.Hertz) / WavRate;
    for (size_t n = SamplesFor(tone.LengthMicroseconds); n > 0; --n) {
      samples.push_back(phase < 0.5 ? WaveHigh : WaveLow);
      phase += step;
      phase -= int(phase);
    }
  }
  std::vector<uint8_t> file;
  const auto tag = [&](const char* t) { file.insert(file.end(), t, t + 4); };
  tag("RIFF");
  // The size after this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for the data header, then
  // the samples.
  PutLe(file, uint32_t(36 + samples.size()), 4);
  tag("WAVE");
  tag("fmt ");
  PutLe(file, 16, 4);
  PutLe(file, 1, 2);  // PCM
  PutLe(file, 1, 2);  // mono
  PutLe(file, WavRate, 4);
  PutLe(file, WavRate, 4);  // bytes a second
  PutLe(file, 1, 2);        // block size
  PutLe(file, 8, 2);        // bits a sample
  tag("data");
  PutLe(file, uint32_t(samples.size()), 4);
  file.insert(file.end(), samples.begin(), samples.end());
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // The file is closed even after a short write, and a failure that shows only when the buffer is
  // flushed counts too.
  return std::fclose(out) == 0 && written;
}

}  // namespace dos
