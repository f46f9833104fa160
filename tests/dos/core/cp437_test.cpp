/*
 * Checks the conversion between UTF-8 and code page 437 in both directions, at run time and for
 * _cp437 literals at compile time.
 */
#include "dos/core/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dos;

namespace {

struct Conversion {
  std::string utf8;
  std::string cp437;
};

// A valid character without a code gives one question mark, a malformed sequence one for each of
// its bytes. Decoding resumes right after the bad byte, so the parenthesis after \xC3 survives.
const Conversion conversions[] = {
    {"PLAIN text 123", "PLAIN text 123"},
    {"Grüße aus Köln",
     "Gr\x81\xE1"
     "e aus K\x94ln"},
    {"ÄÖÜ äöü ß", "\x8E\x99\x9A \x84\x94\x81 \xE1"},
    {"╔═╗║ ░▒▓ ■", "\xC9\xCD\xBB\xBA \xB0\xB1\xB2 \xFE"},
    {"€ ✓", "? ?"},  // no code page 437 code
    {"a\xC0\x80"
     "b",
     "a??b"},            // an overlong NUL must not end the text
    {"\xC0\xAF", "??"},  // an overlong '/'
    {"\xE0\x80\xAF", "???"},
    {"\xED\xA0\x80", "???"},       // a surrogate
    {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
    {"cut \xC3", "cut ?"},
    {"\xC3(", "?("},
    {"\xFF\xFE", "??"},
};

TEST(Cp437, HostTextTurnsIntoCodePage437) {
  for (const Conversion& c : conversions) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437);
  }
}

TEST(Cp437, EveryCodeWithAUnicodeCharacterComesBackFromItsUtf8Form) {
  for (unsigned code = 0x20; code < 256; ++code) {
    const uint8_t byte = uint8_t(code);
    const std::string utf8 = Cp437ToUtf8(std::span<const uint8_t>(&byte, 1));
    EXPECT_EQ(Utf8ToCp437(utf8), std::string(1, char(byte))) << code;
  }
}

TEST(Cp437, LiteralsAreConvertedAtCompileTime) {
  constexpr auto text = "LETZTE AUSFüHRUNG ■"_cp437;
  // The size counts code page bytes without a terminating NUL: ü and ■ take one byte each here,
  // against two and three in UTF-8.
  static_assert(text.size == 19);
  static_assert(text.bytes[11] == 0x81 && text.bytes[18] == 0xFE);
  EXPECT_EQ(std::string(text.bytes, text.bytes + text.size), "LETZTE AUSF\x81HRUNG \xFE");
}

}  // namespace
