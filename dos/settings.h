// The machine's settings read from the host's DOS_* variables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dos/core/config.h"

namespace dos {

// Reads every DOS_* variable of the host environment. Errors in a setting
// (an unknown DOS_* name too) are collected in errors, one line each naming
// the variable, and the setting keeps its default.
MachineConfig ConfigFromEnvironment(char** environ, std::vector<std::string>& errors);

}  // namespace dos

// What the programs use of this header.
using dos::ConfigFromEnvironment;
