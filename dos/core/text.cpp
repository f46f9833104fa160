/*
 * Works byte by byte with fixed ranges and no locale, so the three umlaut codes count as letters
 * for upper-casing only, not for word comparison or display.
 */
#include "dos/core/text.h"

#include <algorithm>
#include <charconv>

namespace dos {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string UpCaseString(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = char(UpCaseChar(uint8_t(c)));
  return upper;
}

// The scan starts at the end with i one past the byte tested, so a hit is already the length:
// C:\DOS\A.TXT gives 7, a bare name 0.
size_t DirectoryPartLength(std::span<const uint8_t> path) {
  for (size_t i = path.size(); i > 0; --i)
    if (path[i - 1] == '\\' || path[i - 1] == ':') return i;
  return 0;
}

void AppendHexByte(std::string& out, uint8_t byte) {
  out += HexDigits[byte >> 4];
  out += HexDigits[byte & 15];
}

std::string EscapedText(std::string_view text) {
  constexpr size_t Longest = 80;
  std::string shown;
  // The cut counts input bytes before escaping, so 80 unprintable bytes still show as 320
  // characters.
  for (const char c : text.substr(0, Longest)) {
    const uint8_t byte = uint8_t(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"') {
      shown += c;
    } else {
      shown += "\\x";
      AppendHexByte(shown, byte);
    }
  }
  if (text.size() > Longest) shown += "...";
  return shown;
}

std::string QuotedText(std::string_view text) { return '"' + EscapedText(text) + '"'; }

bool SameWordIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool ParseWholeNumber(std::string_view text, int base, uint64_t& value) {
  if (text.empty()) return false;
  // from_chars stops at the first non-digit and still stores what it read: 12x leaves 12 in value
  // though the answer is false.
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

}  // namespace dos
