#include "dos/kernel/fs/entries.h"

#include <unistd.h>

#include <cerrno>

#include "dos/kernel/fs/directories.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/handles.h"

namespace {

constexpr mode_t WriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr uint16_t SettableAttributes =
    AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive;

// Devices and other host entries are no entries of a directory here.
DosError EntryInfo(const HostTarget& target, struct stat& info) {
  if (target.kind != EntryKind::File && target.kind != EntryKind::Directory)
    return DosError::FileNotFound;
  if (stat(target.openPath.c_str(), &info) != 0) return HostError(errno, DosError::FileNotFound);
  return DosError::None;
}

// An existing file or directory other than the root, to be changed.
DosError LocateEntry(std::string_view name, DosPath& path, HostTarget& target, struct stat& info) {
  if (const DosError error = LocateName(name, false, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (target.kind == EntryKind::Device || path.names.empty()) return DosError::AccessDenied;
  return EntryInfo(target, info);
}

}  // namespace

bool IsReadOnly(const struct stat& info) { return (info.st_mode & WriteBits) == 0; }

uint8_t AttributesOf(const struct stat& info) {
  const uint8_t kind = S_ISDIR(info.st_mode) ? AttrDirectory : AttrArchive;
  return uint8_t(kind | (IsReadOnly(info) ? AttrReadOnly : 0));
}

bool DirectoryWritable(const std::string& hostDirectory) {
  struct stat info;
  return stat(hostDirectory.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && !IsReadOnly(info);
}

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

DosAnswer GetAttributes(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Read, path, target);
      error != DosError::None)
    return {error, 0};
  if (target.kind == EntryKind::Device) return {DosError::None, 0};
  struct stat info;
  if (const DosError error = EntryInfo(target, info); error != DosError::None) return {error, 0};
  return {DosError::None, AttributesOf(info)};
}

DosError SetAttributes(std::string_view name, uint16_t attributes) {
  if (attributes & ~SettableAttributes) return DosError::AccessDenied;
  DosPath path;
  HostTarget target;
  struct stat info;
  if (const DosError error = LocateEntry(name, path, target, info); error != DosError::None)
    return error;
  if ((attributes & AttrDirectory) && !S_ISDIR(info.st_mode)) return DosError::AccessDenied;
  // In DOS the read-only bit does not stop entries being made in a
  // directory, so a directory keeps its host write bits.
  if (S_ISDIR(info.st_mode)) return DosError::None;
  mode_t mode = info.st_mode & 07777;
  if (attributes & AttrReadOnly)
    mode &= ~WriteBits;
  else if (IsReadOnly(info))
    mode |= S_IWUSR;
  if (mode != (info.st_mode & 07777) && chmod(target.openPath.c_str(), mode) != 0)
    return HostError(errno, DosError::AccessDenied);
  return DosError::None;
}

DosError DeleteFile(std::string_view name) {
  DosPath path;
  HostTarget target;
  struct stat info;
  if (const DosError error = LocateEntry(name, path, target, info); error != DosError::None)
    return error;
  if (S_ISDIR(info.st_mode) || IsReadOnly(info) || !DirectoryWritable(target.parentPath) ||
      HostFileIsOpen(target.hostPath))
    return DosError::AccessDenied;
  if (unlink(target.hostPath.c_str()) != 0) return HostError(errno, DosError::AccessDenied);
  return DosError::None;
}

DosError RenameFile(std::string_view from, std::string_view to) {
  DosPath oldPath, newPath;
  HostTarget oldTarget, newTarget;
  struct stat info;
  if (const DosError error = LocateEntry(from, oldPath, oldTarget, info); error != DosError::None)
    return error;
  if (const DosError error = ParseDosPath(to, false, newPath); error != DosError::None)
    return error;
  if (newPath.drive != oldPath.drive) return DosError::NotSameDevice;
  if (const DosError error = LocatePath(newPath, DiskAccess::Write, newTarget);
      error != DosError::None)
    return error;
  if (newTarget.kind != EntryKind::Missing || newPath.names.empty()) return DosError::AccessDenied;
  const bool directory = S_ISDIR(info.st_mode);
  if (directory && (newTarget.parentPath != oldTarget.parentPath || HoldsCurrentDirectory(oldPath)))
    return DosError::AccessDenied;
  if (!DirectoryWritable(oldTarget.parentPath) || !DirectoryWritable(newTarget.parentPath) ||
      HostFileIsOpen(oldTarget.hostPath))
    return DosError::AccessDenied;
  if (rename(oldTarget.hostPath.c_str(), newTarget.hostPath.c_str()) != 0)
    return HostError(errno, DosError::AccessDenied);
  return DosError::None;
}
