// Start of zyklos: the subsystems in their order, the Scheduler's colours,
// the banner, the command table, and the dispatch on the first argument.
#pragma once

#include <cstdint>

#include "dos/core/cp437.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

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

// The program's entry.
void ZyklosMain();
