#include "dos/kernel/fs/handles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "dos/bios/keyboard.h"
#include "dos/bios/video.h"
#include "dos/core/pump.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/entries.h"
#include "dos/core/memory.h"
#include "dos/kernel/process.h"

namespace {

enum class EntryType : uint8_t { Free, File, Stream, Device };

struct SftEntry {
  EntryType type = EntryType::Free;
  Device device = Device::None;
  int fd = -1;
  uint16_t references = 0;
  uint8_t mode = 0;   // as opened: access, sharing, no-inherit
  uint8_t drive = 0;  // files: 0 = A:
  bool written = false;
  dev_t hostDevice = 0;
  ino_t hostInode = 0;
  uint16_t deviceInfo = 0;
};

// JFT entries are bytes and 0xFF means free, so 255 entries at most.
constexpr size_t SftSize = 255;
constexpr uint8_t AccessMask = 0x07, SharingMask = 0x70, NoInherit = 0x80;
constexpr uint8_t AccessRead = OpenRead, AccessWrite = OpenWrite;

constexpr uint16_t DriveBits = 0x003F, NotWrittenBit = 0x0040, DeviceBit = 0x0080,
                   RemoteBit = 0x8000;
constexpr uint16_t ConInfo = 0x80D3, NulInfo = 0x8084, AuxInfo = 0x80C0, PrnInfo = 0xA0C0;
constexpr uint16_t StreamInfo = 0x80C0, StreamIn = 0x0001, StreamOut = 0x0002;

std::vector<SftEntry> table;
std::string conPending;  // the rest of the last CON line not read yet
uint8_t conPendingScan = 0;  // CON input owes this scan code

void CloseHostDescriptor(SftEntry& entry) {
  if (entry.fd >= 0) close(entry.fd);
  entry = SftEntry{};
}

SftEntry DeviceEntry(Device device) {
  constexpr struct {
    Device device;
    uint16_t info;
  } infos[] = {{Device::Nul, NulInfo},
               {Device::Con, ConInfo},
               {Device::Aux, AuxInfo},
               {Device::Prn, PrnInfo}};
  SftEntry entry;
  entry.type = EntryType::Device;
  entry.device = device;
  entry.mode = OpenReadWrite;
  for (const auto& i : infos)
    if (i.device == device) entry.deviceInfo = i.info;
  return entry;
}

// The drive that holds a host file the process was given, else the
// current drive.
uint8_t DriveOfDescriptor(int fd) {
  std::error_code error;
  const std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  std::string dosPath;
  if (!error && HostToDosPath(path.string(), dosPath)) return uint8_t(dosPath[0] - 'A');
  return CurrentDrive();
}

// A standard handle redirected to a host file is a file to DOS, a pipe or
// terminal a character device.
SftEntry StandardEntry(int hostFd) {
  if (ConsoleOwnsDescriptor(hostFd)) return DeviceEntry(Device::Con);
  SftEntry entry;
  entry.fd = fcntl(hostFd, F_DUPFD_CLOEXEC, 0);
  if (entry.fd < 0) return DeviceEntry(Device::Nul);
  entry.type = EntryType::Stream;
  entry.mode = hostFd == 0 ? OpenRead : OpenWrite;
  struct stat info;
  if (fstat(entry.fd, &info) == 0 && S_ISREG(info.st_mode))
    entry.deviceInfo = uint16_t(DriveOfDescriptor(entry.fd) & DriveBits);
  else
    entry.deviceInfo = uint16_t(StreamInfo | (hostFd == 0 ? StreamIn : StreamOut));
  return entry;
}

// The current program's job file table; none while no program runs.
struct JobFileTable {
  FarPtr table;
  uint16_t count = 0;
};

bool CurrentJobFileTable(JobFileTable& jft) {
  if (CurrentPsp() == 0) return false;
  const ProgramSegmentPrefix& psp = Psp();
  jft = {psp.HandleTable, psp.HandleCount};
  return InMemory(jft.table, jft.count);
}

DosError EntryOfHandle(uint16_t handle, uint8_t& index) {
  JobFileTable jft;
  if (!CurrentJobFileTable(jft) || handle >= jft.count) return DosError::InvalidHandle;
  index = PeekByte(jft.table + handle);
  if (index >= table.size() || table[index].type == EntryType::Free) return DosError::InvalidHandle;
  return DosError::None;
}

DosError FreeHandleSlot(uint16_t& handle) {
  JobFileTable jft;
  if (!CurrentJobFileTable(jft)) return DosError::TooManyOpenFiles;
  for (handle = 0; handle < jft.count; ++handle)
    if (PeekByte(jft.table + handle) == JftUnused) return DosError::None;
  return DosError::TooManyOpenFiles;
}

DosError FreeEntry(uint8_t& index) {
  for (index = 0; index < table.size(); ++index)
    if (table[index].type == EntryType::Free) return DosError::None;
  return DosError::TooManyOpenFiles;
}

void ReleaseEntry(uint8_t index) {
  SftEntry& entry = table[index];
  if (entry.references > 0) --entry.references;
  if (entry.references == 0) CloseHostDescriptor(entry);
}

// A free handle of the program and a free entry of the table, found before
// the host is touched so that a full table changes nothing.
struct FreeSlots {
  uint16_t handle = 0;
  uint8_t index = 0;
};

DosError ReserveSlots(FreeSlots& slots) {
  if (const DosError error = FreeHandleSlot(slots.handle); error != DosError::None) return error;
  return FreeEntry(slots.index);
}

DosAnswer InstallEntry(const FreeSlots& slots, SftEntry entry) {
  entry.references = 1;
  table[slots.index] = entry;
  JobFileTable jft;
  CurrentJobFileTable(jft);
  PokeByte(jft.table + slots.handle, slots.index);
  return {DosError::None, slots.handle};
}

DosAnswer InstallDevice(Device device) {
  FreeSlots slots;
  if (const DosError error = ReserveSlots(slots); error != DosError::None) return {error, 0};
  return InstallEntry(slots, DeviceEntry(device));
}

bool Denies(uint8_t sharing, uint8_t access) {
  switch (sharing) {
    case ShareDenyAll: return true;
    case ShareDenyWrite: return access != AccessRead;
    case ShareDenyRead: return access != AccessWrite;
    default: return false;
  }
}

bool SharingAllows(uint8_t held, uint8_t wanted) {
  const uint8_t heldSharing = held & SharingMask, wantedSharing = wanted & SharingMask;
  if (heldSharing == ShareCompat || wantedSharing == ShareCompat)
    return heldSharing == wantedSharing;
  return !Denies(heldSharing, wanted & AccessMask) && !Denies(wantedSharing, held & AccessMask);
}

bool SameHostFile(const SftEntry& entry, const struct stat& info) {
  return entry.type == EntryType::File && entry.hostDevice == info.st_dev &&
         entry.hostInode == info.st_ino;
}

DosError CheckSharing(const struct stat& info, uint8_t mode) {
  for (const SftEntry& entry : table)
    if (SameHostFile(entry, info) && !SharingAllows(entry.mode, mode))
      return DosError::SharingViolation;
  return DosError::None;
}

// The personality's own rules, which hold also where the host lets root
// through: a read-only file is not written, and sharing modes hold.
DosError AdmitOpenedFile(const struct stat& info, uint8_t mode) {
  if ((mode & AccessMask) != AccessRead && IsReadOnly(info)) return DosError::AccessDenied;
  return CheckSharing(info, mode);
}

SftEntry FileEntry(int fd, const struct stat& info, uint8_t mode, uint8_t drive) {
  SftEntry entry;
  entry.type = EntryType::File;
  entry.fd = fd;
  entry.mode = mode;
  entry.drive = drive;
  entry.hostDevice = info.st_dev;
  entry.hostInode = info.st_ino;
  entry.deviceInfo = uint16_t(drive & DriveBits);
  return entry;
}

// Opens a regular file and nothing else: no symlink in the last name, and
// no FIFO or device swapped in (O_NONBLOCK keeps those from blocking the
// open), whatever the name was when it was located.
DosError OpenRegularFile(const std::string& hostPath, int flags, mode_t permissions, int& fd,
                         struct stat& info) {
  fd = open(hostPath.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, permissions);
  if (fd < 0) return HostError(errno, DosError::AccessDenied);
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!regular || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    fd = -1;
    return regular ? DosError::AccessDenied : DosError::FileNotFound;
  }
  return DosError::None;
}

