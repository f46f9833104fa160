// The whole host process of a DOS program: the machine's settings from
// DOS_*, the boot, the program's path, arguments and environment in DOS
// form, the run and the end.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/loader.h"

namespace dos {

// The DOS environment made from the host's: no DOS_* setting, PATH, TMP and
// TEMP in DOS form, COMSPEC naming the command processor beside the program
// unless it is set in DOS form already; strings that do not fit the block
// are left out. Strings in code page 437.
std::vector<std::string> DosEnvironmentFrom(char** hostEnvironment,
                                            std::string_view programDosPath);

// Answers the exit code: the program's, 2 for a setting that cannot be
// read, 8 when the program does not fit the memory.
int RunDosProgram(int argc, char** argv, ProgramMain main, const ProgramLayout& layout);

}  // namespace dos

// What the programs use of this header.
using dos::RunDosProgram;
