// Terminal input, whole or cut short anywhere: the decoder reads only the
// bytes it is given, asks for more only when more may come, and always
// takes at least one byte of complete input.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dos/console/terminalkeys.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

void DecodeAll(std::string_view input, bool complete, TerminalCharset charset) {
  while (!input.empty()) {
    // A copy of its own, so a read past the end shows under the sanitizer.
    const std::vector<char> bytes(input.begin(), input.end());
    std::optional<uint16_t> code;
    const size_t used =
        DecodeTerminalKey(std::string_view(bytes.data(), bytes.size()), complete, charset, code);
    FuzzRequire(used <= input.size(), "used more bytes than there were");
    if (used == 0) {
      FuzzRequire(!complete, "no progress on complete input");
      FuzzRequire(!code, "a key from bytes it did not take");
      return;
    }
    input.remove_prefix(used);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const TerminalCharset charset : {TerminalCharset::Utf8, TerminalCharset::Latin1,
                                        TerminalCharset::Latin9, TerminalCharset::Ascii}) {
    DecodeAll(input, true, charset);
    for (size_t cut = 0; cut <= input.size() && cut <= 16; ++cut)
      DecodeAll(input.substr(0, cut), false, charset);
  }
  return 0;
}
