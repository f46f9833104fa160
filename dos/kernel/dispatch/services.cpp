#include "dos/kernel/dispatch/services.h"

#include <cstdio>

#include "dos/bios/clock.h"
#include "dos/kernel/critical.h"
#include "dos/kernel/dispatch/int21.h"
#include "dos/kernel/fs/directories.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/find.h"
#include "dos/kernel/fs/handles.h"
#include "dos/kernel/process.h"

namespace {

constexpr uint8_t DosVector = 0x21;

struct ServicesState {
  DosVersion Version{6, 22};
};
ServicesState Services;

// 0 = Sunday, for a Gregorian date.
uint8_t DayOfWeek(uint16_t year, uint16_t month, uint16_t day) {
  constexpr uint8_t monthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const unsigned y = month < 3 ? year - 1u : year;
  return uint8_t((y + y / 4 - y / 100 + y / 400 + monthOffsets[(month - 1) % 12] + day) % 7);
}

}  // namespace

void StartDosServices(const MachineConfig& config) {
  Services.Version = {config.VersionMajor, config.VersionMinor};
  ResetProcess();
  StartDrives(config);
  StartFileTable();
  StartFindFile();
  InstallDefaultCriticalHandler();
  SetVector(DosVector, HostEntry(DosInterrupt));
  if (!SetStartDirectory(config))
    std::fprintf(stderr, "DOS_CWD: %s is no directory of a drive; starting at the root\n",
                 config.StartDirectory.c_str());
}

void StopDosServices() { StopFileTable(); }

DosVersion DosServicesVersion() { return Services.Version; }

DosDate DosToday() {
  const CivilDate date = CurrentDate();
  return {date.Year, uint8_t(date.Month), uint8_t(date.Day),
          DayOfWeek(date.Year, date.Month, date.Day)};
}
