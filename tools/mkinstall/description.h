// The readable description of an installation, turned into the record of
// INSTALL.CFG (texts still plain).
//
//   # comment
//   title   = MEIN PROGRAMM 1.0        (at most 60 characters)
//   target  = C:\MEINPROG              (at most 49: the prompt's field)
//   info    = a line of information    (up to 7 lines, 70 characters each)
//   space   = 250000                   (bytes, 0 to 2147483647)
//   closing = a line for the success window (70 characters)
//
// UTF-8, with or without a byte order mark; every character needs a code
// page 437 form. Blanks around a value
// are dropped unless it stands in double quotes. title, target and space
// are required, each once; info and closing are optional.
#pragma once

#include <string>
#include <string_view>

#include "installer/installconfig.h"

inline constexpr size_t TitleLimit = 60;
inline constexpr size_t TargetLimit = 49;
inline constexpr size_t InfoLimit = 70;
inline constexpr size_t ClosingLimit = 70;

// Empty answer: config holds the description. Otherwise the first problem,
// one line beginning with the line number where there is one.
std::string ReadDescription(std::string_view text, InstallerConfigRecord& config);
