// The drive table: A: to Z: on host directories, each with its state, an
// optional quota, and its current directory; and the current drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/core/config.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/critical.h"

namespace dos {

inline constexpr uint8_t DriveCount = 26;

struct DriveRecord {
  DriveState State = DriveState::Absent;
  std::string HostRoot;       // absolute, no trailing slash; "" = the host root
  std::string CanonicalRoot;  // see CanonicalRootPath; "" until resolved
  bool Remote = false;
  std::optional<uint64_t> Quota;  // bytes the drive may hold in all
  // Code page 437, without drive and leading '\'; "" = the root.
  std::string CurrentDirectory;
};

void StartDrives(const MachineConfig& config);

// Absent drive: 15. Mapped: 0. Not ready: the critical error (see
// dos/kernel/critical.h): retry asks again (a handler that keeps answering
// retry is taken as fail after a bound, so a run never hangs), fail answers
// 83, ignore the drive's own error 21, abort ends the program with 255.
DosError CheckDrive(uint8_t drive, DiskAccess access, DiskArea area);

// drive: 0 = A:. Any number past Z: answers an absent drive.
const DriveRecord& DriveAt(uint8_t drive);
// The drive a DOS drive number names: 0 = the current drive, 1 = A:.
uint8_t DriveOfNumber(uint8_t number);
// A drive past Z: has no directory and no state to change.
void SetCurrentDirectoryOf(uint8_t drive, std::string directory);
// A drive becoming ready or not, as when a disk goes in or out.
void SetDriveState(uint8_t drive, DriveState state);
bool DriveExists(uint8_t drive);
uint8_t CurrentDrive();
// Selects a drive that exists; the others leave the current drive as it is.
void SelectDrive(uint8_t drive);

// Maps the first free drive from Z: down to the host directory (absolute,
// normalised), for a directory too deep for DOS to name; false when every
// letter is taken.
bool MapOwnDrive(const std::string& hostDirectory, uint8_t& drive);

// The host directory of the drive's root ("/" for the host root).
std::string DriveRootPath(uint8_t drive);
// The root with every symlink resolved, which the drive's entries must stay
// within. The configuration fixes the root, so it is resolved once: when
// the drive is mapped, or at the first use after that where the host could
// not resolve it then; until then it is the root as configured.
std::string CanonicalRootPath(uint8_t drive);

// Bytes that may still be written to the drive: the quota minus what its
// files hold, or what the host file system has free.
uint64_t DriveFreeBytes(uint8_t drive);
// Function 36h: drive 0 = current, 1 = A:; sectorsPerCluster 0xFFFF for a
// drive that does not exist or is not ready.
DiskFree FreeSpace(uint8_t drive);

}  // namespace dos
