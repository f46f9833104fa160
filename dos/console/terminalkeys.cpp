/*
 * Turns raw terminal bytes into key codes, one key per call. DecodeTerminalKey looks at the first
 * byte and hands escape sequences and UTF-8 to their own decoders; the rest it settles itself as a
 * single byte. The result is the number of bytes to drop from the front of the input, and 0 means
 * keep them and call again with more. A positive result with no code still uses up its bytes, so
 * unknown input cannot block the keys behind it.
 */
#include "dos/console/terminalkeys.h"

#include "dos/bios/keyboard.h"
#include "dos/core/cp437.h"

namespace dos {

namespace {

constexpr char Esc = '\x1b';

// Single control bytes a terminal sends for keys.
struct ControlKey {
  char Byte;
  uint16_t Code;
};
// Searched before the general Ctrl range, which would otherwise turn Enter into Ctrl-M, Tab into
// Ctrl-I and 08h into Ctrl-H.
constexpr ControlKey ControlKeys[] = {
    {'\r', Key::Enter},     {'\t', Key::Tab},       {'\x7f', Key::Backspace},
    {'\b', Key::Backspace}, {'\n', Key::Ctrl('j')}, {'\0', 0x0300},
};

// Escape sequences of xterm-like terminals and of the Linux console.
struct KeySequence {
  std::string_view Bytes;
  uint16_t Code;
};
// No entry is the beginning of another, so the order does not affect which one matches.
constexpr KeySequence KeySequences[] = {
    {"\x1b[A", Key::Up},
    {"\x1bOA", Key::Up},
    {"\x1b[B", Key::Down},
    {"\x1bOB", Key::Down},
    {"\x1b[C", Key::Right},
    {"\x1bOC", Key::Right},
    {"\x1b[D", Key::Left},
    {"\x1bOD", Key::Left},
    {"\x1b[H", Key::Home},
    {"\x1bOH", Key::Home},
    {"\x1b[1~", Key::Home},
    {"\x1b[7~", Key::Home},
    {"\x1b[F", Key::End},
    {"\x1bOF", Key::End},
    {"\x1b[4~", Key::End},
    {"\x1b[8~", Key::End},
    {"\x1b[2~", Key::Insert},
    {"\x1b[3~", Key::Delete},
    {"\x1b[5~", Key::PageUp},
    {"\x1b[6~", Key::PageDown},
    {"\x1b[Z", Key::ShiftTab},
    {"\x1bOP", Key::Function(1)},
    {"\x1bOQ", Key::Function(2)},
    {"\x1bOR", Key::Function(3)},
    {"\x1bOS", Key::Function(4)},
    {"\x1b[11~", Key::Function(1)},
    {"\x1b[12~", Key::Function(2)},
    {"\x1b[13~", Key::Function(3)},
    {"\x1b[14~", Key::Function(4)},
    {"\x1b[15~", Key::Function(5)},
    {"\x1b[17~", Key::Function(6)},
    {"\x1b[18~", Key::Function(7)},
    {"\x1b[19~", Key::Function(8)},
    {"\x1b[20~", Key::Function(9)},
    {"\x1b[21~", Key::Function(10)},
    {"\x1b[[A", Key::Function(1)},
    {"\x1b[[B", Key::Function(2)},
    {"\x1b[[C", Key::Function(3)},
    {"\x1b[[D", Key::Function(4)},
    {"\x1b[[E", Key::Function(5)},
};

// Length of a complete control sequence (ESC [ parameters final), 0 when
// it is not complete yet.
size_t ControlSequenceLength(std::string_view input) {
  // Starts behind ESC and '['. In ESC [ 1 ; 5 A the final 'A' is at index 5, so the length is 6.
  for (size_t i = 2; i < input.size(); ++i) {
    const uint8_t c = uint8_t(input[i]);
    if (c >= 0x40 && c <= 0x7E) return i + 1;
    // The offending byte is not counted: in ESC [ 1 ESC [ A the first three bytes go, and the next
    // call finds the Up key whole.
    if (c < 0x20 || c > 0x3F) return i;  // broken off: drop what came so far
  }
  return 0;
}

size_t DecodeEscape(std::string_view input, bool complete, std::optional<uint16_t>& code) {
  bool prefixOfKnown = false;
  for (const KeySequence& s : KeySequences) {
    if (input.starts_with(s.Bytes)) {
      code = s.Code;
      return s.Bytes.size();
    }
    if (s.Bytes.starts_with(input)) prefixOfKnown = true;
  }
  // Reached when no table entry matched. ESC O is taken as three bytes, ESC [ up to its final
  // byte, so the remains of an unknown key are not typed as letters.
  const bool introducer = input.size() >= 2 && (input[1] == '[' || input[1] == 'O');
  if (introducer) {
    const size_t length =
        input[1] == 'O' ? (input.size() >= 3 ? 3 : 0) : ControlSequenceLength(input);
    if (length > 0) {
      code = std::nullopt;  // a key this machine has no code for
      return length;
    }
  }
  // A lone ESC begins every entry, so it waits until complete says that nothing follows. Then it
  // is the Escape key and uses one byte; whatever stands behind it is decoded by the next call.
  if ((prefixOfKnown || introducer) && !complete) return 0;
  code = Key::Escape;
  return 1;
}

// A character beyond ASCII typed: its key where code page 437 has it.
std::optional<uint16_t> KeyForUnicode(char32_t c) {
  const auto character = UnicodeToCp437(c);
  // Codes below 80h are refused, so a character beyond ASCII never arrives as a plain ASCII key or
  // a control code.
  return character && *character >= 0x80 ? KeyForCharacter(*character) : std::nullopt;
}

size_t DecodeUtf8Key(std::string_view input, bool complete, std::optional<uint16_t>& code) {
  const uint8_t lead = uint8_t(input[0]);
  // The lead byte's top bits give the length: C3h >> 5 is 6, so two bytes are expected, and C3h
  // alone answers 0 until the second arrives or complete is set.
  const size_t length = (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
  if (input.size() < length && !complete) return 0;
  size_t pos = 0;
  const char32_t c = DecodeUtf8(input, pos);
  code = KeyForUnicode(c);
  return pos;
}

}  // namespace

size_t DecodeTerminalKey(std::string_view input, bool complete, TerminalCharset charset,
                         std::optional<uint16_t>& code) {
  code = std::nullopt;
  if (input.empty()) return 0;
  const char first = input[0];
  if (first == Esc) return DecodeEscape(input, complete, code);
  if (uint8_t(first) >= 0x80 && charset == TerminalCharset::Utf8)
    return DecodeUtf8Key(input, complete, code);
  if (uint8_t(first) >= 0x80) {
    // A byte the set has no character for is still used up, without a key.
    const auto c = SingleByteCharacter(charset, uint8_t(first));
    if (c) code = KeyForUnicode(*c);
    return 1;
  }
  for (const ControlKey& key : ControlKeys)
    if (key.Byte == first) {
      code = key.Code;
      return 1;
    }
  // Byte 3 gives 'a' + 2, which is Ctrl-C; raw mode delivers it as input instead of a signal.
  if (first >= 1 && first <= 26) {
    code = Key::Ctrl(char('a' + first - 1));
    return 1;
  }
  code = KeyForCharacter(uint8_t(first));
  return 1;
}

}  // namespace dos