int HostOpenFlags(uint8_t access) {
  switch (access) {
    case AccessRead: return O_RDONLY;
    case AccessWrite: return O_WRONLY;
    default: return O_RDWR;
  }
}

bool IsProgramName(std::string_view dosName) {
  return dosName.ends_with(".EXE") || dosName.ends_with(".COM");
}

// Creates or empties the host file, read-write, with the personality's own
// checks; nothing on the host changes when they fail.
DosAnswer CreateHostFile(const DosPath& path, const HostTarget& target, uint16_t attributes,
                         int flags, mode_t permissions) {
  if (!DirectoryWritable(target.parentPath)) return {DosError::AccessDenied, 0};
  FreeSlots slots;
  if (const DosError error = ReserveSlots(slots); error != DosError::None) return {error, 0};
  int fd = -1;
  struct stat info;
  if (const DosError error =
          OpenRegularFile(target.openPath, O_RDWR | O_CREAT | flags, permissions, fd, info);
      error != DosError::None)
    return {error, 0};
  DosError error = AdmitOpenedFile(info, OpenReadWrite);
  if (error == DosError::None && ftruncate(fd, 0) != 0)
    error = HostError(errno, DosError::AccessDenied);
  if (error != DosError::None) {
    close(fd);
    return {error, 0};
  }
  if (attributes & AttrReadOnly) fchmod(fd, info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
  return InstallEntry(slots, FileEntry(fd, info, OpenReadWrite, path.drive));
}

// The characters of a CON line before Enter, as DOS takes them.
constexpr size_t MaxConsoleLine = 127;

// A line from the keyboard with echo, as DOS reads CON; keys past the
// longest line ring the bell.
bool ReadConsoleLine() {
  std::string line;
  for (;;) {
    const uint8_t c = ReadKeyByte(conPendingScan);
    if (c == 0) {
      ReadKeyByte(conPendingScan);  // the scan code of a key without a character
      continue;
    }
    if (c == 0x1B || c == 0x1A) return false;
    if (c == '\r') break;
    if (c == '\b') {
      if (!line.empty()) {
        line.pop_back();
        constexpr uint8_t rubOut[] = {'\b', ' ', '\b'};
        TeletypeText(rubOut);
      }
      continue;
    }
    if (line.size() >= MaxConsoleLine) {
      constexpr uint8_t bell[] = {'\a'};
      TeletypeText(bell);
      continue;
    }
    line.push_back(char(c));
    TeletypeText(std::span(&c, 1));
  }
  constexpr uint8_t newLine[] = {'\r', '\n'};
  TeletypeText(newLine);
  conPending = line + "\r\n";
  return true;
}

size_t ReadConsole(std::span<uint8_t> buffer) {
  if (buffer.empty() || (conPending.empty() && !ReadConsoleLine())) return 0;
  const size_t n = std::min(buffer.size(), conPending.size());
  std::copy_n(conPending.begin(), n, buffer.begin());
  conPending.erase(0, n);
  return n;
}

// One read, as a device answers what it has: a pipe gives what is there
// without waiting for the rest of the buffer.
DosAnswer ReadDescriptor(int fd, std::span<uint8_t> buffer) {
  ssize_t n;
  do n = read(fd, buffer.data(), buffer.size());
  while (n < 0 && errno == EINTR);
  if (n < 0) return {HostError(errno, DosError::ReadFault), 0};
  return {DosError::None, uint16_t(n)};
}

// A short count for a full disk, as DOS answers it.
DosAnswer WriteDescriptor(int fd, std::span<const uint8_t> data) {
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

// Where a file on the drive may end at most: what it holds plus the room
// the drive has left.
uint64_t FileEndLimit(const SftEntry& entry, uint64_t size) {
  if (!DriveAt(entry.drive).quota) return UINT64_MAX;
  return size + DriveFreeBytes(entry.drive);
}

DosAnswer WriteFile(SftEntry& entry, std::span<const uint8_t> data) {
  struct stat info;
  const off_t position = lseek(entry.fd, 0, SEEK_CUR);
  if (position < 0 || fstat(entry.fd, &info) != 0) return {DosError::WriteFault, 0};
  const uint64_t limit = FileEndLimit(entry, uint64_t(info.st_size));
  const uint64_t room = limit > uint64_t(position) ? limit - uint64_t(position) : 0;
  if (data.empty()) {
    // The limit is never below the file's size, so only an extension is cut.
    const uint64_t end = std::min<uint64_t>(uint64_t(position), limit);
    if (ftruncate(entry.fd, off_t(end)) != 0) return {HostError(errno, DosError::WriteFault), 0};
    return {DosError::None, 0};
  }
  return WriteDescriptor(entry.fd, data.first(size_t(std::min<uint64_t>(data.size(), room))));
}

}  // namespace

void StartFileTable() {
  StopFileTable();
  table.assign(SftSize, SftEntry{});
  table[0] = StandardEntry(STDIN_FILENO);
  table[1] = StandardEntry(STDOUT_FILENO);
  table[2] = StandardEntry(STDERR_FILENO);
  table[3] = DeviceEntry(Device::Aux);
  table[4] = DeviceEntry(Device::Prn);
  for (uint8_t i = 0; i < StandardHandleCount; ++i) table[i].references = 1;
}

void StopFileTable() {
  for (SftEntry& entry : table) CloseHostDescriptor(entry);
  table.clear();
  conPending.clear();
  conPendingScan = 0;
}

DosAnswer CreateFile(std::string_view name, uint16_t attributes, bool mustBeNew) {
  if (attributes & (AttrVolume | AttrDirectory)) return {DosError::AccessDenied, 0};
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Write, path, target);
      error != DosError::None)
    return {error, 0};
  switch (target.kind) {
    case EntryKind::Device: return InstallDevice(target.device);
    case EntryKind::Missing: break;
    case EntryKind::File:
      if (mustBeNew) return {DosError::FileExists, 0};
      break;
    default: return {DosError::AccessDenied, 0};
  }
  const mode_t permissions = IsProgramName(path.names.back()) ? 0777 : 0666;
  return CreateHostFile(path, target, attributes, mustBeNew ? O_EXCL : 0, permissions);
}

