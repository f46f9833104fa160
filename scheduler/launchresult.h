// The launch result word as the Scheduler reads it: LaunchEntry's own
// answer for a command without a program name, and what a word that
// started nothing means, in words.
#pragma once

#include <cstdint>
#include <string>

// The answer of LaunchEntry for a command that begins with a blank.
inline constexpr uint16_t NoProgramName = 0xFFFF;

// "program not found", "DOS refused the program: not enough memory", ...
std::string LaunchFailureText(uint16_t result);
