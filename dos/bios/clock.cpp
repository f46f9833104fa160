#include "dos/bios/clock.h"

#include <chrono>
#include <ctime>

#include "dos/core/memory.h"

namespace {

constexpr uint64_t MicrosecondsPerDay = 86'400'000'000;
constexpr uint64_t PitHertz = 1'193'182;
constexpr uint64_t PitDivisor = 65'536;
constexpr uint64_t Noon = MicrosecondsPerDay / 2;

// Time is kept as local microseconds since 1970-01-01 00:00, so that the
// day and the time of day come from one count.
struct ClockState {
  ClockKind kind = ClockKind::Real;
  std::chrono::steady_clock::time_point started;
  uint64_t virtualElapsed = 0;
  int64_t startLocal = 0;  // the machine's time at the start
  int64_t hostOffset = 0;  // real clock: the machine's time minus the host's
  uint32_t lastTicks = 0;
  int64_t lastDay = 0;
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

int64_t LocalMicroseconds(std::chrono::sys_days date, uint64_t timeOfDay) {
  return int64_t(date.time_since_epoch().count()) * int64_t(MicrosecondsPerDay) + int64_t(timeOfDay);
}

// The real clock reads the host's wall clock each time, so it follows the
// host through suspends and clock adjustments.
int64_t MachineNow() {
  if (ClockIsVirtual()) return Clock.startLocal + int64_t(Clock.virtualElapsed);
  const HostNow host = HostLocalNow();
  return LocalMicroseconds(host.date, host.timeOfDay) + Clock.hostOffset;
}

int64_t DayOf(int64_t local) {
  const int64_t perDay = int64_t(MicrosecondsPerDay);
  return local >= 0 ? local / perDay : (local - perDay + 1) / perDay;
}

uint32_t TicksOfTimeOfDay(uint64_t microseconds) {
  const uint64_t ticks = microseconds * PitHertz / (PitDivisor * 1'000'000);
  return uint32_t(ticks < TicksPerDay ? ticks : TicksPerDay - 1);
}

}  // namespace

void StartClock(const MachineConfig& config) {
  const HostNow host = HostLocalNow();
  Clock = ClockState{};
  Clock.kind = config.clock;
  Clock.started = std::chrono::steady_clock::now();
  uint64_t startOfDay = host.timeOfDay;
  if (config.time) {
    startOfDay = (uint64_t(config.time->hour) * 3600 + config.time->minute * 60u + config.time->second) * 1'000'000;
  } else if (config.clock == ClockKind::Virtual) {
    startOfDay = Noon;
  }
  const std::chrono::sys_days startDate =
      config.date ? std::chrono::sys_days(std::chrono::year_month_day{std::chrono::year(config.date->year),
                                                                      std::chrono::month(config.date->month),
                                                                      std::chrono::day(config.date->day)})
                  : host.date;
  Clock.startLocal = LocalMicroseconds(startDate, startOfDay);
  Clock.hostOffset = Clock.startLocal - LocalMicroseconds(host.date, host.timeOfDay);
  Clock.lastDay = DayOf(Clock.startLocal);
  Clock.lastTicks = TicksOfTimeOfDay(startOfDay);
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
  if (ClockIsVirtual()) Clock.virtualElapsed += microseconds;
}

bool UpdateTickCount() {
  const int64_t now = MachineNow();
  const int64_t day = DayOf(now);
  const uint32_t ticks = TicksOfTimeOfDay(uint64_t(now - day * int64_t(MicrosecondsPerDay)));
  // A host clock set back does not make a midnight.
  if (day > Clock.lastDay) PokeBios(Bda::MidnightFlag, 1);
  Clock.lastDay = day;
  PokeDWord({BiosDataSegment, Bda::TickCount}, ticks);
  const bool changed = ticks != Clock.lastTicks;
  Clock.lastTicks = ticks;
  return changed;
}

CivilDate CurrentDate() {
  const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(DayOf(MachineNow())))};
  return {uint16_t(int(date.year())), uint16_t(unsigned(date.month())), uint16_t(unsigned(date.day()))};
}
