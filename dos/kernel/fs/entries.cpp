#include "dos/kernel/fs/entries.h"

#include "dos/kernel/fs/directories.h"
#include "dos/kernel/fs/handles.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/listings.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/fs/temporary.h"

namespace dos {

namespace {

constexpr uint16_t SettableAttributes =
    AttrReadOnly | AttrHidden | AttrSystem | AttrDirectory | AttrArchive;

// Devices and other host entries are no entries of a directory here. The
// lookup described every entry but the root, which it takes as it is.
DosError EntryInfo(const HostTarget& target, struct stat& info) {
  if (target.Kind != EntryKind::File && target.Kind != EntryKind::Directory)
    return DosError::FileNotFound;
  if (!target.Info) return HostStat(target.OpenPath, info);
  info = *target.Info;
  return DosError::None;
}

// An existing file or directory other than the root, to be changed.
DosError LocateEntry(std::string_view name, DosPath& path, HostTarget& target, struct stat& info) {
  if (const DosError error = LocateName(name, false, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (target.Kind == EntryKind::Device || path.Names.empty()) return DosError::AccessDenied;
  return EntryInfo(target, info);
}

// A marked file's name that no longer holds that file (moved aside,
// replaced, linked or gone).
bool MarkedNameReplaced(const std::string& hostPath) {
  if (!IsMarkedTemporary(hostPath)) return false;
  struct stat entry {};
  if (!HostLinkStat(hostPath, entry)) entry.st_ino = 0;
  return MarkedFileReplaced(hostPath, entry);
}

}  // namespace

DosAnswer GetAttributes(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(name, false, DiskAccess::Read, path, target);
      error != DosError::None)
    return {error, 0};
  if (target.Kind == EntryKind::Device) return {DosError::None, 0};
  struct stat info;
  if (const DosError error = EntryInfo(target, info); error != DosError::None) return {error, 0};
  return {DosError::None, AttributesOf(target.OpenPath, info)};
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
    mode &= ~HostWriteBits;
  else if (HasNoWriteBits(info))
    mode |= S_IWUSR;
  if (mode == (info.st_mode & 07777)) return DosError::None;
  return HostChangeMode(target.OpenPath, mode);
}

DosError DeleteFile(std::string_view name) {
  DosPath path;
  HostTarget target;
  struct stat info;
  const DosError located = LocateEntry(name, path, target, info);
  if (MarkedNameReplaced(target.HostPath)) {
    RemoveMarkedFile(target.HostPath);
    return located == DosError::None ? DosError::AccessDenied : located;
  }
  if (located != DosError::None) return located;
  if (S_ISDIR(info.st_mode) || IsReadOnly(target.OpenPath, info) || !ParentWritable(target) ||
      HostFileIsOpen(target.HostPath))
    return DosError::AccessDenied;
  const DosError error = HostRemoveFile(target.HostPath);
  if (error == DosError::None) UnmarkTemporary(target.HostPath);
  return error;
}

DosError RenameFile(std::string_view from, std::string_view to) {
  const ListingRound round;  // nothing is looked up after the rename
  DosPath oldPath, newPath;
  HostTarget oldTarget, newTarget;
  struct stat info;
  if (const DosError error = LocateEntry(from, oldPath, oldTarget, info); error != DosError::None)
    return error;
  if (const DosError error = ParseDosPath(to, false, newPath); error != DosError::None)
    return error;
  if (newPath.Drive != oldPath.Drive) return DosError::NotSameDevice;
  if (const DosError error = LocatePath(newPath, DiskAccess::Write, newTarget);
      error != DosError::None)
    return error;
  if (newTarget.Kind != EntryKind::Missing || newPath.Names.empty()) return DosError::AccessDenied;
  const bool directory = S_ISDIR(info.st_mode);
  if (directory && (newTarget.ParentPath != oldTarget.ParentPath || HoldsCurrentDirectory(oldPath)))
    return DosError::AccessDenied;
  if (!ParentWritable(oldTarget) || !ParentWritable(newTarget) ||
      HostFileIsOpen(oldTarget.HostPath))
    return DosError::AccessDenied;
  if (const DosError error = HostRename(oldTarget.HostPath, newTarget.HostPath);
      error != DosError::None)
    return error;
  UnmarkTemporary(oldTarget.HostPath);
  // A rename is on the disk when it returns, so that a commit of the
  // file before it and the rename together survive a power loss.
  HostSyncDirectory(newTarget.ParentPath);
  if (oldTarget.ParentPath != newTarget.ParentPath) HostSyncDirectory(oldTarget.ParentPath);
  return DosError::None;
}

DosError MarkTemporaryFile(std::string_view name) {
  DosPath path;
  HostTarget target;
  struct stat info;
  if (const DosError error = LocateEntry(name, path, target, info); error != DosError::None)
    return error;
  if (!S_ISREG(info.st_mode)) return DosError::AccessDenied;
  return MarkTemporary(target.HostPath);
}

DosError RemoveLostTemporaryFilesIn(std::string_view pattern) {
  const ListingRound round;
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(pattern, true, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (path.Names.empty() || path.TrailingSeparator) return DosError::PathNotFound;
  // A temporary file has the plain name DOS made it with; only names the
  // pattern matches are looked at, so a crowded directory costs one
  // listing of names.
  std::vector<std::string> candidates =
      PlainlyNamedMatching(target.ParentPath, ToFcbName(path.Names.back()));
  for (std::string& name : candidates) name = JoinHostPath(target.ParentPath, name);
  RemoveLostTemporaryFiles(candidates);
  return DosError::None;
}

}  // namespace dos
