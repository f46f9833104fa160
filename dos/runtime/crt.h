// Run-time console of the programs: text output at the cursor straight into
// video memory in the text attribute, keys with the 0-then-scan-code
// convention, delays, sound and a clock-seeded random source.
#pragma once

#include <cstdint>
#include <span>

namespace dos {

// Starts the run-time console for the loaded program (its record in the
// data segment; the text attribute starts as the attribute under the cursor).
void StartCrt();

// The attribute console output uses; the screen library's current colour.
uint8_t& TextAttr();

// Output at the cursor with line wrap and scrolling; CR, LF, BS, BEL act.
void CrtWrite(std::span<const uint8_t> text);
void CrtWriteLn(std::span<const uint8_t> text = {});
void ClrScr();

// Reads a key: its character, or 0 and then its scan code on the next call.
uint8_t ReadKey();
bool KeyPressed();

void Delay(uint16_t milliseconds);
void Sound(uint16_t hertz);
void NoSound();

void Randomize();
uint16_t Random(uint16_t range);  // 0 .. range - 1

}  // namespace dos

// What the programs use of this header.
using dos::ClrScr;
using dos::CrtWrite;
using dos::CrtWriteLn;
using dos::Delay;
using dos::NoSound;
using dos::Random;
using dos::Randomize;
using dos::ReadKey;
using dos::Sound;
using dos::StartCrt;
using dos::TextAttr;