DosAnswer CreateUniqueFile(std::string& path, uint16_t attributes) {
  if (attributes & (AttrVolume | AttrDirectory)) return {DosError::AccessDenied, 0};
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
    path += '\\';
  DosPath directory;
  HostTarget target;
  if (const DosError error =
          LocateName(path.empty() ? "." : path + ".", false, DiskAccess::Write, directory, target);
      error != DosError::None)
    return {error, 0};
  if (target.kind != EntryKind::Directory) return {DosError::PathNotFound, 0};
  const std::vector<DosEntry> entries = ListDosEntries(target.hostPath);
  // A varying start, then the next numbers: the first name that is free wins.
  uint32_t number = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    uint32_t(getpid()) << 16;
  constexpr unsigned Attempts = 4096;
  for (unsigned attempt = 0; attempt < Attempts;
       ++attempt, number = number * 1103515245u + 12345u) {
    char name[9];
    std::snprintf(name, sizeof name, "%08X", number);
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const DosEntry& e) { return e.dosName == name; }))
      continue;
    HostTarget file = target;
    file.parentPath = target.hostPath;
    file.hostPath = file.openPath = JoinHostPath(target.hostPath, name);
    const DosAnswer answer = CreateHostFile(directory, file, attributes, O_EXCL, 0600);
    if (answer.error == DosError::FileExists) continue;
    if (answer.Ok()) path += name;
    return answer;
  }
  return {DosError::AccessDenied, 0};
}

