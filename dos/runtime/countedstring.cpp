/*
 * Converts decimal text to a signed 16-bit number and an unsigned one back to text, digit by
 * digit.
 */
#include "dos/runtime/countedstring.h"

namespace dos {

bool TextToNumber(std::span<const uint8_t> text, int16_t& number) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int32_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps value from overflowing on long input. 32768 itself may pass, because
    // -32768 is valid; without the minus it is refused below.
    if (value > 32768) return false;
  }
  if (negative) value = -value;
  if (value > 32767) return false;
  number = int16_t(value);
  return true;
}

CountedString<5> NumberToText(uint16_t number) {
  uint8_t digits[5];
  size_t n = 0;
  // The body runs once even for 0, which gives "0".
  do {
    digits[n++] = uint8_t('0' + number % 10);
    number /= 10;
  } while (number != 0);
  CountedString<5> text;
  text.length = uint8_t(n);
  for (size_t i = 0; i < n; ++i) text.chars[i] = digits[n - 1 - i];
  return text;
}

}  // namespace dos
