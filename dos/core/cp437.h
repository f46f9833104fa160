// Code page 437: the table to Unicode, and compile-time conversion of the
// programs' UTF-8 source literals into code page 437 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dos {

inline constexpr std::array<char32_t, 256> Cp437ToUnicode = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The code page 437 byte of a Unicode character, if it has one. Control
// characters below 0x20 map to themselves.
constexpr std::optional<uint8_t> UnicodeToCp437(char32_t c) {
  if (c < 0x80) return uint8_t(c);
  for (unsigned i = 0x7F; i < 256; ++i)
    if (Cp437ToUnicode[i] == c) return uint8_t(i);
  for (unsigned i = 1; i < 0x20; ++i)
    if (Cp437ToUnicode[i] == c) return uint8_t(i);
  return std::nullopt;
}

// Decodes one UTF-8 sequence at text[pos] and advances pos. A malformed,
// cut or overlong sequence, a surrogate or a value beyond U+10FFFF decodes
// as U+FFFD and advances by one byte, so no byte can pose as another.
constexpr char32_t DecodeUtf8(std::string_view text, size_t& pos) {
  const uint8_t lead = uint8_t(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  const size_t extra = (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : 0;
  constexpr char32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
  char32_t c = lead & (0x3F >> extra);
  bool valid = extra != 0 && pos + extra < text.size();
  for (size_t i = 1; valid && i <= extra; ++i) {
    const uint8_t next = uint8_t(text[pos + i]);
    valid = (next & 0xC0) == 0x80;
    c = c << 6 | (next & 0x3F);
  }
  valid = valid && c >= Smallest[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
  if (!valid) {
    ++pos;
    return 0xFFFD;
  }
  pos += extra + 1;
  return c;
}

// Host text (UTF-8) to code page 437; characters without a code become '?'.
std::string Utf8ToCp437(std::string_view utf8);
// Code page 437 bytes to UTF-8, also as a string holds them.
std::string Cp437ToUtf8(std::span<const uint8_t> bytes);
std::string Cp437ToUtf8(std::string_view cp437);
// Screen cells to UTF-8: control codes show as their glyphs, 0 as a blank.
std::string Cp437GlyphsToUtf8(std::span<const uint8_t> bytes);

// A code page 437 literal converted at compile time: "ÄNDERN"_cp437.
template <size_t N>
struct Utf8Literal {
  char text[N];
  consteval Utf8Literal(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view View() const { return {text, N - 1}; }
};

template <size_t N>
struct Cp437Literal {
  uint8_t bytes[N == 0 ? 1 : N];
  static constexpr size_t size = N;
  constexpr std::span<const uint8_t> Span() const { return {bytes, N}; }
  constexpr operator std::span<const uint8_t>() const { return Span(); }
};

namespace cp437_detail {
consteval size_t DecodedLength(std::string_view utf8) {
  size_t n = 0;
  for (size_t pos = 0; pos < utf8.size(); ++n) DecodeUtf8(utf8, pos);
  return n;
}
template <size_t N>
consteval Cp437Literal<N> Encode(std::string_view utf8) {
  Cp437Literal<N> out{};
  size_t pos = 0;
  for (size_t i = 0; i < N; ++i) {
    const auto code = UnicodeToCp437(DecodeUtf8(utf8, pos));
    if (!code) throw "character without a code page 437 code";
    out.bytes[i] = *code;
  }
  return out;
}
}  // namespace cp437_detail

template <Utf8Literal S>
consteval auto operator""_cp437() {
  constexpr size_t n = cp437_detail::DecodedLength(S.View());
  return cp437_detail::Encode<n>(S.View());
}

}  // namespace dos

// What the programs use of this header.
using dos::Cp437GlyphsToUtf8;
using dos::Cp437Literal;
using dos::Cp437ToUtf8;
using dos::DecodeUtf8;
using dos::UnicodeToCp437;
using dos::Utf8Literal;
using dos::Utf8ToCp437;
using dos::operator""_cp437;
