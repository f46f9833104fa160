// The PC speaker: a tone on or off at a frequency. Tones are recorded (for
// tests and for DOS_SPEAKER, a WAV file written when the console stops);
// the terminal rings its bell when a tone starts and where a sounding tone
// turns from rising to falling or back (each sweep of a siren), at most
// four times a second.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "dos/core/config.h"

namespace dos {

struct ToneRecord {
  uint16_t Hertz;
  uint64_t StartMicroseconds;   // machine clock
  uint64_t LengthMicroseconds;  // 0 while the tone sounds
};

void StartSpeaker(const MachineConfig& config);
// Ends a sounding tone and writes the WAV file when one was asked for.
void StopSpeaker();

// A frequency of 0 stops the sound.
void SpeakerOn(uint16_t hertz);
void SpeakerOff();

std::span<const ToneRecord> RecordedTones();
uint32_t BellsRung();

// 8-bit mono square waves at 22050 Hz; silence between tones is kept up to
// one second. False when the file cannot be written.
bool WriteToneWav(const std::string& path, std::span<const ToneRecord> tones);

}  // namespace dos
