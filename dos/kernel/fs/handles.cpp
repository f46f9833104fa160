#include "dos/kernel/fs/handles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "dos/core/descriptor.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"
#include "dos/core/text.h"
#include "dos/kernel/fs/devices.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/fs/sharing.h"
#include "dos/kernel/fs/temporary.h"
#include "dos/kernel/process.h"

namespace dos {

namespace {

enum class EntryType : uint8_t { Free, File, Stream, Device };

struct SftEntry {
  EntryType Type = EntryType::Free;
  Device CharDevice = Device::None;
  UniqueDescriptor Fd;
  uint16_t References = 0;
  uint8_t Mode = 0;   // as opened: access, sharing, no-inherit
  uint8_t Drive = 0;  // files: 0 = A:
  bool Written = false;
  dev_t HostDevice = 0;
  ino_t HostInode = 0;
  std::string HostDirectory;  // files: where the entry is, for a commit
  uint16_t DeviceInfo = 0;
};

// JFT entries are bytes and 0xFF means free, so 255 entries at most.
constexpr size_t SftSize = 255;

constexpr uint16_t StreamInfo = 0x80C0, StreamIn = 0x0001, StreamOut = 0x0002;

struct FileTableState {
  std::vector<SftEntry> Entries;
  uint32_t UniqueNameStart = 0;  // of this process, so that two started together differ
};
FileTableState FileTable;

SftEntry DeviceEntry(Device device) {
  SftEntry entry;
  entry.Type = EntryType::Device;
  entry.CharDevice = device;
  entry.Mode = OpenReadWrite;
  entry.DeviceInfo = DeviceInformation(device);
  return entry;
}

// The drive that holds a host file the process was given, else the
// current drive.
uint8_t DriveOfDescriptor(int fd) {
  std::string path;
  uint8_t drive = 0;
  return HostPathOfDescriptor(fd, path) && HostPathDrive(path, drive) ? drive : CurrentDrive();
}

// A standard handle redirected to a host file is a file to DOS, a pipe or
// terminal a character device; CON keeps the terminal's descriptor for the host children.
SftEntry StandardEntry(int hostFd) {
  if (ConsoleOwnsDescriptor(hostFd)) {
    SftEntry con = DeviceEntry(Device::Con);
    con.Fd = HostDuplicate(hostFd);
    return con;
  }
  SftEntry entry;
  entry.Fd = HostDuplicate(hostFd);
  if (!entry.Fd) return DeviceEntry(Device::Nul);
  entry.Type = EntryType::Stream;
  entry.Mode = hostFd == 0 ? OpenRead : OpenWrite;
  struct stat info;
  if (HostFileInfo(entry.Fd.Get(), info) && S_ISREG(info.st_mode))
    entry.DeviceInfo = uint16_t(DriveOfDescriptor(entry.Fd.Get()) & DeviceInfoDriveMask);
  else
    entry.DeviceInfo = uint16_t(StreamInfo | (hostFd == 0 ? StreamIn : StreamOut));
  return entry;
}

// The current program's job file table; none while no program runs.
struct JobFileTable {
  FarPtr Table;
  uint16_t Count = 0;
};

bool CurrentJobFileTable(JobFileTable& jft) {
  if (CurrentPsp() == 0) return false;
  const ProgramSegmentPrefix& psp = Psp();
  jft = {psp.HandleTable, psp.HandleCount};
  return InMemory(jft.Table, jft.Count);
}

DosError EntryOfHandle(uint16_t handle, uint8_t& index) {
  JobFileTable jft;
  if (!CurrentJobFileTable(jft) || handle >= jft.Count) return DosError::InvalidHandle;
  index = PeekByte(jft.Table + handle);
  if (index >= FileTable.Entries.size() || FileTable.Entries[index].Type == EntryType::Free)
    return DosError::InvalidHandle;
  return DosError::None;
}

DosError FreeHandleSlot(uint16_t& handle) {
  JobFileTable jft;
  if (!CurrentJobFileTable(jft)) return DosError::TooManyOpenFiles;
  for (handle = 0; handle < jft.Count; ++handle)
    if (PeekByte(jft.Table + handle) == JftUnused) return DosError::None;
  return DosError::TooManyOpenFiles;
}

DosError FreeEntry(uint8_t& index) {
  for (index = 0; index < FileTable.Entries.size(); ++index)
    if (FileTable.Entries[index].Type == EntryType::Free) return DosError::None;
  return DosError::TooManyOpenFiles;
}

void ReleaseEntry(uint8_t index) {
  SftEntry& entry = FileTable.Entries[index];
  if (entry.References > 0) --entry.References;
  if (entry.References == 0) entry = SftEntry{};
}

// A free handle of the program and a free entry of the table, found before
// the host is touched so that a full table changes nothing.
struct FreeSlots {
  uint16_t Handle = 0;
  uint8_t Index = 0;
};

DosError ReserveSlots(FreeSlots& slots) {
  if (const DosError error = FreeHandleSlot(slots.Handle); error != DosError::None) return error;
  return FreeEntry(slots.Index);
}

DosAnswer InstallEntry(const FreeSlots& slots, SftEntry entry) {
  entry.References = 1;
  FileTable.Entries[slots.Index] = std::move(entry);
  JobFileTable jft;
  CurrentJobFileTable(jft);
  PokeByte(jft.Table + slots.Handle, slots.Index);
  return {DosError::None, slots.Handle};
}

DosAnswer InstallDevice(Device device) {
  FreeSlots slots;
  if (const DosError error = ReserveSlots(slots); error != DosError::None) return {error, 0};
  return InstallEntry(slots, DeviceEntry(device));
}

bool SameHostFile(const SftEntry& entry, const struct stat& info) {
  return entry.Type == EntryType::File && entry.HostDevice == info.st_dev &&
         entry.HostInode == info.st_ino;
}

DosError CheckSharing(const struct stat& info, uint8_t mode) {
  for (const SftEntry& entry : FileTable.Entries)
    if (SameHostFile(entry, info) && !SharingAllows(entry.Mode, mode))
      return DosError::SharingViolation;
  return DosError::None;
}

// The personality's own rules, which hold also where the host lets root
// through: a read-only file is not written, and sharing modes hold, in
// this machine at once and against other processes after a wait. mode
// becomes the one the sharing rules apply to. A descriptor the host opened
// for writing already shows that the host allows this process a write, so
// only the write bits are left to look at.
DosError AdmitOpenedFile(const std::string& path, int fd, const struct stat& info, bool writable,
                         uint8_t& mode) {
  const bool readOnly = writable ? HasNoWriteBits(info) : IsReadOnly(path, info);
  if ((mode & AccessMask) != OpenRead && readOnly) return DosError::AccessDenied;
  mode = SharingModeOf(mode, readOnly);
  if (const DosError error = CheckSharing(info, mode); error != DosError::None) return error;
  return ClaimSharing(fd, mode);
}

SftEntry FileEntry(UniqueDescriptor fd, const struct stat& info, uint8_t mode, uint8_t drive,
                   const std::string& directory) {
  SftEntry entry;
  entry.Type = EntryType::File;
  entry.Fd = std::move(fd);
  entry.Mode = mode;
  entry.Drive = drive;
  entry.HostDevice = info.st_dev;
  entry.HostInode = info.st_ino;
  entry.HostDirectory = directory;
  entry.DeviceInfo = uint16_t(drive & DeviceInfoDriveMask);
  return entry;
}

// A handle only for writing still gets a readable descriptor where the
// host allows it, since the sharing locks need one; DOS refuses its reads.
DosError OpenForAccess(const std::string& path, uint8_t access, UniqueDescriptor& fd,
                       struct stat& info) {
  switch (access) {
    case OpenRead: return HostOpenRegular(path, O_RDONLY, 0, fd, info);
    case OpenWrite:
      if (HostOpenRegular(path, O_RDWR, 0, fd, info) == DosError::None) return DosError::None;
      return HostOpenRegular(path, O_WRONLY, 0, fd, info);
    default: return HostOpenRegular(path, O_RDWR, 0, fd, info);
  }
}

bool IsProgramName(std::string_view dosName) {
  return dosName.ends_with(".EXE") || dosName.ends_with(".COM");
}

// Creates or empties the host file, read-write, with the personality's own
// checks; nothing on the host changes when they fail.
DosAnswer CreateHostFile(uint8_t drive, const HostTarget& target, uint16_t attributes, int flags,
                         mode_t permissions) {
  FreeSlots slots;
  if (const DosError error = ReserveSlots(slots); error != DosError::None) return {error, 0};
  UniqueDescriptor fd;
  struct stat info;
  if (const DosError error =
          HostOpenRegular(target.OpenPath, O_RDWR | O_CREAT | flags, permissions, fd, info);
      error != DosError::None)
    return {error, 0};
  uint8_t mode = OpenReadWrite;
  DosError error = AdmitOpenedFile(target.OpenPath, fd.Get(), info, true, mode);
  // Only what holds bytes is cut: the host may take a cut of a file to
  // mean that its new bytes must reach the disk at the close.
  if (error == DosError::None && info.st_size > 0)
    error = HostTruncate(fd.Get(), 0, DosError::AccessDenied);
  if (error != DosError::None) return {error, 0};
  if (attributes & AttrReadOnly) HostSetFileMode(fd.Get(), info.st_mode & ~HostWriteBits);
  return InstallEntry(slots, FileEntry(std::move(fd), info, mode, drive, target.ParentPath));
}

// Function 3Ch at a located name; programName for a name ending in .EXE or
// .COM.
DosAnswer CreateAt(uint8_t drive, const HostTarget& target, bool programName, uint16_t attributes,
                   bool mustBeNew) {
  switch (target.Kind) {
    case EntryKind::Device: return InstallDevice(target.CharDevice);
    case EntryKind::Missing: break;
    case EntryKind::File:
      if (mustBeNew) return {DosError::FileExists, 0};
      break;
    default: return {DosError::AccessDenied, 0};
  }
  // Emptying a file changes no entry of its directory.
  if (target.Kind == EntryKind::Missing && !ParentWritable(target))
    return {DosError::AccessDenied, 0};
  // A hidden file is kept from other users as well.
  const mode_t permissions = (programName ? 0777 : 0666) & (attributes & AttrHidden ? 0700 : 0777);
  return CreateHostFile(drive, target, attributes, mustBeNew ? O_EXCL : 0, permissions);
}

bool ValidOpenMode(uint8_t mode) {
  return (mode & AccessMask) <= OpenReadWrite && (mode & SharingMask) <= ShareDenyNone;
}

// Function 3Dh at a located name, its mode valid.
DosAnswer OpenAt(uint8_t drive, const HostTarget& target, uint8_t mode) {
  switch (target.Kind) {
    case EntryKind::Device: return InstallDevice(target.CharDevice);
    case EntryKind::File: break;
    case EntryKind::Missing: return {DosError::FileNotFound, 0};
    // A directory, and what is no file to DOS (a FIFO, a device node, a
    // symlink that dangles or leaves the drive), are not opened.
    default: return {DosError::AccessDenied, 0};
  }
  FreeSlots slots;
  if (const DosError error = ReserveSlots(slots); error != DosError::None) return {error, 0};
  const uint8_t access = mode & AccessMask;
  UniqueDescriptor fd;
  struct stat info;
  if (const DosError error = OpenForAccess(target.OpenPath, access, fd, info);
      error != DosError::None)
    return {error, 0};
  // A temporary file's name opens only while it is that very file.
  if (MarkedFileReplaced(target.HostPath, info)) return {DosError::AccessDenied, 0};
  uint8_t kept = uint8_t(mode & (AccessMask | SharingMask | OpenNoInherit));
  if (const DosError error =
          AdmitOpenedFile(target.OpenPath, fd.Get(), info, access != OpenRead, kept);
      error != DosError::None)
    return {error, 0};
  return InstallEntry(slots, FileEntry(std::move(fd), info, kept, drive, target.ParentPath));
}

// Where a file on the drive may end at most: what it holds plus the room
// the drive has left.
uint64_t FileEndLimit(const SftEntry& entry, uint64_t size) {
  if (!DriveAt(entry.Drive).Quota) return UINT64_MAX;
  return size + DriveFreeBytes(entry.Drive);
}

DosAnswer WriteFile(SftEntry& entry, std::span<const uint8_t> data) {
  // Without a quota the host's disk is the limit, and the write finds it.
  if (!data.empty() && !DriveAt(entry.Drive).Quota) return HostWriteAll(entry.Fd.Get(), data);
  struct stat info;
  uint64_t position = 0;
  if (!HostPosition(entry.Fd.Get(), position) || !HostFileInfo(entry.Fd.Get(), info))
    return {DosError::WriteFault, 0};
  const uint64_t limit = FileEndLimit(entry, uint64_t(info.st_size));
  const uint64_t room = limit > position ? limit - position : 0;
  if (data.empty()) {
    // The limit is never below the file's size, so only an extension is cut.
    const DosError error =
        HostTruncate(entry.Fd.Get(), std::min(position, limit), DosError::WriteFault);
    return {error, 0};
  }
  return HostWriteAll(entry.Fd.Get(), data.first(size_t(std::min<uint64_t>(data.size(), room))));
}

}  // namespace

void StartFileTable() {
  StopFileTable();
  StartSharing();
  FileTable.UniqueNameStart = uint32_t(getpid()) << 16;
  FileTable.Entries.resize(SftSize);
  FileTable.Entries[0] = StandardEntry(STDIN_FILENO);
  FileTable.Entries[1] = StandardEntry(STDOUT_FILENO);
  FileTable.Entries[2] = StandardEntry(STDERR_FILENO);
  FileTable.Entries[3] = DeviceEntry(Device::Aux);
  FileTable.Entries[4] = DeviceEntry(Device::Prn);
  for (uint8_t i = 0; i < StandardHandleCount; ++i) FileTable.Entries[i].References = 1;
}

void StopFileTable() {
  FileTable = FileTableState{};
  ResetDevices();
}

DosAnswer CreateFile(std::string_view name, uint16_t attributes, bool mustBeNew) {
  if (attributes & (AttrVolume | AttrDirectory)) return {DosError::AccessDenied, 0};
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Write, path, target);
      error != DosError::None)
    return {error, 0};
  const bool programName = !path.Names.empty() && IsProgramName(path.Names.back());
  return CreateAt(path.Drive, target, programName, attributes, mustBeNew);
}