DosAnswer OpenFile(std::string_view name, uint8_t mode) {
  const uint8_t access = mode & AccessMask, sharing = mode & SharingMask;
  if (access > OpenReadWrite || sharing > ShareDenyNone) return {DosError::InvalidAccess, 0};
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Read, path, target);
      error != DosError::None)
    return {error, 0};
  switch (target.kind) {
    case EntryKind::Device: return InstallDevice(target.device);
    case EntryKind::File: break;
    case EntryKind::Directory: return {DosError::AccessDenied, 0};
    default: return {DosError::FileNotFound, 0};
  }
  FreeSlots slots;
  if (const DosError error = ReserveSlots(slots); error != DosError::None) return {error, 0};
  int fd = -1;
  struct stat info;
  if (const DosError error = OpenRegularFile(target.openPath, HostOpenFlags(access), 0, fd, info);
      error != DosError::None)
    return {error, 0};
  if (const DosError error = AdmitOpenedFile(info, mode); error != DosError::None) {
    close(fd);
    return {error, 0};
  }
  const uint8_t kept = uint8_t(mode & (AccessMask | SharingMask | NoInherit));
  return InstallEntry(slots, FileEntry(fd, info, kept, path.drive));
}

DosError CloseHandle(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  JobFileTable jft;
  CurrentJobFileTable(jft);
  PokeByte(jft.table + handle, JftUnused);
  ReleaseEntry(index);
  return DosError::None;
}

