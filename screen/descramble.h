// Texts the programs store scrambled, turned back into text right before
// they are shown. The transformation is its own inverse: Scramble prepares
// the stored form of a plain text at compile time with the same key bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/core/cp437.h"
#include "dos/runtime/countedstring.h"

// Character positions count from 1: odd positions take the second key
// byte, even positions the first.
constexpr void DescrambleBytes(std::span<const uint8_t> source, std::span<uint8_t> out,
                               uint8_t firstKey, uint8_t secondKey) {
  for (size_t i = 0; i < source.size() && i < out.size(); ++i)
    out[i] = uint8_t(source[i] ^ (i % 2 == 0 ? secondKey : firstKey));
}

template <size_t N>
CountedString<N> Descramble(const CountedString<N>& source, uint8_t firstKey, uint8_t secondKey) {
  CountedString<N> out{};
  out.length = uint8_t(source.Length());
  DescrambleBytes(source.Text(), out.chars, firstKey, secondKey);
  return out;
}

// The stored form of a code page 437 literal: Scramble("Text"_cp437, a, b).
template <size_t N>
consteval Cp437Literal<N> Scramble(Cp437Literal<N> plain, uint8_t firstKey, uint8_t secondKey) {
  Cp437Literal<N> out{};
  DescrambleBytes(plain.Span(), out.bytes, firstKey, secondKey);
  return out;
}
