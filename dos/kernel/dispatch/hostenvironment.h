// The environment a host child gets. Each host variable the DOS program
// left as it was given goes back exactly as the host had it, also one the
// DOS side cut (a run time hands out 255 characters of a string) or left
// out (no DOS form, or beyond the 32 KB of the block); one the program
// removed stays removed; one it set or added is turned back from DOS form.
// The comparison is with the DOS strings the program was started with, so
// it holds whatever way a value is turned into DOS form.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Forgets the host environment; a machine without one turns every string
// back from DOS form.
void StartHostEnvironment();

// The host environment the program's machine started from (DOS_* settings
// aside) and the DOS strings the program was given for it.
void KeepHostEnvironment(char** hostEnvironment, std::span<const std::string> dosEnvironment);

// The host form of a child's DOS environment strings (code page 437):
// PATH, TMP and TEMP set by the program as host paths, the rest in UTF-8.
std::vector<std::string> HostEnvironmentOf(const std::vector<std::string>& dosStrings);

// The value of the first NAME=value of a host environment; empty when it
// has none.
std::string HostEnvironmentValue(std::span<const std::string> environment, std::string_view name);

}  // namespace dos