DosAnswer ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  SftEntry& entry = table[index];
  if ((entry.mode & AccessMask) == AccessWrite) return {DosError::AccessDenied, 0};
  switch (entry.type) {
    case EntryType::Device:
      return {DosError::None, uint16_t(entry.device == Device::Con ? ReadConsole(buffer) : 0)};
    case EntryType::File:
      if (const DosError error = CheckDrive(entry.drive, DiskAccess::Read, DiskArea::Data);
          error != DosError::None)
        return {error, 0};
      [[fallthrough]];
    default: return ReadDescriptor(entry.fd, buffer);
  }
}

DosAnswer WriteHandle(uint16_t handle, std::span<const uint8_t> data) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  SftEntry& entry = table[index];
  if ((entry.mode & AccessMask) == AccessRead) return {DosError::AccessDenied, 0};
  entry.written = true;
  switch (entry.type) {
    case EntryType::Device:
      if (entry.device == Device::Con) TeletypeText(data);
      return {DosError::None, uint16_t(data.size())};
    case EntryType::File:
      if (const DosError error = CheckDrive(entry.drive, DiskAccess::Write, DiskArea::Data);
          error != DosError::None)
        return {error, 0};
      return WriteFile(entry, data);
    default: return WriteDescriptor(entry.fd, data);
  }
}

DosError SeekHandle(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  if (origin > SeekEnd) return DosError::InvalidFunction;
  const SftEntry& entry = table[index];
  if (entry.type != EntryType::File) {
    position = 0;
    return DosError::None;
  }
  struct stat info;
  const off_t current = lseek(entry.fd, 0, SEEK_CUR);
  if (current < 0 || fstat(entry.fd, &info) != 0) return DosError::SeekError;
  const int64_t base = origin == SeekStart ? 0 : origin == SeekCurrent ? current : info.st_size;
  const int64_t target = origin == SeekStart ? int64_t(offset) : base + int32_t(offset);
  if (target < 0 || target > int64_t(UINT32_MAX)) return DosError::SeekError;
  if (lseek(entry.fd, off_t(target), SEEK_SET) < 0) return DosError::SeekError;
  position = uint32_t(target);
  return DosError::None;
}

DosAnswer DuplicateHandle(uint16_t handle) {
  uint8_t index = 0;
  uint16_t copy = 0;
  DosError error = EntryOfHandle(handle, index);
  if (error == DosError::None) error = FreeHandleSlot(copy);
  if (error != DosError::None) return {error, 0};
  JobFileTable jft;
  CurrentJobFileTable(jft);
  PokeByte(jft.table + copy, index);
  ++table[index].references;
  return {DosError::None, copy};
}

DosError ForceDuplicateHandle(uint16_t handle, uint16_t onto) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  JobFileTable jft;
  CurrentJobFileTable(jft);
  if (onto >= jft.count) return DosError::InvalidHandle;
  if (onto == handle) return DosError::None;
  uint8_t previous = 0;
  if (EntryOfHandle(onto, previous) == DosError::None) CloseHandle(onto);
  PokeByte(jft.table + onto, index);
  ++table[index].references;
  return DosError::None;
}

DosAnswer HandleDeviceInfo(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  const SftEntry& entry = table[index];
  if (entry.deviceInfo & DeviceBit) return {DosError::None, entry.deviceInfo};
  return {DosError::None, uint16_t(entry.deviceInfo | (entry.written ? 0 : NotWrittenBit))};
}

DosAnswer HandleRemoteInfo(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  const SftEntry& entry = table[index];
  const bool remote = entry.type == EntryType::File && DriveAt(entry.drive).remote;
  return {DosError::None, uint16_t(remote ? RemoteBit : 0)};
}

bool HostFileIsOpen(const std::string& hostPath) {
  struct stat info;
  if (stat(hostPath.c_str(), &info) != 0) return false;
  return std::any_of(table.begin(), table.end(),
                     [&](const SftEntry& entry) { return SameHostFile(entry, info); });
}
