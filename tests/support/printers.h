// How GoogleTest prints the machine's own value types in test names and
// failures, instead of as raw bytes.
#pragma once

#include <cstdio>
#include <ostream>

#include "dos/core/config.h"

// Beside the types, where GoogleTest looks for them.
namespace dos {

inline void PrintTo(const CivilDate& date, std::ostream* out) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(date.Year), unsigned(date.Month),
                unsigned(date.Day));
  *out << text;
}

inline void PrintTo(const CivilTime& time, std::ostream* out) {
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(time.Hour), unsigned(time.Minute),
                unsigned(time.Second));
  *out << text;
}

}  // namespace dos
