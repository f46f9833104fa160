/*
 * Turns the file system's requests into Linux system calls and their outcome into DOS terms: a
 * DosError, a flag or a filled structure. Where success is a plain zero, the result goes through
 * Answered, which hands errno to HostError together with a fallback the caller picks. Path
 * functions look the name up afresh at each call, while descriptor functions work on what an
 * earlier open returned. ReadDirectoryNames and OpenRegular do the shared work behind the listings
 * and the opens of regular files. No state is kept here between calls.
 */
#include "dos/kernel/fs/hostfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "dos/kernel/calls.h"

namespace dos {

namespace fs = std::filesystem;

namespace {

// The system call runs as the argument, so errno is still its own when the body reads it. Put no
// other call between the two.
DosError Answered(int result, DosError fallback) {
  return result == 0 ? DosError::None : HostError(errno, fallback);
}

ListedKind KindOfListed(unsigned char type) {
  switch (type) {
    case DT_DIR: return ListedKind::Directory;
    case DT_LNK: return ListedKind::Link;
    case DT_UNKNOWN: return ListedKind::Unknown;
    default: return ListedKind::Other;
  }
}

// Up to limit names of a host directory in the host's order, without "."
// and "..": one open, the reads of the entries, one close; with info, how
// the host describes the directory opened, before its entries are read.
// False when the directory cannot be opened or read; the names read until
// then stay.
bool ReadDirectoryNames(const std::string& directory, size_t limit, std::vector<ListedName>& names,
                        struct stat* info = nullptr) {
  const UniqueDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The description has to come before the entries: a change made during the reading then moves
  // the change time past the one reported here, and a listing kept under it no longer matches.
  if (!fd || (info && fstat(fd.Get(), info) != 0)) return false;
  alignas(dirent64) char buffer[32768];
  for (;;) {
    const ssize_t length = getdents64(fd.Get(), buffer, sizeof buffer);
    if (length < 0) return false;
    if (length == 0) return true;
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      // Records vary in length, so d_reclen leads to the next one. The step comes before the test
      // for dots, or a skipped entry would be met again forever.
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // Tested before adding: with a limit of 1 the first real name is kept and a second one ends
      // the reading.
      if (names.size() == limit) return true;
      names.push_back({std::string(name), KindOfListed(entry->d_type)});
    }
  }
}

}  // namespace

// What is not listed, ENOSPC or EIO for instance, takes the fallback, so the same errno can answer
// ReadFault from a read and AccessDenied from a removal.
DosError HostError(int error, DosError fallback) {
  switch (error) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return DosError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return DosError::AccessDenied;
    case EEXIST: return DosError::FileExists;
    case EMFILE:
    case ENFILE: return DosError::TooManyOpenFiles;
    case EXDEV: return DosError::NotSameDevice;
    default: return fallback;
  }
}

bool HasNoWriteBits(const struct stat& info) { return (info.st_mode & HostWriteBits) == 0; }

// The mode bits are asked first because a privileged process passes the access check even on a
// file of mode 0444. The access check uses the effective ids, as an open does. A failure of
// another sort, such as a name that has vanished, does not count as read-only.
bool IsReadOnly(const std::string& path, const struct stat& info) {
  if (HasNoWriteBits(info)) return true;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return false;
  return errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY;
}

uint8_t AttributesOf(const std::string& path, const struct stat& info) {
  const uint8_t kind = S_ISDIR(info.st_mode) ? AttrDirectory : AttrArchive;
  return uint8_t(kind | (IsReadOnly(path, info) ? AttrReadOnly : 0));
}

// Adds a slash only where none ends the directory: "/" and "A" give "/A", "/d" and "A" give
// "/d/A". An empty directory counts as the root.
std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

DosError HostStat(const std::string& path, struct stat& info) {
  return Answered(stat(path.c_str(), &info), DosError::FileNotFound);
}

bool HostLinkStat(const std::string& path, struct stat& info) {
  return lstat(path.c_str(), &info) == 0;
}

bool HostRealPath(const std::string& path, std::string& real) {
  // The kernel resolves the whole path in one open and names what it found;
  // realpath asks for every name on the way.
  const UniqueDescriptor fd(open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!fd) return false;
  // This reads a link under /proc; where that cannot be read, realpath below does the work.
  if (HostPathOfDescriptor(fd.Get(), real)) return true;
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return false;
  real = resolved;
  return true;
}

