/*
 * Derives the tick count, the date and the time of day from one count of local microseconds.
 * StartClock comes first: it fixes the start time and the offset from the host's clock. From then
 * on MachineNow gives the present, and DayOf splits it into a day and the time since midnight.
 * UpdateTickCount carries the result into the BIOS data area and remembers it, to notice the next
 * change and the next midnight. ClockMicroseconds stands apart: on the real clock it counts by the
 * steady clock, so setting the host's clock does not move it.
 */
#include "dos/bios/clock.h"

#include <chrono>
#include <ctime>

#include "dos/core/memory.h"

namespace dos {

namespace {

constexpr uint64_t MicrosecondsPerDay = 86'400'000'000;
constexpr uint64_t PitHertz = 1'193'182;
constexpr uint64_t PitDivisor = 65'536;
constexpr uint64_t Noon = MicrosecondsPerDay / 2;

// Time is kept as local microseconds since 1970-01-01 00:00, so that the
// day and the time of day come from one count.
struct ClockState {
  ClockKind Kind = ClockKind::Real;
  std::chrono::steady_clock::time_point Started;
  uint64_t VirtualElapsed = 0;
  int64_t StartLocal = 0;  // the machine's time at the start
  int64_t HostOffset = 0;  // real clock: the machine's time minus the host's
  // The count and day of the last update, which UpdateTickCount compares with the present.
  uint32_t LastTicks = 0;
  int64_t LastDay = 0;
};
ClockState Clock;

struct HostNow {
  std::chrono::sys_days Date;
  uint64_t TimeOfDay;
};

// The seconds go through localtime_r for the time zone, while the fraction comes straight from the
// epoch count, which a zone does not shift. Both use the same reading, so they belong to the same
// second.
HostNow HostLocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1'000'000;
  const std::chrono::year_month_day date{std::chrono::year(local.tm_year + 1900),
                                         std::chrono::month(unsigned(local.tm_mon + 1)),
                                         std::chrono::day(unsigned(local.tm_mday))};
  const uint64_t timeOfDay =
      (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) *
          1'000'000 +
      uint64_t(micros);
  return {std::chrono::sys_days(date), timeOfDay};
}

int64_t LocalMicroseconds(std::chrono::sys_days date, uint64_t timeOfDay) {
  return int64_t(date.time_since_epoch().count()) * int64_t(MicrosecondsPerDay) +
         int64_t(timeOfDay);
}

// The real clock reads the host's wall clock each time, so it follows the
// host through suspends and clock adjustments.
int64_t MachineNow() {
  if (ClockIsVirtual()) return Clock.StartLocal + int64_t(Clock.VirtualElapsed);
  const HostNow host = HostLocalNow();
  return LocalMicroseconds(host.Date, host.TimeOfDay) + Clock.HostOffset;
}

// Rounds down before 1970 too: -1 gives day -1, where plain division would give 0 and the time of
// day would turn negative.
int64_t DayOf(int64_t local) {
  const int64_t perDay = int64_t(MicrosecondsPerDay);
  return local >= 0 ? local / perDay : (local - perDay + 1) / perDay;
}

// The product stays near 1e17 for a whole day, well within 64 bits. A day works out at 1573042
// whole ticks, more than the 1573040 of TicksPerDay, so the count rests at 1573039 until midnight.
uint32_t TicksOfTimeOfDay(uint64_t microseconds) {
  const uint64_t ticks = microseconds * PitHertz / (PitDivisor * 1'000'000);
  return uint32_t(ticks < TicksPerDay ? ticks : TicksPerDay - 1);
}

}  // namespace

