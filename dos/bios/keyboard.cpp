#include "dos/bios/keyboard.h"

#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"

namespace {

constexpr uint8_t KeyboardInterrupt = 0x16;
constexpr uint16_t RingStart = Bda::KeyboardRing;
constexpr uint16_t RingEnd = Bda::KeyboardRing + 32;
constexpr uint16_t ShiftFlags = 0x17;
constexpr char Esc = '\x1b';

enum class KeyboardService : uint8_t {
  WaitKey = 0x00,
  PeekKey = 0x01,
  ShiftState = 0x02,
  StoreKey = 0x05,
  WaitExtendedKey = 0x10,
  PeekExtendedKey = 0x11,
  ExtendedShiftState = 0x12,
};

// Scan codes of the keys of a US keyboard, a row of characters at a time,
// unshifted and shifted; the German letters sit where a German keyboard has them.
struct KeyRow {
  std::string_view characters;
  uint8_t firstScan;
};
constexpr KeyRow KeyRows[] = {
    {"1234567890-=", 0x02}, {"qwertyuiop[]", 0x10}, {"asdfghjkl;'`", 0x1E}, {"\\zxcvbnm,./", 0x2B},
    {"!@#$%^&*()_+", 0x02}, {"QWERTYUIOP{}", 0x10}, {"ASDFGHJKL:\"~", 0x1E}, {"|ZXCVBNM<>?", 0x2B},
};
struct CharacterScan {
  uint8_t character, scan;
};
constexpr CharacterScan GermanKeys[] = {
    {0x81, 0x1A}, {0x9A, 0x1A},  // ü Ü
    {0x94, 0x27}, {0x99, 0x27},  // ö Ö
    {0x84, 0x28}, {0x8E, 0x28},  // ä Ä
    {0xE1, 0x0C},                // ß
};
constexpr uint8_t SpaceScan = 0x39;

// Single control bytes a terminal sends for keys.
struct ControlKey {
  char byte;
  uint16_t code;
};
constexpr ControlKey ControlKeys[] = {
    {'\r', Key::Enter},     {'\t', Key::Tab},         {'\x7f', Key::Backspace},
    {'\b', Key::Backspace}, {'\n', Key::Ctrl('j')},   {'\0', 0x0300},
};

// Escape sequences of xterm-like terminals and of the Linux console.
struct KeySequence {
  std::string_view bytes;
  uint16_t code;
};
constexpr KeySequence KeySequences[] = {
    {"\x1b[A", Key::Up},          {"\x1bOA", Key::Up},          {"\x1b[B", Key::Down},
    {"\x1bOB", Key::Down},        {"\x1b[C", Key::Right},       {"\x1bOC", Key::Right},
    {"\x1b[D", Key::Left},        {"\x1bOD", Key::Left},        {"\x1b[H", Key::Home},
    {"\x1bOH", Key::Home},        {"\x1b[1~", Key::Home},       {"\x1b[7~", Key::Home},
    {"\x1b[F", Key::End},         {"\x1bOF", Key::End},         {"\x1b[4~", Key::End},
    {"\x1b[8~", Key::End},        {"\x1b[2~", Key::Insert},     {"\x1b[3~", Key::Delete},
    {"\x1b[5~", Key::PageUp},     {"\x1b[6~", Key::PageDown},   {"\x1b[Z", Key::ShiftTab},
    {"\x1bOP", Key::Function(1)}, {"\x1bOQ", Key::Function(2)}, {"\x1bOR", Key::Function(3)},
    {"\x1bOS", Key::Function(4)}, {"\x1b[11~", Key::Function(1)}, {"\x1b[12~", Key::Function(2)},
    {"\x1b[13~", Key::Function(3)}, {"\x1b[14~", Key::Function(4)}, {"\x1b[15~", Key::Function(5)},
    {"\x1b[17~", Key::Function(6)}, {"\x1b[18~", Key::Function(7)}, {"\x1b[19~", Key::Function(8)},
    {"\x1b[20~", Key::Function(9)}, {"\x1b[21~", Key::Function(10)}, {"\x1b[[A", Key::Function(1)},
    {"\x1b[[B", Key::Function(2)}, {"\x1b[[C", Key::Function(3)}, {"\x1b[[D", Key::Function(4)},
    {"\x1b[[E", Key::Function(5)},
};

// Length of a complete control sequence (ESC [ parameters final), 0 when
// it is not complete yet.
size_t ControlSequenceLength(std::string_view input) {
  for (size_t i = 2; i < input.size(); ++i) {
    const uint8_t c = uint8_t(input[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    if (c < 0x20 || c > 0x3F) return i;  // broken off: drop what came so far
  }
  return 0;
}

size_t DecodeEscape(std::string_view input, bool complete, std::optional<uint16_t>& code) {
  bool prefixOfKnown = false;
  for (const KeySequence& s : KeySequences) {
    if (input.starts_with(s.bytes)) {
      code = s.code;
      return s.bytes.size();
    }
    if (s.bytes.starts_with(input)) prefixOfKnown = true;
  }
  const bool introducer = input.size() >= 2 && (input[1] == '[' || input[1] == 'O');
  if (introducer) {
    const size_t length = input[1] == 'O' ? (input.size() >= 3 ? 3 : 0) : ControlSequenceLength(input);
    if (length > 0) {
      code = std::nullopt;  // a key this machine has no code for
      return length;
    }
  }
  if ((prefixOfKnown || introducer) && !complete) return 0;
  code = Key::Escape;
  return 1;
}

size_t DecodeUtf8Key(std::string_view input, bool complete, std::optional<uint16_t>& code) {
  const uint8_t lead = uint8_t(input[0]);
  const size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
  if (input.size() < length && !complete) return 0;
  size_t pos = 0;
  const char32_t c = DecodeUtf8(input, pos);
  const auto character = UnicodeToCp437(c);
  code = character && *character >= 0x80 ? KeyForCharacter(*character) : std::nullopt;
  return pos;
}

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
  return next == PeekBiosWord(Bda::KeyboardBufferEnd) ? PeekBiosWord(Bda::KeyboardBufferStart) : next;
}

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
    case KeyboardService::WaitKey:
    case KeyboardService::WaitExtendedKey:
      while (!TakeKey(code)) WaitForKey();
      regs.ax = code;
      break;
    case KeyboardService::PeekKey:
    case KeyboardService::PeekExtendedKey:
      PollHardware();
      regs.zero = !PeekKey(code);
      if (!regs.zero) regs.ax = code;
      break;
    case KeyboardService::ShiftState:
    case KeyboardService::ExtendedShiftState:
      regs.set_al(PeekBios(ShiftFlags));
      break;
    case KeyboardService::StoreKey:
      regs.set_al(StoreKey(regs.cx) ? 0 : 1);
      break;
  }
}

}  // namespace

