#include "dos/bios/keyboard.h"

#include "dos/bios/clock.h"
#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/runtime/crt.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t SirenLowHertz = 500;
constexpr uint16_t SirenHighHertz = 1200;
constexpr uint16_t SirenStepMilliseconds = 1;

constexpr auto SaverNotice = "BILDSCHIRM-SCHONER"_cp437;
// The notice starts in columns 0-59 and rows 0-21.
constexpr uint16_t SaverColumns = 60;
constexpr uint16_t SaverRows = 22;
constexpr uint8_t SaverPolls = 20;
constexpr uint8_t Black = 0x00, DarkGrey = 0x08, LightGrey = 0x07;

uint32_t TickCount() {
  PollHardware();
  return PeekDWord({BiosDataSegment, Bda::TickCount});
}

// A count lower than before has passed midnight: the ticks up to midnight
// and those since then have passed.
uint32_t TicksBetween(uint32_t earlier, uint32_t later) {
  if (later >= earlier) return later - earlier;
  return (earlier < TicksPerDay ? TicksPerDay - earlier : 0) + later;
}

void SirenSweep(uint16_t from, uint16_t to) {
  const int step = from < to ? 1 : -1;
  for (int hertz = from;; hertz += step) {
    Delay(SirenStepMilliseconds);
    Sound(uint16_t(hertz));
    if (hertz == to) break;
  }
}

void ShowSaverNotice() {
  const uint8_t x = uint8_t(Random(SaverColumns));
  const uint8_t y = uint8_t(Random(SaverRows));
  const uint8_t lastColumn = uint8_t(x + SaverNotice.size - 1);
  WriteAt(x, y, DarkGrey, SaverNotice);
  WaitTicks(2);
  ColorArea(x, y, lastColumn, y, LightGrey);
  WaitTicks(8);
  ColorArea(x, y, lastColumn, y, DarkGrey);
  WaitTicks(2);
  // The characters stay in screen memory, invisible.
  ColorArea(x, y, lastColumn, y, Black);
}

}  // namespace

bool KeyWaiting() {
  PollForKey();
  return PeekBiosWord(Bda::KeyboardHead) != PeekBiosWord(Bda::KeyboardTail);
}

void FlushKeys() {
  PollHardware();
  PokeBiosWord(Bda::KeyboardTail, PeekBiosWord(Bda::KeyboardHead));
}

void WaitKey() {
  FlushKeys();
  BiosWaitKey();
}

void WaitTicks(uint16_t ticks) {
  // Not even a look at the clock: a poll may give the processor away.
  if (ticks == 0) return;
  uint32_t last = TickCount();
  uint32_t passed = 0;
  while (passed < ticks) {
    const uint32_t now = TickCount();
    passed += TicksBetween(last, now);
    last = now;
  }
}

void Tone(uint16_t hertz, uint16_t ticks) {
  NoSound();
  Sound(hertz);
  WaitTicks(ticks);
  NoSound();
}

void AlarmUntilKey() {
  FlushKeys();
  // A key is noticed only after a whole cycle up and down.
  do {
    SirenSweep(SirenLowHertz, SirenHighHertz);
    SirenSweep(SirenHighHertz, SirenLowHertz);
  } while (!KeyWaiting());
  NoSound();
  FlushKeys();
}

void ScreenSaver() {
  Randomize();
  FillArea(0, 0, TextColumns - 1, TextRows - 1, Black, ' ');
  do {
    ShowSaverNotice();
    for (uint8_t i = 0; i < SaverPolls && !KeyWaiting(); ++i) WaitTicks(1);
  } while (!KeyWaiting());
}
