// How a command tail becomes a host program's arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// argv of a command tail as the C run time of a DOS program splits it:
// blanks and TABs separate, double quotes group (and are dropped), \" is a
// quote; in code page 437.
std::vector<std::string> SplitCommandTail(std::string_view tail);

}  // namespace dos
