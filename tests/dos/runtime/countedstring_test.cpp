/*
 * Checks the strings that keep a length beside a fixed character array, and the functions that
 * change their case, pad them, blank their tails and turn them into numbers and back. Several
 * tests build their string through one helper that marks the unused bytes, and a second helper
 * reads the whole storage back, so a write behind the text shows up. Lengths beyond the capacity
 * are set by hand to check that reads and fills stop at the end of the array.
 */
#include "dos/runtime/countedstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dos/core/cp437.h"

using namespace dos;

namespace {

// The marker goes in before Assign, so the bytes behind the text still hold it: "ab" in six bytes
// gives "abxxxx".
template <size_t N>
CountedString<N> Text(std::string_view text) {
  CountedString<N> s;
  std::fill(std::begin(s.chars), std::end(s.chars), 'x');
  s.Assign(text);
  return s;
}

template <size_t N>
std::string Storage(const CountedString<N>& s) {
  return {reinterpret_cast<const char*>(s.chars), N};
}

TEST(UpCaseChar, ChangesOnlyLettersAndTheThreeUmlauts) {
  struct Case {
    uint8_t character, expected;
  };
  constexpr Case cases[] = {
      {'a', 'A'},
      {'m', 'M'},
      {'z', 'Z'},
      {0x81, 0x9A},
      {0x84, 0x8E},
      {0x94, 0x99},
      // Unchanged: capitals, the neighbours of the lower-case range, other
      // accented letters, sharp s, digits and the ends of the code page.
      {'A', 'A'},
      {'Z', 'Z'},
      {'`', '`'},
      {'{', '{'},
      {'@', '@'},
      {0x82, 0x82},
      {0x8E, 0x8E},
      {0x9A, 0x9A},
      {0x99, 0x99},
      {0x87, 0x87},
      {0xA4, 0xA4},
      {0xE1, 0xE1},
      {'0', '0'},
      {' ', ' '},
      {0x00, 0x00},
      {0xFF, 0xFF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UpCaseChar(c.character), c.expected) << "character " << int(c.character);
}

TEST(UpCaseText, UpCasesTheTextButNotTheBytesBehindIt) {
  CountedString<8> s;
  s.Assign("/auto"_cp437);
  // Index 5 is the first byte behind the five characters of "/auto". A loop over the capacity
  // instead of the length would turn it into 'Z'.
  s.chars[5] = 'z';
  UpCaseText(s);
  EXPECT_EQ(s, "/AUTO");
  EXPECT_EQ(s.chars[5], 'z');

  // Sharp s and é keep their codes, while the three umlauts change.
  constexpr auto lower = "äöüßé"_cp437;
  constexpr auto upper = "ÄÖÜßé"_cp437;
  s.Assign(lower);
  UpCaseText(s);
  EXPECT_TRUE(std::ranges::equal(s.Text(), upper.Span()));
}

TEST(PadLeft, FillsInFrontUpToTheWidth) {
  struct Case {
    std::string_view text;
    size_t width;
    std::string_view expected;
  };
  constexpr Case cases[] = {
      {"3", 2, "03"},
      {"12", 2, "12"},
      {"123", 2, "123"},
      {"", 2, "00"},
      {"7", 0, "7"},
      // The capacity bounds the width.
      {"5", 9, "00005"},
  };
  for (const Case& c : cases) {
    CountedString<5> s = Text<5>(c.text);
    PadLeft(s, c.width, '0');
    EXPECT_EQ(s, c.expected) << c.text << " to " << c.width;
  }
}

TEST(BlankFillTail, BlanksTheStorageBehindTheTextOnly) {
  CountedString<6> s = Text<6>("ab");
  BlankFillTail(s, 6);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(Storage(s), "ab    ");

  s = Text<6>("ab");
  // The width counts from the start of the storage, not from the end of the text: with two
  // characters and width 4, bytes 2 and 3 become blanks and bytes 4 and 5 keep their marker.
  BlankFillTail(s, 4);
  EXPECT_EQ(Storage(s), "ab  xx");

  s = Text<6>("abcdef");
  BlankFillTail(s, 6);
  EXPECT_EQ(Storage(s), "abcdef");

  // A damaged length byte never makes it write outside the characters.
  s = Text<6>("");
  s.length = 200;
  BlankFillTail(s, 6);
  EXPECT_EQ(Storage(s), "xxxxxx");
}

TEST(TextToNumber, ConvertsSignedDecimalOnlyWhenTheWholeTextIs) {
  struct Case {
    std::string_view text;
    bool converts;
    int16_t value;
  };
  constexpr Case cases[] = {
      {"0", true, 0},       {"42", true, 42},       {"007", true, 7},         {"-5", true, -5},
      {"+9", true, 9},      {"32767", true, 32767}, {"-32768", true, -32768}, {"32768", false, 0},
      {"-32769", false, 0}, {"99999999", false, 0}, {"", false, 0},           {"-", false, 0},
      {"+", false, 0},      {"12a", false, 0},      {" 1", false, 0},         {"1 ", false, 0},
      {"--1", false, 0},    {"1-", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 1234, so a conversion that reports success without storing a number fails.
    // After a refusal the number is not looked at.
    int16_t number = 1234;
    const CountedString<10> text = Text<10>(c.text);
    EXPECT_EQ(TextToNumber(text, number), c.converts) << '"' << c.text << '"';
    if (c.converts) {
      EXPECT_EQ(number, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(NumberToText, DigitsWithoutLeadingZeros) {
  struct Case {
    uint16_t number;
    std::string_view text;
  };
  constexpr Case cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1995, "1995"}, {65535, "65535"}};
  for (const Case& c : cases) EXPECT_EQ(NumberToText(c.number), c.text) << c.number;
}

TEST(CountedString, ReadsNeverPastTheCapacity) {
  CountedString<4> s = Text<4>("abcd");
  s.length = 255;
  EXPECT_EQ(s.Length(), 4u);
  EXPECT_EQ(s.View(), "abcd");
  // The length reads as 4, so the string counts as full and the new character is dropped.
  s.Append("e");
  EXPECT_EQ(s.View(), "abcd");
  CountedString<2> cut;
  // Two limits apply here: the source gives its four real characters, not 255, and the target
  // keeps the first two.
  cut.Assign(s);
  EXPECT_EQ(cut, "ab");
}

}  // namespace