bool HostListDirectory(const std::string& directory, std::vector<ListedName>& names,
                       struct stat& info) {
  return ReadDirectoryNames(directory, SIZE_MAX, names, &info);
}

// A limit of 1 is enough, since one name already settles the answer. A directory that cannot be
// read counts as not empty.
bool HostDirectoryEmpty(const std::string& directory) {
  std::vector<ListedName> names;
  return ReadDirectoryNames(directory, 1, names) && names.empty();
}

struct timespec HostClockTime() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

// Compares device numbers, not paths, so another node for the same device is recognised too. The
// mode is tested first because st_rdev means something only for device nodes.
bool IsHostNullDevice(const struct stat& info) {
  struct stat null;
  return S_ISCHR(info.st_mode) && HostStat("/dev/null", null) == DosError::None &&
         S_ISCHR(null.st_mode) && info.st_rdev == null.st_rdev;
}

bool DirectoryWritable(const std::string& directory) {
  struct stat info;
  return HostStat(directory, info) == DosError::None && S_ISDIR(info.st_mode) &&
         !IsReadOnly(directory, info);
}

// Mode 0777 answers true; 01777, usual for /tmp, answers false, because the sticky bit keeps users
// from renaming or removing what others own.
bool OthersMayReplaceEntries(const struct stat& directory) {
  return S_ISDIR(directory.st_mode) && (directory.st_mode & S_IWOTH) &&
         !(directory.st_mode & S_ISVTX);
}

uint64_t HostBytesBelow(const std::string& root) {
  std::error_code error;
  uint64_t used = 0;
  // An error in moving on ends the walk, and the sum reached so far is returned; an error on a
  // single entry merely leaves that entry out.
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code entryError;
    // The symlink test must come first, since is_regular_file follows links and would count the
    // target's bytes.
    if (it->is_symlink(entryError) || !it->is_regular_file(entryError)) continue;
    const uintmax_t size = it->file_size(entryError);
    if (!entryError) used += size;
  }
  return used;
}

// Block counts are in units of f_frsize: 1000 blocks of 4096 bytes make a Total of 4,096,000. Free
// takes f_bavail, which leaves out blocks reserved for privileged users. On failure both are 0.
HostSpace HostSpaceOf(const std::string& path) {
  struct statvfs info;
  if (statvfs(path.c_str(), &info) != 0) return {};
  return {uint64_t(info.f_blocks) * info.f_frsize, uint64_t(info.f_bavail) * info.f_frsize};
}

std::string HostCurrentDirectory() {
  std::error_code error;
  const std::string path = fs::current_path(error).string();
  return error ? std::string() : path;
}

// The process's umask takes bits away from 0777, so a umask of 022 leaves 0755.
DosError HostMakeDirectory(const std::string& path) {
  return Answered(mkdir(path.c_str(), 0777), DosError::AccessDenied);
}

DosError HostRemoveDirectory(const std::string& path) {
  return Answered(rmdir(path.c_str()), DosError::AccessDenied);
}

DosError HostRemoveFile(const std::string& path) {
  return Answered(unlink(path.c_str()), DosError::AccessDenied);
}

DosError HostRename(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return DosError::None;
  // Answered here because HostError would turn EEXIST into FileExists, while a DOS rename onto an
  // existing name reports AccessDenied.
  if (errno == EEXIST) return DosError::AccessDenied;
  // File systems without the exclusive rename: the caller checked the name.
  if (errno == EINVAL) return Answered(rename(from.c_str(), to.c_str()), DosError::AccessDenied);
  return HostError(errno, DosError::AccessDenied);
}

DosError HostChangeMode(const std::string& path, mode_t mode) {
  return Answered(chmod(path.c_str(), mode), DosError::AccessDenied);
}

