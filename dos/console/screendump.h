// The screen as text, for the headless dump and for tests.
#pragma once

#include <string>

namespace dos {

// 25 lines of the 80 characters (UTF-8), an empty line, then 25 lines of
// the 80 attributes as two hex digits each.
std::string ScreenDump();

}  // namespace dos

// What the programs use of this header.
using dos::ScreenDump;