DosAnswer CreateHostPathFile(std::string_view hostPath, uint16_t attributes) {
  if (attributes & (AttrVolume | AttrDirectory)) return {DosError::AccessDenied, 0};
  uint8_t drive = 0;
  HostTarget target;
  if (const DosError error = LocateHostPath(hostPath, DiskAccess::Write, drive, target);
      error != DosError::None)
    return {error, 0};
  const std::string name = UpCaseString(std::filesystem::path(target.HostPath).filename().string());
  return CreateAt(drive, target, IsProgramName(name), attributes, false);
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
  if (target.Kind != EntryKind::Directory) return {DosError::PathNotFound, 0};
  // A directory without write bits takes no new entry; where the host
  // refuses one, the exclusive create answers so. Where others may move
  // and replace what this process makes, no file is made.
  struct stat info;
  if (target.Info)
    info = *target.Info;
  else if (HostStat(target.HostPath, info) != DosError::None || !S_ISDIR(info.st_mode))
    return {DosError::AccessDenied, 0};
  if ((target.Info ? HasNoWriteBits(info) : IsReadOnly(target.HostPath, info)) ||
      OthersMayReplaceEntries(info))
    return {DosError::AccessDenied, 0};
  // A varying start, then the next numbers: the first name that is free wins.
  // Digits have no other spelling and no alias looks like them, so only an
  // entry of exactly that host name could hold the DOS name, and the
  // exclusive create finds it.
  uint32_t number = uint32_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    FileTable.UniqueNameStart;
  constexpr unsigned Attempts = 4096;
  constexpr uint32_t Names = 100000000;
  for (unsigned attempt = 0; attempt < Attempts;
       ++attempt, number = number * 1103515245u + 12345u) {
    char name[9];
    std::snprintf(name, sizeof name, "%08u", unsigned(number % Names));
    HostTarget file;
    file.ParentPath = target.HostPath;
    file.HostPath = file.OpenPath = JoinHostPath(target.HostPath, name);
    const DosAnswer answer = CreateHostFile(directory.Drive, file, attributes, O_EXCL, 0600);
    if (answer.Error == DosError::FileExists) continue;
    if (answer.Ok()) path += name;
    return answer;
  }
  return {DosError::AccessDenied, 0};
}