namespace {

// Opens, then checks the type on the descriptor itself, so the answer holds for the very file
// opened even if the name is replaced meanwhile. The caller's fd is set only on success; info may
// be filled on failure too.
DosError OpenRegular(const std::string& path, int flags, mode_t permissions, bool blockingAfter,
                     UniqueDescriptor& fd, struct stat& info) {
  // What an exclusive create opens it has made itself: nothing can be there
  // that would stall the open.
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  UniqueDescriptor opened(open(
      path.c_str(), flags | O_NOFOLLOW | (exclusive ? 0 : O_NONBLOCK) | O_CLOEXEC, permissions));
  if (!opened) return HostError(errno, DosError::AccessDenied);
  if (fstat(opened.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return DosError::FileNotFound;
  // The status flags as opened, less O_NONBLOCK.
  if (blockingAfter && !exclusive && fcntl(opened.Get(), F_SETFL, flags) != 0)
    return DosError::AccessDenied;
  // F_SETFL above ignores the access mode and the creation flags, so passing flags whole changes
  // just the status flags.
  fd = std::move(opened);
  return DosError::None;
}

}  // namespace

DosError HostOpenRegular(const std::string& path, int flags, mode_t permissions,
                         UniqueDescriptor& fd, struct stat& info) {
  return OpenRegular(path, flags, permissions, true, fd, info);
}

DosError HostOpenToAskLocks(const std::string& path, UniqueDescriptor& fd, struct stat& info) {
  return OpenRegular(path, O_RDONLY, 0, false, fd, info);
}

// A signal that interrupts before any data arrives restarts the read. None with a count of 0 is
// the end of the file, not an error.
DosAnswer HostReadSome(int fd, std::span<uint8_t> buffer) {
  ssize_t n;
  do n = read(fd, buffer.data(), buffer.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) return {HostError(errno, DosError::ReadFault), 0};
  return {DosError::None, uint16_t(n)};
}

// A short write goes on from where it stopped. A full disk, a size limit or a quota ends with None
// and the count so far, even 0, so the caller must compare counts. Another error is reported only
// if nothing was written; otherwise the partial count is returned.
DosAnswer HostWriteAll(int fd, std::span<const uint8_t> data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) break;
    if (n < 0)
      return done ? DosAnswer{DosError::None, uint16_t(done)}
                  : DosAnswer{HostError(errno, DosError::WriteFault), 0};
    done += size_t(n);
  }
  return {DosError::None, uint16_t(done)};
}

bool HostPosition(int fd, uint64_t& position) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  position = uint64_t(at);
  return true;
}

bool HostSeekTo(int fd, uint64_t position) { return lseek(fd, off_t(position), SEEK_SET) >= 0; }

DosError HostTruncate(int fd, uint64_t size, DosError fallback) {
  return Answered(ftruncate(fd, off_t(size)), fallback);
}

bool HostFileInfo(int fd, struct stat& info) { return fstat(fd, &info) == 0; }

DosError HostSync(int fd) { return Answered(fsync(fd), DosError::WriteFault); }

// Best effort: failure to open or sync is not reported.
void HostSyncDirectory(const std::string& directory) {
  const UniqueDescriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) fsync(fd.Get());
}

void HostSetFileMode(int fd, mode_t mode) { fchmod(fd, mode); }

// The copy shares the file position and status flags with the original, so a seek through one
// moves both.
UniqueDescriptor HostDuplicate(int fd) { return UniqueDescriptor(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

UniqueDescriptor HostOpenCharacterDevice(const char* path) {
  return UniqueDescriptor(open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

// The path is assigned before the error is looked at, so a failure leaves it empty.
bool HostPathOfDescriptor(int fd, std::string& path) {
  std::error_code error;
  path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
  return !error;
}

namespace {

// The structure starts zeroed because open file description locks require l_pid to be 0. A length
// of 0 would mean up to the end of the file, however far it grows.
struct flock ByteLock(short type, uint64_t offset, uint64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = off_t(offset);
  lock.l_len = off_t(length);
  return lock;
}

}  // namespace

bool HostHoldSharedLock(int fd, uint64_t offset, uint64_t length) {
  struct flock lock = ByteLock(F_RDLCK, offset, length);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

void HostReleaseLock(int fd, uint64_t offset, uint64_t length) {
  struct flock lock = ByteLock(F_UNLCK, offset, length);
  fcntl(fd, F_OFD_SETLK, &lock);
}

// Asks about a write lock, which conflicts with shared and exclusive locks alike, but places none.
// The kernel sets l_type to F_UNLCK when nothing conflicts. Locks of this same open do not show,
// and a failed query answers false.
bool HostLockedElsewhere(int fd, uint64_t offset, uint64_t length) {
  struct flock lock = ByteLock(F_WRLCK, offset, length);
  return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// 1500 ms becomes 1 s and 500,000,000 ns. An interrupted sleep writes the time left back into
// pause, so the repeat waits only for the rest.
void HostPause(unsigned milliseconds) {
  struct timespec pause {
    time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L
  };
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

}  // namespace dos
