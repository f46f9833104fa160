// The drive table: A: to Z: on host directories, each with its state, an
// optional quota, and its current directory; and the current drive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/core/config.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/critical.h"

inline constexpr uint8_t DriveCount = 26;
// Longest current directory DOS keeps: the text after "X:\".
inline constexpr size_t MaxDirectoryLength = 63;

struct DriveRecord {
  DriveState state = DriveState::Absent;
  std::string hostRoot;  // absolute, no trailing slash; "" = the host root
  bool remote = false;
  std::optional<uint64_t> quota;  // bytes the drive may hold in all
  // Code page 437, without drive and leading '\'; "" = the root.
  std::string currentDirectory;
};

void StartDrives(const MachineConfig& config);

// Absent drive: 15. Mapped: 0. Not ready: the critical error (see
// dos/kernel/critical.h): retry asks again (a handler that keeps answering
// retry is taken as fail after a bound, so a run never hangs), fail answers
// 83, ignore the drive's own error 21, abort ends the program with 255.
DosError CheckDrive(uint8_t drive, DiskAccess access, DiskArea area);

// drive: 0 = A:. Any number past Z: answers an absent drive.
DriveRecord& DriveAt(uint8_t drive);
bool DriveExists(uint8_t drive);
uint8_t CurrentDrive();
// Selects a drive that exists; the others leave the current drive as it is.
void SelectDrive(uint8_t drive);

// The host directory of the drive's root ("/" for the host root).
std::string DriveRootPath(uint8_t drive);

// Bytes that may still be written to the drive: the quota minus what its
// files hold, or what the host file system has free.
uint64_t DriveFreeBytes(uint8_t drive);
// Function 36h: drive 0 = current, 1 = A:; sectorsPerCluster 0xFFFF for a
// drive that does not exist or is not ready.
DiskFree FreeSpace(uint8_t drive);
