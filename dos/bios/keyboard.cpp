/*
 * Keeps a ring of key codes in the BIOS data area and serves the keyboard interrupt from it. A
 * code holds the scan code in its high byte and the character in its low byte. StoreKey writes at
 * the tail and TakeKey reads at the head; equal pointers mean empty, so one slot stays free.
 * BiosWaitKey, BiosKeyWaiting and ReadKeyByte go through the interrupt instead of the ring, so
 * StartKeyboard must have set the vector.
 */
#include "dos/bios/keyboard.h"

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"

namespace dos {

namespace {

constexpr uint16_t RingStart = Bda::KeyboardRing;
constexpr uint16_t RingEnd = Bda::KeyboardRingEnd;
constexpr uint16_t ShiftFlags = 0x17;

// Scan codes of the keys of a US keyboard, a row of characters at a time,
// unshifted and shifted; the German letters sit where a German keyboard has them.
struct KeyRow {
  std::string_view Characters;
  // The scan code of the row's first character; the others count up from it, so e, third in the
  // row from 0x10, has 0x12.
  uint8_t FirstScan;
};
constexpr KeyRow KeyRows[] = {
    {"1234567890-=", 0x02}, {"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E},  {"\\zxcvbnm,./", 0x2B},
    {"!@#$%^&*()_+", 0x02}, {"QWERTYUIOP{}", 0x10}, {"ASDFGHJKL:\"~", 0x1E}, {"|ZXCVBNM<>?", 0x2B},
};
struct CharacterScan {
  uint8_t Character, Scan;
};
constexpr CharacterScan GermanKeys[] = {
    {0x81, 0x1A}, {0x9A, 0x1A},  // ü Ü
    {0x94, 0x27}, {0x99, 0x27},  // ö Ö
    {0x84, 0x28}, {0x8E, 0x28},  // ä Ä
    {0xE1, 0x0C},                // ß
};
constexpr uint8_t SpaceScan = 0x39;

// The pointers lie in memory that programs can write. Each must sit on a whole word inside the
// buffer, and the buffer needs two words at least, since one always stays free.
bool RingIntact() {
  const uint16_t start = PeekBiosWord(Bda::KeyboardBufferStart);
  const uint16_t end = PeekBiosWord(Bda::KeyboardBufferEnd);
  const uint16_t head = PeekBiosWord(Bda::KeyboardHead);
  const uint16_t tail = PeekBiosWord(Bda::KeyboardTail);
  const auto inside = [&](uint16_t p) { return p >= start && p < end && (p - start) % 2 == 0; };
  return start < end && (end - start) % 2 == 0 && end - start >= 4 && inside(head) && inside(tail);
}

// A ring whose pointers a program damaged starts again empty.
void ResetRing() {
  PokeBiosWord(Bda::KeyboardBufferStart, RingStart);
  PokeBiosWord(Bda::KeyboardBufferEnd, RingEnd);
  PokeBiosWord(Bda::KeyboardHead, RingStart);
  PokeBiosWord(Bda::KeyboardTail, RingStart);
}

uint16_t NextInRing(uint16_t pointer) {
  const uint16_t next = uint16_t(pointer + 2);
  return next == PeekBiosWord(Bda::KeyboardBufferEnd) ? PeekBiosWord(Bda::KeyboardBufferStart)
                                                      : next;
}

// Leaves the key in the ring, and code untouched when there is none. Repairing a damaged ring
// loses the keys in it.
bool PeekKey(uint16_t& code) {
  if (!RingIntact()) ResetRing();
  const uint16_t head = PeekBiosWord(Bda::KeyboardHead);
  if (head == PeekBiosWord(Bda::KeyboardTail)) return false;
  code = PeekBiosWord(head);
  return true;
}

void KeyboardServiceRoutine(Regs& regs) {
  uint16_t code = 0;
  switch (KeyboardService(regs.ah())) {
    // The extended services answer just as the plain ones do. The ring is asked again after each
    // wait, so a wait that ends without a key only leads to another.
    case KeyboardService::WaitKey:
    case KeyboardService::WaitExtendedKey:
      while (!TakeKey(code)) WaitForKey();
      regs.ax = code;
      break;
    case KeyboardService::PeekKey:
    case KeyboardService::PeekExtendedKey:
      // Polling first lets a key that has just arrived count. The zero flag means no key, and ax
      // then keeps its value.
      PollForKey();
      regs.zero = !PeekKey(code);
      if (!regs.zero) regs.ax = code;
      break;
    case KeyboardService::ShiftState:
    case KeyboardService::ExtendedShiftState: regs.set_al(PeekBios(ShiftFlags)); break;
    case KeyboardService::StoreKey: regs.set_al(StoreKey(regs.cx) ? 0 : 1); break;
  }
}

}  // namespace

// Builds the code a key press would leave: a gives 0x1E61 and A 0x1E41, the same key with another
// character. Control characters have no entry and give nullopt.
std::optional<uint16_t> KeyForCharacter(uint8_t character) {
  if (character == ' ') return uint16_t(SpaceScan << 8 | ' ');
  for (const KeyRow& row : KeyRows) {
    const size_t i = row.Characters.find(char(character));
    if (i != std::string_view::npos) return uint16_t((row.FirstScan + i) << 8 | character);
  }
  for (const CharacterScan& key : GermanKeys)
    if (key.Character == character) return uint16_t(key.Scan << 8 | character);
  // Other characters of the code page come without a scan code, as typed
  // with Alt and the number pad.
  if (character >= 0x80) return uint16_t(character);
  return std::nullopt;
}

void StartKeyboard() {
  ResetRing();
  PokeBios(ShiftFlags, 0);
  SetVector(KeyboardVector, HostEntry(KeyboardServiceRoutine));
}

bool StoreKey(uint16_t code) {
  if (!RingIntact()) ResetRing();
  const uint16_t tail = PeekBiosWord(Bda::KeyboardTail);
  const uint16_t next = NextInRing(tail);
  // Moving the tail onto the head would make a full ring look empty, so the key is refused and the
  // ring stays as it was.
  if (next == PeekBiosWord(Bda::KeyboardHead)) return false;
  PokeBiosWord(tail, code);
  PokeBiosWord(Bda::KeyboardTail, next);
  return true;
}

bool KeyInRing() {
  uint16_t code;
  return PeekKey(code);
}

bool TakeKey(uint16_t& code) {
  if (!PeekKey(code)) return false;
  // PeekKey has already repaired a damaged ring, so the head can be moved on without another
  // check.
  PokeBiosWord(Bda::KeyboardHead, NextInRing(PeekBiosWord(Bda::KeyboardHead)));
  return true;
}

// The pointers as they stand in memory, without the check or repair that PeekKey makes.
RingPointers ReadRingPointers() {
  return {PeekBiosWord(Bda::KeyboardHead), PeekBiosWord(Bda::KeyboardTail)};
}

uint16_t BiosWaitKey() {
  Regs regs;
  regs.set_ah(uint8_t(KeyboardService::WaitKey));
  Interrupt(KeyboardVector, regs);
  return regs.ax;
}

bool BiosKeyWaiting() {
  Regs regs;
  regs.set_ah(uint8_t(KeyboardService::PeekKey));
  Interrupt(KeyboardVector, regs);
  return !regs.zero;
}

// Hands out a key without a character in two calls: 0x3B00 gives 0, then 0x3B. The caller keeps
// pendingScan between calls and starts it at 0, which means nothing is pending.
uint8_t ReadKeyByte(uint8_t& pendingScan) {
  if (pendingScan != 0) {
    const uint8_t scan = pendingScan;
    pendingScan = 0;
    return scan;
  }
  const uint16_t code = BiosWaitKey();
  const uint8_t character = uint8_t(code);
  if (character == 0) pendingScan = uint8_t(code >> 8);
  return character;
}

}  // namespace dos
