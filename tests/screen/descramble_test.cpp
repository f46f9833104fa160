/*
 * Checks the XOR scrambling of counted strings, where two keys alternate by character position.
 * Positions count from 1, so the first character takes the second key. Applying the same keys
 * twice restores the text, which lets Scramble prepare data at compile time and Descramble recover
 * it at run time.
 */
#include "screen/descramble.h"

#include <gtest/gtest.h>

using namespace dos;

namespace {

template <size_t N>
CountedString<N> Text(std::string_view text) {
  CountedString<N> s{};
  s.Assign(text);
  return s;
}

// With keys 0x10 and 0x20, the bytes 1, 2, 3 become 0x21, 0x12, 0x23.
TEST(DescrambleTest, OddPositionsTakeTheSecondKeyAndEvenOnesTheFirst) {
  const auto out = Descramble(Text<10>("\x01\x02\x03"), 0x10, 0x20);
  ASSERT_EQ(out.Length(), 3u);
  EXPECT_EQ(out.At(1), 0x01 ^ 0x20);
  EXPECT_EQ(out.At(2), 0x02 ^ 0x10);
  EXPECT_EQ(out.At(3), 0x03 ^ 0x20);
}

TEST(DescrambleTest, EdgeCases) {
  EXPECT_TRUE(Descramble(Text<5>(""), 0x55, 0xAA).Empty());
  EXPECT_EQ(Descramble(Text<20>("unverändert"), 0, 0), Text<20>("unverändert").View());
  const auto twice =
      Descramble(Descramble(Text<30>("ZYKLO-STAR \x81\x84"), 0x3C, 0xA7), 0x3C, 0xA7);
  EXPECT_EQ(twice, "ZYKLO-STAR \x81\x84");
}

TEST(DescrambleTest, CompileTimeScrambleIsUndoneByDescramble) {
  static constexpr auto stored = Scramble("Über"_cp437, 0x5A, 0xC3);
  // Array index 0 is string position 1, an odd one, hence the second key.
  static_assert(stored.bytes[0] == (0x9A ^ 0xC3));  // Ü in code page 437
  CountedString<10> s{};
  s.Assign(stored.Span());
  const auto plain = Descramble(s, 0x5A, 0xC3);
  // The literal is split because b and e are hex digits and would otherwise be read as part of the
  // \x9A escape.
  EXPECT_EQ(plain.View(), std::string_view("\x9A"
                                           "ber"));
}

}  // namespace
