// What the host side of a program answers itself, before any machine
// starts: --help (the usage) and --version, each only as the one argument.
// Every other command line is left to the program.
#pragma once

#include <cstdio>
#include <string_view>

namespace dos {

// The version of the programs and their companions.
inline constexpr std::string_view ReleaseVersion = "1.50";

// True when the command line is the program name and --help or --version
// alone: the usage, or the name and ReleaseVersion, went to out.
bool AnswerHostOption(int argc, char** argv, std::string_view name, std::string_view usage,
                      std::FILE* out = stdout);

}  // namespace dos

// What the programs use of this header.
using dos::AnswerHostOption;
using dos::ReleaseVersion;
