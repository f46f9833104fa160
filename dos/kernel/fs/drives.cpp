/*
 * Keeps the one table of drives, with their roots, states and current directories, and the number
 * of the current drive. StartDrives fills it from the configuration and has to run before the
 * other functions can answer usefully. Numbers past the last drive read as one shared absent
 * record, and the setters ignore them, so callers need no range check of their own. CheckDrive
 * turns a drive's state into a DOS error, asking the critical error handler when the drive is not
 * ready, and FreeSpace passes through it before it converts bytes into clusters.
 */
#include "dos/kernel/fs/drives.h"

#include <algorithm>
#include <array>

#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/process.h"

namespace dos {

namespace {

struct DriveTable {
  std::array<DriveRecord, DriveCount> Drives;
  // Counted from 0 = A:, so this is C: until StartDrives or SelectDrive moves it.
  uint8_t CurrentDrive = 2;
};
DriveTable Drives;
const DriveRecord NoDrive;  // what numbers past Z: see

constexpr uint16_t BytesPerSector = 512;
// 32 KB clusters at most, so that free bytes stay below 2 GB as on FAT16.
constexpr uint16_t MaxSectorsPerCluster = 64;
// The most a 16-bit count can hold; at 64 sectors of 512 bytes this makes 2147450880 bytes, just
// under 2 GB.
constexpr uint16_t MaxClusters = 0xFFFF;

std::string RootPathOf(const DriveRecord& record) {
  return record.HostRoot.empty() ? "/" : record.HostRoot;
}

void ResolveRoot(DriveRecord& record) { HostRealPath(RootPathOf(record), record.CanonicalRoot); }

HostSpace SpaceOf(uint8_t drive) {
  const DriveRecord& record = DriveAt(drive);
  const std::string root = DriveRootPath(drive);
  if (record.Quota) {
    const uint64_t used = HostBytesBelow(root);
    // Files may already hold more than the quota, and the unsigned difference would then wrap to a
    // huge number. A quota of 1000 with 300 used leaves 700, with 1200 used 0.
    return {*record.Quota, *record.Quota > used ? *record.Quota - used : 0};
  }
  return HostSpaceOf(root);
}

}  // namespace

void StartDrives(const MachineConfig& config) {
  Drives = DriveTable{};
  for (uint8_t d = 0; d < DriveCount; ++d) {
    const DriveConfig& drive = config.Drives[d];
    Drives.Drives[d] = DriveRecord{drive.State, drive.HostRoot, "", drive.Remote, drive.Quota, ""};
    if (drive.State != DriveState::Absent) ResolveRoot(Drives.Drives[d]);
  }
  // Without C: the first letter that is not absent becomes current, even if its drive is not
  // ready; with no drives at all it stays C:.
  if (!DriveExists(Drives.CurrentDrive)) {
    const auto first =
        std::find_if(Drives.Drives.begin(), Drives.Drives.end(),
                     [](const DriveRecord& d) { return d.State != DriveState::Absent; });
    if (first != Drives.Drives.end()) Drives.CurrentDrive = uint8_t(first - Drives.Drives.begin());
  }
}

DosError CheckDrive(uint8_t drive, DiskAccess access, DiskArea area) {
  constexpr unsigned RetryLimit = 16;
  // The state is read anew on each turn, since the drive may have become ready before the handler
  // answered retry. Attempts 0 to 15 ask the handler; the next one answers fail without asking.
  for (unsigned attempt = 0;; ++attempt) {
    switch (DriveAt(drive).State) {
      case DriveState::Absent: return DosError::InvalidDrive;
      case DriveState::Mapped: return DosError::None;
      case DriveState::NotReady: break;
    }
    if (attempt == RetryLimit) return DosError::FailOnInt24;
    switch (AskCriticalHandler(drive, access, area)) {
      case CriticalAnswer::Retry: break;
      case CriticalAnswer::Ignore: return DosError::NotReady;
      case CriticalAnswer::Fail: return DosError::FailOnInt24;
      case CriticalAnswer::Abort: EndProgram(CriticalExitCode);
    }
  }
}

const DriveRecord& DriveAt(uint8_t drive) {
  return drive < DriveCount ? Drives.Drives[drive] : NoDrive;
}

// A number past Z: needs no test here: 27 becomes 26, which DriveAt answers as absent.
uint8_t DriveOfNumber(uint8_t number) { return number == 0 ? CurrentDrive() : uint8_t(number - 1); }

void SetCurrentDirectoryOf(uint8_t drive, std::string directory) {
  if (drive < DriveCount) Drives.Drives[drive].CurrentDirectory = std::move(directory);
}

void SetDriveState(uint8_t drive, DriveState state) {
  if (drive < DriveCount) Drives.Drives[drive].State = state;
}

bool DriveExists(uint8_t drive) { return DriveAt(drive).State != DriveState::Absent; }

uint8_t CurrentDrive() { return Drives.CurrentDrive; }

void SelectDrive(uint8_t drive) {
  if (DriveExists(drive)) Drives.CurrentDrive = drive;
}

bool MapOwnDrive(const std::string& hostDirectory, uint8_t& drive) {
  // The test comes before the decrement, so the body sees 25 (Z:) down to 0 (A:) although the
  // counter is unsigned.
  for (uint8_t d = DriveCount; d-- > 0;) {
    if (DriveExists(d)) continue;
    Drives.Drives[d] = DriveRecord{DriveState::Mapped, hostDirectory, "", false, std::nullopt, ""};
    ResolveRoot(Drives.Drives[d]);
    drive = d;
    return true;
  }
  return false;
}

std::string DriveRootPath(uint8_t drive) { return RootPathOf(DriveAt(drive)); }

std::string CanonicalRootPath(uint8_t drive) {
  if (drive >= DriveCount) return DriveRootPath(drive);
  DriveRecord& record = Drives.Drives[drive];
  // Empty here means that an earlier attempt did not resolve the root, so it is tried again. If it
  // stays empty, the configured root is answered but not stored, which leaves the next call free
  // to try once more.
  if (record.CanonicalRoot.empty()) ResolveRoot(record);
  return record.CanonicalRoot.empty() ? RootPathOf(record) : record.CanonicalRoot;
}

uint64_t DriveFreeBytes(uint8_t drive) { return SpaceOf(drive).Free; }

DiskFree FreeSpace(uint8_t drive) {
  const uint8_t d = DriveOfNumber(drive);
  if (CheckDrive(d, DiskAccess::Read, DiskArea::Fat) != DosError::None) return {0xFFFF, 0, 0, 0};
  const HostSpace space = SpaceOf(d);
  uint16_t sectorsPerCluster = 1;
  // The cluster size doubles until the count fits 16 bits or the limit is reached. 1 GB is 2097152
  // sectors: 32 per cluster would still give 65536 clusters, one too many, so it ends at 64 with
  // 32768 clusters.
  while (sectorsPerCluster < MaxSectorsPerCluster &&
         space.Total / (uint64_t(BytesPerSector) * sectorsPerCluster) > MaxClusters)
    sectorsPerCluster = uint16_t(sectorsPerCluster * 2);
  const uint64_t clusterBytes = uint64_t(BytesPerSector) * sectorsPerCluster;
  const uint16_t total = uint16_t(std::min<uint64_t>(space.Total / clusterBytes, MaxClusters));
  // Capped by the reported total rather than by MaxClusters, so free never exceeds total on a disk
  // too large to be shown in full.
  const uint16_t free = uint16_t(std::min<uint64_t>(space.Free / clusterBytes, total));
  return {sectorsPerCluster, free, BytesPerSector, total};
}

}  // namespace dos
