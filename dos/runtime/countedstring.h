// Counted strings and the text conversions of the programs on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dos/core/text.h"
#include "dos/core/types.h"

namespace dos {

// A length byte followed by up to N characters of code page 437 text;
// exactly N + 1 bytes. A length byte above N (from a damaged file) is kept
// as it is but never read past the N characters.
template <size_t N>
struct CountedString {
  static_assert(N >= 1 && N <= 255);
  static constexpr size_t capacity = N;

  uint8_t length;
  uint8_t chars[N];

  size_t Length() const { return std::min<size_t>(length, N); }
  bool Empty() const { return Length() == 0; }
  std::span<const uint8_t> Text() const { return {chars, Length()}; }
  std::string_view View() const { return {reinterpret_cast<const char*>(chars), Length()}; }
  // 1-based character access, as the algorithms count positions.
  uint8_t& At(size_t position) { return chars[position - 1]; }
  uint8_t At(size_t position) const { return chars[position - 1]; }

  void Clear() { length = 0; }
  // Sets the text, cut to the capacity.
  void Assign(std::span<const uint8_t> text) {
    length = uint8_t(std::min(text.size(), N));
    std::copy_n(text.begin(), length, chars);
  }
  void Assign(std::string_view text) { Assign(AsBytes(text)); }
  template <size_t M>
  void Assign(const CountedString<M>& other) {
    Assign(other.Text());
  }
  // Appends as much of the text as fits.
  void Append(std::span<const uint8_t> text) {
    const size_t n = std::min(text.size(), N - Length());
    std::copy_n(text.begin(), n, chars + Length());
    length = uint8_t(Length() + n);
  }
  void Append(std::string_view text) { Append(AsBytes(text)); }
  void Append(uint8_t c) { Append(std::span<const uint8_t>(&c, 1)); }

  bool operator==(std::string_view text) const { return View() == text; }
};

static_assert(sizeof(CountedString<70>) == 71 && alignof(CountedString<70>) == 1);
static_assert(PlainRecord<CountedString<80>>);

template <size_t N>
void UpCaseText(CountedString<N>& text) {
  for (size_t i = 1; i <= text.Length(); ++i) text.At(i) = UpCaseChar(text.At(i));
}

// Fill characters in front until the text is width long.
template <size_t N>
void PadLeft(CountedString<N>& text, size_t width, uint8_t fill) {
  width = std::min(width, N);
  const size_t len = text.Length();
  if (len >= width) return;
  const size_t shift = width - len;
  std::copy_backward(text.chars, text.chars + len, text.chars + width);
  std::fill_n(text.chars, shift, fill);
  text.length = uint8_t(width);
}

// Blanks in the storage positions length + 1 .. capacity; the length stays.
template <size_t N>
void BlankFillTail(CountedString<N>& text, size_t capacity) {
  capacity = std::min(capacity, N);
  for (size_t i = text.Length() + 1; i <= capacity; ++i) text.At(i) = ' ';
}

// Optionally signed decimal digits to a signed 16-bit number; true when the
// whole text converted and the value fits.
bool TextToNumber(std::span<const uint8_t> text, int16_t& number);
template <size_t N>
bool TextToNumber(const CountedString<N>& text, int16_t& number) {
  return TextToNumber(text.Text(), number);
}

// Decimal digits of an unsigned 16-bit number, no leading blanks or zeros.
CountedString<5> NumberToText(uint16_t number);

}  // namespace dos

// What the programs use of this header.
using dos::BlankFillTail;
using dos::CountedString;
using dos::NumberToText;
using dos::PadLeft;
using dos::TextToNumber;
using dos::UpCaseText;