DosAnswer OpenFile(std::string_view name, uint8_t mode) {
  if (!ValidOpenMode(mode)) return {DosError::InvalidAccess, 0};
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Read, path, target);
      error != DosError::None)
    return {error, 0};
  return OpenAt(path.Drive, target, mode);
}

DosAnswer OpenHostPathFile(std::string_view hostPath, uint8_t mode) {
  if (!ValidOpenMode(mode)) return {DosError::InvalidAccess, 0};
  uint8_t drive = 0;
  HostTarget target;
  if (const DosError error = LocateHostPath(hostPath, DiskAccess::Read, drive, target);
      error != DosError::None)
    return {error, 0};
  return OpenAt(drive, target, mode);
}

DosError CloseHandle(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  JobFileTable jft;
  CurrentJobFileTable(jft);
  PokeByte(jft.Table + handle, JftUnused);
  ReleaseEntry(index);
  return DosError::None;
}

DosAnswer ReadHandle(uint16_t handle, std::span<uint8_t> buffer) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  SftEntry& entry = FileTable.Entries[index];
  if ((entry.Mode & AccessMask) == OpenWrite) return {DosError::AccessDenied, 0};
  switch (entry.Type) {
    case EntryType::Device: return {DosError::None, uint16_t(ReadDevice(entry.CharDevice, buffer))};
    case EntryType::File:
      if (const DosError error = CheckDrive(entry.Drive, DiskAccess::Read, DiskArea::Data);
          error != DosError::None)
        return {error, 0};
      [[fallthrough]];
    default: return HostReadSome(entry.Fd.Get(), buffer);
  }
}

