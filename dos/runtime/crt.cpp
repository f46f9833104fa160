/*
 * Gives programs a console on top of the video, keyboard, speaker and clock modules. The text
 * attribute, a scan code still owed and the random seed share one record in the program's data
 * segment, so StartCrt has to place it before the calls that use them.
 */
#include "dos/runtime/crt.h"

#include "dos/bios/clock.h"
#include "dos/bios/keyboard.h"
#include "dos/bios/speaker.h"
#include "dos/bios/video.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"
#include "dos/runtime/global.h"

namespace dos {

namespace {

struct CrtRecord {
  uint8_t TextAttr;
  uint8_t PendingScan;  // ReadKey owes this scan code
  DWord RandSeed;
};
static_assert(sizeof(CrtRecord) == 6);

Global<CrtRecord> Crt;

constexpr uint32_t RandomMultiplier = 134775813;

}  // namespace

void StartCrt() {
  PlaceGlobal(Crt);
  const CursorPlace cursor = CursorOfPage0();
  // The attribute is the byte after the character in a cell; the remainders keep the address on
  // the text screen whatever the cursor holds.
  Crt->TextAttr = PeekByte(CellAddress(cursor.Column % TextColumns, cursor.Row % TextRows) + 1);
  Crt->PendingScan = 0;
  Crt->RandSeed = 0;
}

uint8_t& TextAttr() { return Crt->TextAttr; }

void CrtWrite(std::span<const uint8_t> text) {
  for (const uint8_t c : text) TeletypeCharacter(c, Crt->TextAttr);
}

void CrtWriteLn(std::span<const uint8_t> text) {
  CrtWrite(text);
  constexpr uint8_t lineEnd[] = {'\r', '\n'};
  CrtWrite(lineEnd);
}

void ClrScr() { ClearTextScreen(Crt->TextAttr); }

uint8_t ReadKey() { return ReadKeyByte(Crt->PendingScan); }

bool KeyPressed() { return Crt->PendingScan != 0 || BiosKeyWaiting(); }

void Delay(uint16_t milliseconds) { WaitMicroseconds(uint64_t(milliseconds) * 1000); }

void Sound(uint16_t hertz) { SpeakerOn(hertz); }

void NoSound() { SpeakerOff(); }

void Randomize() {
  UpdateTickCount();
  Crt->RandSeed = PeekDWord({BiosDataSegment, Bda::TickCount}) ^ uint32_t(ClockMicroseconds());
}

uint16_t Random(uint16_t range) {
  Crt->RandSeed = uint32_t(Crt->RandSeed) * RandomMultiplier + 1;
  // The high 32 bits of seed times range lie below range: seed 0x80000000 with range 10 gives 5.
  // Range 0 gives 0, though the seed still moves on.
  return uint16_t((uint64_t(uint32_t(Crt->RandSeed)) * range) >> 32);
}

}  // namespace dos
