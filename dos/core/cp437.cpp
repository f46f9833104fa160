/*
 * Converts text between UTF-8 and code page 437 at run time, one character at a time through the
 * header's table.
 */
#include "dos/core/cp437.h"

#include "dos/core/text.h"

namespace dos {

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    // DecodeUtf8 moves pos on by at least one byte, so the loop ends. A malformed byte decodes as
    // U+FFFD, which has no code and becomes '?'.
    const auto code = UnicodeToCp437(DecodeUtf8(utf8, pos));
    out.push_back(char(code ? *code : '?'));
  }
  return out;
}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | c >> 6));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    // Three bytes reach far enough, as no table entry exceeds U+FFFF: 0xC4 is U+2500 and becomes
    // E2 94 80.
    out.push_back(char(0xE0 | c >> 12));
    out.push_back(char(0x80 | (c >> 6 & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string Cp437ToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Control codes stay as they are, so 0x0A remains a line feed; Cp437GlyphsToUtf8 turns it into
  // U+25D9.
  for (uint8_t b : bytes) AppendUtf8(out, b < 0x20 ? char32_t(b) : Cp437ToUnicode[b]);
  return out;
}

std::string Cp437ToUtf8(std::string_view cp437) { return Cp437ToUtf8(AsBytes(cp437)); }

std::string Cp437GlyphsToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) AppendUtf8(out, b == 0 ? U' ' : Cp437ToUnicode[b]);
  return out;
}

}  // namespace dos