DosAnswer WriteHandle(uint16_t handle, std::span<const uint8_t> data) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  SftEntry& entry = FileTable.Entries[index];
  if ((entry.Mode & AccessMask) == OpenRead) return {DosError::AccessDenied, 0};
  entry.Written = true;
  switch (entry.Type) {
    case EntryType::Device:
      WriteDevice(entry.CharDevice, data);
      return {DosError::None, uint16_t(data.size())};
    case EntryType::File:
      if (const DosError error = CheckDrive(entry.Drive, DiskAccess::Write, DiskArea::Data);
          error != DosError::None)
        return {error, 0};
      return WriteFile(entry, data);
    default: return HostWriteAll(entry.Fd.Get(), data);
  }
}

DosError SeekHandle(uint16_t handle, uint8_t origin, uint32_t offset, uint32_t& position) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  if (origin > SeekEnd) return DosError::InvalidFunction;
  const SftEntry& entry = FileTable.Entries[index];
  if (entry.Type != EntryType::File) {
    position = 0;
    return DosError::None;
  }
  // The host is asked only for what the origin needs.
  uint64_t base = 0;
  struct stat info;
  if (origin == SeekCurrent && !HostPosition(entry.Fd.Get(), base)) return DosError::SeekError;
  if (origin == SeekEnd) {
    if (!HostFileInfo(entry.Fd.Get(), info)) return DosError::SeekError;
    base = uint64_t(info.st_size);
  }
  const int64_t target = origin == SeekStart ? int64_t(offset) : int64_t(base) + int32_t(offset);
  if (target < 0 || target > int64_t(UINT32_MAX)) return DosError::SeekError;
  if (!HostSeekTo(entry.Fd.Get(), uint64_t(target))) return DosError::SeekError;
  position = uint32_t(target);
  return DosError::None;
}

