// Terminal input decoded into BIOS key codes: printable keys, umlauts typed
// in the terminal's character set (UTF-8 or a single-byte set), control
// keys and the escape sequences of xterm-like terminals and of the Linux
// console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dos/console/terminalcharset.h"

namespace dos {

// Decodes the key at the start of terminal input. Answers the bytes used
// and sets code (nullopt: bytes that are no key, such as an unknown escape
// sequence). Answers 0 when the input may be the start of a longer sequence
// and more may follow; with complete set, nothing more will follow.
size_t DecodeTerminalKey(std::string_view input, bool complete, TerminalCharset charset,
                         std::optional<uint16_t>& code);

}  // namespace dos