std::optional<uint16_t> KeyForCharacter(uint8_t character) {
  if (character == ' ') return uint16_t(SpaceScan << 8 | ' ');
  for (const KeyRow& row : KeyRows) {
    const size_t i = row.characters.find(char(character));
    if (i != std::string_view::npos) return uint16_t((row.firstScan + i) << 8 | character);
  }
  for (const CharacterScan& key : GermanKeys)
    if (key.character == character) return uint16_t(key.scan << 8 | character);
  // Other characters of the code page come without a scan code, as typed
  // with Alt and the number pad.
  if (character >= 0x80) return uint16_t(character);
  return std::nullopt;
}

size_t DecodeTerminalKey(std::string_view input, bool complete, std::optional<uint16_t>& code) {
  code = std::nullopt;
  if (input.empty()) return 0;
  const char first = input[0];
  if (first == Esc) return DecodeEscape(input, complete, code);
  if (uint8_t(first) >= 0x80) return DecodeUtf8Key(input, complete, code);
  for (const ControlKey& key : ControlKeys)
    if (key.byte == first) {
      code = key.code;
      return 1;
    }
  if (first >= 1 && first <= 26) {
    code = Key::Ctrl(char('a' + first - 1));
    return 1;
  }
  code = KeyForCharacter(uint8_t(first));
  return 1;
}

void StartKeyboard() {
  ResetRing();
  PokeBios(ShiftFlags, 0);
  SetVector(KeyboardInterrupt, HostEntry(KeyboardServiceRoutine));
}

bool StoreKey(uint16_t code) {
  if (!RingIntact()) ResetRing();
  const uint16_t tail = PeekBiosWord(Bda::KeyboardTail);
  const uint16_t next = NextInRing(tail);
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
  PokeBiosWord(Bda::KeyboardHead, NextInRing(PeekBiosWord(Bda::KeyboardHead)));
  return true;
}

RingPointers ReadRingPointers() {
  return {PeekBiosWord(Bda::KeyboardHead), PeekBiosWord(Bda::KeyboardTail)};
}

uint16_t BiosWaitKey() {
  Regs regs;
  regs.set_ah(uint8_t(KeyboardService::WaitKey));
  Interrupt(KeyboardInterrupt, regs);
  return regs.ax;
}

bool BiosKeyWaiting() {
  Regs regs;
  regs.set_ah(uint8_t(KeyboardService::PeekKey));
  Interrupt(KeyboardInterrupt, regs);
  return !regs.zero;
}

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
