// Start of zyklos: the subsystems in their order, the Scheduler's colours,
// the banner, the command table, and the dispatch on the first argument.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dos/cp437.h"
#include "dos/program.h"
#include "dos/text.h"

inline constexpr auto ProgramVersion = "1.50 "_cp437;

// Attributes of every Scheduler screen, set once by SetSchedulerColors.
extern Global<uint8_t> NormalColor;
extern Global<uint8_t> WarningColor;
// Built once at start, never changed.
extern Global<CountedString<80>> Banner;

// Places the Scheduler's records (colours, banner, command table).
void PlaceSchedulerRecords();
void SetSchedulerColors();
void BuildBanner();
// True when the first argument is /AUTO in any letter case.
bool AutoModeRequested();

// Blanks alternately in front and behind until the text is width long.
template <size_t N>
void CenterPad(CountedString<N>& text, uint8_t width) {
  const size_t target = std::min<size_t>(width, N);
  while (text.Length() < target) {
    PadLeft(text, text.Length() + 1, ' ');
    if (text.Length() < target) text.Append(' ');
  }
}

// The menu loop of the interactive mode; ends the program.
[[noreturn]] void RunInteractive();
// Closes every window, clears the screen, shows the cursor, exit code 0.
[[noreturn]] void ExitScheduler();

// The program's entry.
void ZyklosMain();
