// JSON strings of the tool's output.
#pragma once

#include <string>
#include <string_view>

// A JSON string of UTF-8 text: quotes, backslashes and control characters
// (C0, DEL and C1, which a terminal could act on) escaped; a byte that is no part of a UTF-8 character becomes U+FFFD, so
// the output is UTF-8 whatever a file held.
std::string JsonText(std::string_view text);
