// The one boundary of the file system to the host: every call the drives
// make of the host's file system goes through here, and the host's answers
// become DOS errors. Paths are host paths (UTF-8).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/core/descriptor.h"
#include "dos/kernel/errors.h"

namespace dos {

// The DOS error for a host errno; fallback for what has no closer match.
DosError HostError(int error, DosError fallback);

// How DOS sees a host entry: read-only when it has no write bit at all or
// the host would refuse this process a write (another owner, a read-only
// mount, an immutable file); directory, else archive.
inline constexpr mode_t HostWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
bool HasNoWriteBits(const struct stat& info);
bool IsReadOnly(const std::string& path, const struct stat& info);
uint8_t AttributesOf(const std::string& path, const struct stat& info);

// The host path of a host directory's entry.
std::string JoinHostPath(const std::string& directory, std::string_view name);

// Entries. HostStat follows a symlink (2 when there is nothing to describe),
// HostLinkStat does not.
DosError HostStat(const std::string& path, struct stat& info);
bool HostLinkStat(const std::string& path, struct stat& info);
// The path with every symlink resolved; false when that fails.
bool HostRealPath(const std::string& path, std::string& real);
// What a listing tells of an entry without a look at the entry.
enum class ListedKind : uint8_t { Unknown, Directory, Link, Other };
struct ListedName {
  std::string Name;
  ListedKind Kind = ListedKind::Unknown;
};
// The names in a host directory in the host's order (no "." and ".."), one
// read of its entries, and how the host describes the directory read (as
// before its entries were read); false when it cannot be opened or read
// (the names read until then stay).
bool HostListDirectory(const std::string& directory, std::vector<ListedName>& names,
                       struct stat& info);
bool HostDirectoryEmpty(const std::string& directory);
// The host's time now, on the clock it stamps the times of files with.
struct timespec HostClockTime();
// What the host describes so is its null device (/dev/null).
bool IsHostNullDevice(const struct stat& info);
// A host directory whose entries may change.
bool DirectoryWritable(const std::string& directory);
// A host directory, so described, that every user may write without the
// sticky bit, so that another user may rename or replace any entry in it.
bool OthersMayReplaceEntries(const struct stat& directory);
// Bytes the regular files below the root hold (symlinks not followed).
uint64_t HostBytesBelow(const std::string& root);
struct HostSpace {
  uint64_t Total = 0;
  uint64_t Free = 0;
};
HostSpace HostSpaceOf(const std::string& path);
std::string HostCurrentDirectory();  // "" when the host cannot say

DosError HostMakeDirectory(const std::string& path);
DosError HostRemoveDirectory(const std::string& path);
DosError HostRemoveFile(const std::string& path);
// Never replaces: a name that exists, also one made meanwhile, answers 5.
DosError HostRename(const std::string& from, const std::string& to);
DosError HostChangeMode(const std::string& path, mode_t mode);

// Opens a regular file and nothing else: no symlink in the last name, and
// no FIFO or device swapped in (opened without blocking, so those cannot
// stall the open), whatever the name was when it was located. What is no
// regular file answers 2.
DosError HostOpenRegular(const std::string& path, int flags, mode_t permissions,
                         UniqueDescriptor& fd, struct stat& info);
// The same open for reading, left without blocking, for a descriptor that
// is only asked about the file's locks.
DosError HostOpenToAskLocks(const std::string& path, UniqueDescriptor& fd, struct stat& info);

// Descriptors.
// One read, as a device answers what it has: a pipe gives what is there
// without waiting for the rest of the buffer.
DosAnswer HostReadSome(int fd, std::span<uint8_t> buffer);
// All of it, or fewer bytes when the disk is full, as DOS answers then.
DosAnswer HostWriteAll(int fd, std::span<const uint8_t> data);
bool HostPosition(int fd, uint64_t& position);
bool HostSeekTo(int fd, uint64_t position);
DosError HostTruncate(int fd, uint64_t size, DosError fallback);
bool HostFileInfo(int fd, struct stat& info);
// Function 68h: the file's data on the disk, and its directory entry.
DosError HostSync(int fd);
void HostSyncDirectory(const std::string& directory);
void HostSetFileMode(int fd, mode_t mode);
// A copy of a descriptor the process was given, closed on exec.
UniqueDescriptor HostDuplicate(int fd);
// A character device of the host (/dev/null, /dev/tty) for reading and
// writing, never becoming the controlling terminal; none when it cannot open.
UniqueDescriptor HostOpenCharacterDevice(const char* path);
// The host path a descriptor names; false when the host cannot say.
bool HostPathOfDescriptor(int fd, std::string& path);

// Host locks on bytes of an open file description (open file description
// locks: they hold against every other open, in this process or another,
// and go with the last descriptor of the open), one call for a range of
// bytes. A shared lock needs a descriptor open for reading.
bool HostHoldSharedLock(int fd, uint64_t offset, uint64_t length);
void HostReleaseLock(int fd, uint64_t offset, uint64_t length);
// True when another open holds a lock on a byte of the range.
bool HostLockedElsewhere(int fd, uint64_t offset, uint64_t length);
// A real pause, for waits on other host processes.
void HostPause(unsigned milliseconds);

}  // namespace dos
