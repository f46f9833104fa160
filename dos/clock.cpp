/*
 * Keeps the time of day and the date of the machine from a start point plus elapsed microseconds,
 * which come from the host's steady clock or, in virtual mode, only from AdvanceVirtualClock.
 * StartClock sets the start point and the first tick count. After that UpdateTickCount must be
 * called regularly, as nothing else here brings the BIOS count and the midnight flag up to date.
 */
#include "dos/clock.h"

#include <chrono>
#include <ctime>

#include "dos/memory.h"

namespace {

constexpr uint64_t MicrosecondsPerDay = 86'400'000'000;
constexpr uint64_t PitHertz = 1'193'182;
constexpr uint64_t PitDivisor = 65'536;
constexpr uint64_t Noon = MicrosecondsPerDay / 2;

struct ClockState {
  ClockKind kind = ClockKind::Real;
  std::chrono::steady_clock::time_point started;
  uint64_t virtualElapsed = 0;
  uint64_t startOfDay = 0;  // microseconds after midnight at the start
  std::chrono::sys_days startDate;
  uint32_t lastTicks = 0;
  uint64_t lastDay = 0;
};
ClockState Clock;

struct HostNow {
  std::chrono::sys_days date;
  uint64_t timeOfDay;
};

HostNow HostLocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Taken from the same instant as the seconds, so the fraction cannot belong to a different
  // second.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
  const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                         std::chrono::month(unsigned(local.tm_mon + 1)),
                                         std::chrono::day(unsigned(local.tm_mday))};
  const uint64_t timeOfDay =
      (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) * 1'000'000 +
      uint64_t(micros);
  return {std::chrono::sys_days(date), timeOfDay};
}

// Not cut at midnight: it grows past one day, and the callers divide it into days and time of day.
uint64_t SinceMidnightOfStart() { return Clock.startOfDay + ClockMicroseconds(); }

uint32_t TicksOfTimeOfDay(uint64_t microseconds) {
  // Multiplies first to keep precision; a full day gives about 1.03e17, well within 64 bits. Noon
  // comes to tick 786521.
  const uint64_t ticks = microseconds * PitHertz / (PitDivisor * 1'000'000);
  return uint32_t(ticks < TicksPerDay ? ticks : TicksPerDay - 1);
}

}  // namespace

void StartClock(const MachineConfig& config) {
  const HostNow host = HostLocalNow();
  Clock = ClockState{};
  Clock.kind = config.clock;
  Clock.started = std::chrono::steady_clock::now();
  // A configured time wins for both kinds of clock. Without one the virtual clock starts at noon,
  // so its time of day does not depend on the host.
  if (config.time) {
    Clock.startOfDay = (uint64_t(config.time->hour) * 3600 + config.time->minute * 60u + config.time->second) *
                       1'000'000;
  } else {
    Clock.startOfDay = config.clock == ClockKind::Virtual ? Noon : host.timeOfDay;
  }
  Clock.startDate = config.date ? std::chrono::sys_days(std::chrono::year_month_day{
                                      std::chrono::year(config.date->year), std::chrono::month(config.date->month),
                                      std::chrono::day(config.date->day)})
                                : host.date;
  // Seeded here so that the first update reports a change only if the tick has really moved.
  Clock.lastTicks = TicksOfTimeOfDay(Clock.startOfDay);
  PokeDWord({BiosDataSegment, Bda::TickCount}, Clock.lastTicks);
  PokeBios(Bda::MidnightFlag, 0);
}

bool ClockIsVirtual() { return Clock.kind == ClockKind::Virtual; }

uint64_t ClockMicroseconds() {
  if (ClockIsVirtual()) return Clock.virtualElapsed;
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                        Clock.started)
                      .count());
}

void AdvanceVirtualClock(uint64_t microseconds) {
  // Does nothing on the real clock, so callers need not ask which kind is running.
  if (ClockIsVirtual()) Clock.virtualElapsed += microseconds;
}

bool UpdateTickCount() {
  const uint64_t sinceMidnight = SinceMidnightOfStart();
  const uint64_t day = sinceMidnight / MicrosecondsPerDay;
  const uint32_t ticks = TicksOfTimeOfDay(sinceMidnight % MicrosecondsPerDay);
  // Start at 23:59 and let two minutes pass: the day goes from 0 to 1 and the flag is set. It is a
  // flag and not a count, so two midnights between calls still leave 1.
  if (day != Clock.lastDay) {
    Clock.lastDay = day;
    PokeBios(Bda::MidnightFlag, 1);
  }
  PokeDWord({BiosDataSegment, Bda::TickCount}, ticks);
  // Tested for difference, not growth, because the count falls back at midnight.
  const bool changed = ticks != Clock.lastTicks;
  Clock.lastTicks = ticks;
  return changed;
}

CivilDate CurrentDate() {
  const std::chrono::year_month_day date{
      Clock.startDate + std::chrono::days(int64_t(SinceMidnightOfStart() / MicrosecondsPerDay))};
  return {uint16_t(int(date.year())), uint16_t(unsigned(date.month())), uint16_t(unsigned(date.day()))};
}
