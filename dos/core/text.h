// Text helpers of the machine: the programs' upper-casing, DOS paths,
// hexadecimal digits, and safe display of outside text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace dos {

// 'a'-'z' and the three umlauts to upper case; everything else unchanged.
constexpr uint8_t UpCaseChar(uint8_t c) {
  if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
  switch (c) {
    case 0x81: return 0x9A;  // ü
    case 0x84: return 0x8E;  // ä
    case 0x94: return 0x99;  // ö
    default: return c;
  }
}

std::string UpCaseString(std::string_view text);

// The bytes a text holds, for the helpers that take bytes.
inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Characters of a DOS path up to and including its last '\' or ':'.
size_t DirectoryPartLength(std::span<const uint8_t> path);
inline size_t DirectoryPartLength(std::string_view path) {
  return DirectoryPartLength(AsBytes(path));
}

// The two upper-case hexadecimal digits of a byte, appended.
void AppendHexByte(std::string& out, uint8_t byte);

// Outside text shown in a message: bytes other than printable ASCII (and
// the quote) as \xNN, a long text cut; QuotedText puts it in quotes.
std::string EscapedText(std::string_view text);
std::string QuotedText(std::string_view text);
// ASCII letters compared without regard to case.
bool SameWordIgnoringCase(std::string_view a, std::string_view b);
// The whole text as digits of the base: no sign, no blanks, no overflow.
bool ParseWholeNumber(std::string_view text, int base, uint64_t& value);

}  // namespace dos

// What the programs use of this header.
using dos::AppendHexByte;
using dos::AsBytes;
using dos::DirectoryPartLength;
using dos::ParseWholeNumber;
using dos::UpCaseChar;
