// The machine's clock: the BIOS tick count since midnight (1193182 / 65536
// ticks a second, wrapping at midnight with the midnight flag), the date,
// and the virtual clock of tests, which moves only when the program waits.
// Without DOS_TIME the real clock starts at the host's time of day and the
// virtual clock at noon; without DOS_DATE the date starts as the host's.
#pragma once

#include <cstdint>

#include "dos/core/config.h"

namespace dos {

inline constexpr uint32_t TicksPerDay = 0x1800B0;
// One tick, rounded up, so that advancing by it always moves the count.
inline constexpr uint64_t MicrosecondsPerTick = 54926;

void StartClock(const MachineConfig& config);
bool ClockIsVirtual();
// Microseconds the machine has run; the virtual clock counts only waits.
uint64_t ClockMicroseconds();
void AdvanceVirtualClock(uint64_t microseconds);
// Microseconds until the tick count moves on (at least 1).
uint64_t MicrosecondsToNextTick();
// Writes the tick count (0040:006C) and, past midnight, the midnight flag;
// true when the count changed since the last update.
bool UpdateTickCount();
// Today, also for DOS function 2Ah: the start date plus the midnights passed.
CivilDate CurrentDate();
// The time of day, also for DOS function 2Ch.
struct ClockTime {
  uint8_t Hour, Minute, Second, Hundredths;
};
ClockTime CurrentTime();

}  // namespace dos

// What the programs use of this header.
using dos::TicksPerDay;
