#include "dos/kernel/fs/drives.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "dos/kernel/process.h"

namespace {

std::array<DriveRecord, DriveCount> drives;
DriveRecord noDrive;  // what numbers past Z: see
uint8_t currentDrive = 2;

constexpr uint16_t BytesPerSector = 512;
// 32 KB clusters at most, so that free bytes stay below 2 GB as on FAT16.
constexpr uint16_t MaxSectorsPerCluster = 64;
constexpr uint16_t MaxClusters = 0xFFFF;

uint64_t UsedBytes(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code error;
  uint64_t used = 0;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entryError;
    if (it->is_symlink(entryError) || !it->is_regular_file(entryError)) continue;
    const uintmax_t size = it->file_size(entryError);
    if (!entryError) used += size;
  }
  return used;
}

struct DriveSpace {
  uint64_t total = 0;
  uint64_t free = 0;
};

DriveSpace SpaceOf(uint8_t drive) {
  const DriveRecord& record = DriveAt(drive);
  const std::string root = DriveRootPath(drive);
  if (record.quota) {
    const uint64_t used = UsedBytes(root);
    return {*record.quota, *record.quota > used ? *record.quota - used : 0};
  }
  struct statvfs info;
  if (statvfs(root.c_str(), &info) != 0) return {};
  return {uint64_t(info.f_blocks) * info.f_frsize, uint64_t(info.f_bavail) * info.f_frsize};
}

}  // namespace

void StartDrives(const MachineConfig& config) {
  for (uint8_t d = 0; d < DriveCount; ++d) {
    const DriveConfig& drive = config.drives[d];
    drives[d] = DriveRecord{drive.state, drive.hostRoot, drive.remote, drive.quota, ""};
  }
  currentDrive = 2;
  if (!DriveExists(currentDrive)) {
    const auto first = std::find_if(drives.begin(), drives.end(), [](const DriveRecord& d) {
      return d.state != DriveState::Absent;
    });
    if (first != drives.end()) currentDrive = uint8_t(first - drives.begin());
  }
}

DosError CheckDrive(uint8_t drive, DiskAccess access, DiskArea area) {
  constexpr unsigned RetryLimit = 16;
  for (unsigned attempt = 0;; ++attempt) {
    switch (DriveAt(drive).state) {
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

DriveRecord& DriveAt(uint8_t drive) {
  if (drive < DriveCount) return drives[drive];
  noDrive = DriveRecord{};
  return noDrive;
}

bool DriveExists(uint8_t drive) { return DriveAt(drive).state != DriveState::Absent; }

uint8_t CurrentDrive() { return currentDrive; }

void SelectDrive(uint8_t drive) {
  if (DriveExists(drive)) currentDrive = drive;
}

std::string DriveRootPath(uint8_t drive) {
  const std::string& root = DriveAt(drive).hostRoot;
  return root.empty() ? "/" : root;
}

uint64_t DriveFreeBytes(uint8_t drive) { return SpaceOf(drive).free; }

DiskFree FreeSpace(uint8_t drive) {
  const uint8_t d = drive == 0 ? CurrentDrive() : uint8_t(drive - 1);
  if (CheckDrive(d, DiskAccess::Read, DiskArea::Fat) != DosError::None) return {0xFFFF, 0, 0, 0};
  const DriveSpace space = SpaceOf(d);
  uint16_t sectorsPerCluster = 1;
  while (sectorsPerCluster < MaxSectorsPerCluster &&
         space.total / (uint64_t(BytesPerSector) * sectorsPerCluster) > MaxClusters)
    sectorsPerCluster = uint16_t(sectorsPerCluster * 2);
  const uint64_t clusterBytes = uint64_t(BytesPerSector) * sectorsPerCluster;
  const uint16_t total = uint16_t(std::min<uint64_t>(space.total / clusterBytes, MaxClusters));
  const uint16_t free = uint16_t(std::min<uint64_t>(space.free / clusterBytes, total));
  return {sectorsPerCluster, free, BytesPerSector, total};
}