void StartClock(const MachineConfig& config) {
  const HostNow host = HostLocalNow();
  // Drops the virtual time and the last update of an earlier start.
  Clock = ClockState{};
  Clock.Kind = config.Clock;
  Clock.Started = std::chrono::steady_clock::now();
  uint64_t startOfDay = host.TimeOfDay;
  if (config.Time) {
    startOfDay =
        (uint64_t(config.Time->Hour) * 3600 + config.Time->Minute * 60u + config.Time->Second) *
        1'000'000;
  } else if (config.Clock == ClockKind::Virtual) {
    startOfDay = Noon;
  }
  const std::chrono::sys_days startDate =
      config.Date ? std::chrono::sys_days(std::chrono::year_month_day{
                        std::chrono::year(config.Date->Year),
                        std::chrono::month(config.Date->Month), std::chrono::day(config.Date->Day)})
                  : host.Date;
  Clock.StartLocal = LocalMicroseconds(startDate, startOfDay);
  // Zero when neither date nor time is configured; otherwise MachineNow adds it to each host
  // reading, so the configured start keeps running on.
  Clock.HostOffset = Clock.StartLocal - LocalMicroseconds(host.Date, host.TimeOfDay);
  // Starting from the present day and count keeps the first update from reporting a midnight or a
  // change that did not happen.
  Clock.LastDay = DayOf(Clock.StartLocal);
  Clock.LastTicks = TicksOfTimeOfDay(startOfDay);
  PokeDWord({BiosDataSegment, Bda::TickCount}, Clock.LastTicks);
  PokeBios(Bda::MidnightFlag, 0);
}

bool ClockIsVirtual() { return Clock.Kind == ClockKind::Virtual; }

uint64_t ClockMicroseconds() {
  if (ClockIsVirtual()) return Clock.VirtualElapsed;
  return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - Clock.Started)
                      .count());
}

void AdvanceVirtualClock(uint64_t microseconds) {
  if (ClockIsVirtual()) Clock.VirtualElapsed += microseconds;
}

uint64_t MicrosecondsToNextTick() {
  const int64_t now = MachineNow();
  const auto sinceMidnight = uint64_t(now - DayOf(now) * int64_t(MicrosecondsPerDay));
  // From count 0 the next is 1, due at 54925.4 microseconds; the division below rounds up to
  // 54926, as at 54925 the count would still be 0.
  const uint64_t next = TicksOfTimeOfDay(sinceMidnight) + 1;
  // The first microsecond at which the count is next.
  const uint64_t at = (next * PitDivisor * 1'000'000 + PitHertz - 1) / PitHertz;
  // In the last moments of the day the count is held back and its next step lies behind; 1 stands
  // in for a difference that would wrap around.
  return at > sinceMidnight ? at - sinceMidnight : 1;
}

bool UpdateTickCount() {
  const int64_t now = MachineNow();
  const int64_t day = DayOf(now);
  const uint32_t ticks = TicksOfTimeOfDay(uint64_t(now - day * int64_t(MicrosecondsPerDay)));
  // A host clock set back does not make a midnight.
  if (day > Clock.LastDay) PokeBios(Bda::MidnightFlag, 1);
  // Follows the host backwards as well, so passing the same midnight again sets the flag again.
  // The flag is not cleared here.
  Clock.LastDay = day;
  PokeDWord({BiosDataSegment, Bda::TickCount}, ticks);
  const bool changed = ticks != Clock.LastTicks;
  Clock.LastTicks = ticks;
  return changed;
}

CivilDate CurrentDate() {
  const std::chrono::year_month_day date{
      std::chrono::sys_days(std::chrono::days(DayOf(MachineNow())))};
  return {uint16_t(int(date.year())), uint16_t(unsigned(date.month())),
          uint16_t(unsigned(date.day()))};
}

ClockTime CurrentTime() {
  const int64_t now = MachineNow();
  // Hundredths since midnight: 13:05:09.25 is 4710925, and dividing by 360000, 6000 and 100 gives
  // back 13, 5 and 9, with 25 left over.
  const auto centiseconds =
      uint64_t(now - DayOf(now) * int64_t(MicrosecondsPerDay)) / 10'000;
  return {uint8_t(centiseconds / 360'000), uint8_t(centiseconds / 6'000 % 60),
          uint8_t(centiseconds / 100 % 60), uint8_t(centiseconds % 100)};
}

}  // namespace dos
