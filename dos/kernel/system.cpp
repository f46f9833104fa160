/*
 * Answers the DOS version from a settable record and the date and time from the clock, working out
 * the day of week itself.
 */
#include "dos/kernel/system.h"

#include "dos/bios/clock.h"

namespace dos {

namespace {

struct SystemState {
  DosVersion Version{6, 22};
};
SystemState System;

// 0 = Sunday, for a Gregorian date.
uint8_t DayOfWeek(uint16_t year, uint16_t month, uint16_t day) {
  constexpr uint8_t monthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day last. 1 January 2000
  // gives 1999 + 499 - 19 + 4 + 0 + 1 = 2484, and 2484 % 7 = 6, a Saturday.
  const unsigned y = month < 3 ? year - 1u : year;
  return uint8_t((y + y / 4 - y / 100 + y / 400 + monthOffsets[(month - 1) % 12] + day) % 7);
}

}  // namespace

void SetDosVersion(DosVersion version) { System.Version = version; }

DosVersion DosServicesVersion() { return System.Version; }

DosDate DosToday() {
  const CivilDate date = CurrentDate();
  return {date.Year, uint8_t(date.Month), uint8_t(date.Day),
          DayOfWeek(date.Year, date.Month, date.Day)};
}

DosTime DosTimeNow() {
  const ClockTime time = CurrentTime();
  return {time.Hour, time.Minute, time.Second, time.Hundredths};
}

}  // namespace dos
