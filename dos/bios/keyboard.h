// The BIOS keyboard: the ring of key codes at 0040:001E with its head and
// tail pointers and the keyboard service (INT 16h). Key codes hold the scan
// code in the high byte and the character in the low. Keys come into the
// ring from above (StoreKey); a wait for a key goes through the pump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dos {

// The keyboard service and its functions (AH); the vector the BIOS calls
// for Ctrl-Break.
inline constexpr uint8_t KeyboardVector = 0x16;
inline constexpr uint8_t CtrlBreakVector = 0x1B;
enum class KeyboardService : uint8_t {
  WaitKey = 0x00,
  PeekKey = 0x01,
  ShiftState = 0x02,
  StoreKey = 0x05,
  WaitExtendedKey = 0x10,
  PeekExtendedKey = 0x11,
  ExtendedShiftState = 0x12,
};

// Key codes as the keyboard service answers them.
namespace Key {
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t Escape = 0x011B;
inline constexpr uint16_t Backspace = 0x0E08;
inline constexpr uint16_t Tab = 0x0F09;
inline constexpr uint16_t ShiftTab = 0x0F00;
inline constexpr uint16_t Home = 0x4700;
inline constexpr uint16_t Up = 0x4800;
inline constexpr uint16_t PageUp = 0x4900;
inline constexpr uint16_t Left = 0x4B00;
inline constexpr uint16_t Right = 0x4D00;
inline constexpr uint16_t End = 0x4F00;
inline constexpr uint16_t Down = 0x5000;
inline constexpr uint16_t PageDown = 0x5100;
inline constexpr uint16_t Insert = 0x5200;
inline constexpr uint16_t Delete = 0x5300;
inline constexpr uint16_t F1 = 0x3B00;  // F2 .. F10 follow: 3C00h .. 4400h
constexpr uint16_t Function(unsigned n) { return uint16_t(F1 + ((n - 1) << 8)); }
constexpr uint16_t Ctrl(char letter) {
  constexpr uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  const unsigned i = unsigned((letter | 0x20) - 'a');
  return uint16_t(scans[i] << 8 | (i + 1));
}
}  // namespace Key

// The key that types a code page 437 character (with the scan code of its
// key on the keyboard), if a key types it.
std::optional<uint16_t> KeyForCharacter(uint8_t character);

// The ring at 0040:001E .. 003E with head 001A, tail 001C and the buffer
// bounds at 0080/0082; installs INT 16h.
void StartKeyboard();
// A key into the ring, as the keyboard interrupt stores it; false when full.
bool StoreKey(uint16_t code);
bool KeyInRing();
bool TakeKey(uint16_t& code);
// Head and tail as they are now, so a caller can tell how they moved.
struct RingPointers {
  uint16_t Head, Tail;
  friend bool operator==(RingPointers, RingPointers) = default;
};
RingPointers ReadRingPointers();

// Keyboard service 00h through INT 16h: waits for a key and takes it.
uint16_t BiosWaitKey();
// INT 16h function 01h: true when a key is waiting; nothing is removed.
bool BiosKeyWaiting();

// The next key byte under the 0-then-scan-code convention: pendingScan
// holds the scan code owed by the previous read (0 = none).
uint8_t ReadKeyByte(uint8_t& pendingScan);

}  // namespace dos

// What the programs use of this header.
using dos::BiosWaitKey;
namespace Key = dos::Key;
using dos::TakeKey;