DosError CommitHandle(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  const SftEntry& entry = FileTable.Entries[index];
  if (entry.Type != EntryType::File) return DosError::None;
  if (const DosError error = HostSync(entry.Fd.Get()); error != DosError::None) return error;
  HostSyncDirectory(entry.HostDirectory);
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
  PokeByte(jft.Table + copy, index);
  ++FileTable.Entries[index].References;
  return {DosError::None, copy};
}

DosError ForceDuplicateHandle(uint16_t handle, uint16_t onto) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None) return error;
  JobFileTable jft;
  CurrentJobFileTable(jft);
  if (onto >= jft.Count) return DosError::InvalidHandle;
  if (onto == handle) return DosError::None;
  uint8_t previous = 0;
  if (EntryOfHandle(onto, previous) == DosError::None) CloseHandle(onto);
  PokeByte(jft.Table + onto, index);
  ++FileTable.Entries[index].References;
  return DosError::None;
}

DosAnswer HandleDeviceInfo(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  const SftEntry& entry = FileTable.Entries[index];
  if (entry.DeviceInfo & DeviceInfoIsDevice) return {DosError::None, entry.DeviceInfo};
  return {DosError::None, uint16_t(entry.DeviceInfo | (entry.Written ? 0 : DeviceInfoNotWritten))};
}

