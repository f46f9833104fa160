/*
 * Builds a JSON string in one pass, with DecodeUtf8 moving pos past each character so that its
 * source bytes can be copied, escaped or replaced.
 */
#include "tools/zyklosdat/json.h"

#include <cstdio>

#include "dos/core/cp437.h"

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

}  // namespace

std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    const char32_t c = DecodeUtf8(text, pos);
    // These bytes tell a genuine U+FFFD in the text from the decoder's answer for an invalid byte.
    const std::string_view bytes = text.substr(start, pos - start);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
      out += escaped;
    } else if (c == 0xFFFD && bytes != Replacement) {
      out += Replacement;
    } else {
      out += bytes;
    }
  }
  return out + "\"";
}