DosAnswer HandleRemoteInfo(uint16_t handle) {
  uint8_t index = 0;
  if (const DosError error = EntryOfHandle(handle, index); error != DosError::None)
    return {error, 0};
  const SftEntry& entry = FileTable.Entries[index];
  const bool remote = entry.Type == EntryType::File && DriveAt(entry.Drive).Remote;
  return {DosError::None, uint16_t(remote ? HandleRemoteBit : 0)};
}

void InheritHandles(uint16_t childPsp) {
  ProgramSegmentPrefix& child = View<ProgramSegmentPrefix>(FarPtr{childPsp, 0});
  std::fill(std::begin(child.JobFileTable), std::end(child.JobFileTable), JftUnused);
  JobFileTable jft;
  if (!CurrentJobFileTable(jft)) return;
  const uint16_t count = std::min<uint16_t>(jft.Count, sizeof child.JobFileTable);
  for (uint16_t handle = 0; handle < count; ++handle) {
    uint8_t index = 0;
    if (EntryOfHandle(handle, index) != DosError::None) continue;
    SftEntry& entry = FileTable.Entries[index];
    if (entry.Mode & OpenNoInherit) continue;
    child.JobFileTable[handle] = index;
    ++entry.References;
  }
}

void CloseProgramHandles() {
  JobFileTable jft;
  if (!CurrentJobFileTable(jft)) return;
  for (uint16_t handle = 0; handle < jft.Count; ++handle) CloseHandle(handle);
}

UniqueDescriptor HostDescriptorOfHandle(uint16_t handle) {
  uint8_t index = 0;
  if (EntryOfHandle(handle, index) != DosError::None) return {};
  const SftEntry& entry = FileTable.Entries[index];
  if (entry.Fd) return HostDuplicate(entry.Fd.Get());
  if (entry.CharDevice == Device::Con) {
    UniqueDescriptor terminal = HostOpenCharacterDevice("/dev/tty");
    if (terminal) return terminal;
  }
  return HostOpenCharacterDevice("/dev/null");
}

bool HostFileIsOpen(const std::string& hostPath) {
  const auto openHere = [](const struct stat& info) {
    return std::any_of(FileTable.Entries.begin(), FileTable.Entries.end(),
                       [&](const SftEntry& entry) { return SameHostFile(entry, info); });
  };
  UniqueDescriptor fd;
  struct stat info;
  if (HostOpenToAskLocks(hostPath, fd, info) == DosError::None)
    return openHere(info) || OpenElsewhere(fd.Get());
  return HostStat(hostPath, info) == DosError::None && openHere(info);
}

}  // namespace dos
