/*
 * Makes, removes and changes DOS directories on the host and answers the current directory of each
 * drive. A call that takes a name first parses it and finds it on the host through one shared
 * helper, then decides by the kind of entry found there. The current directory itself is kept as
 * DOS text in the drive table, so changing it alters nothing on the host, and paths are compared
 * with it name by name.
 */
#include "dos/kernel/fs/directories.h"

#include <algorithm>

#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/hostfs.h"

namespace dos {

namespace {

DosError LocateDirectoryPath(std::string_view name, DiskAccess access, DosPath& path,
                             HostTarget& target) {
  if (const DosError error = ParseDosPath(name, false, path); error != DosError::None) return error;
  // The length is tested before the host is asked, so a path that is too long answers 3 whether or
  // not it exists.
  if (DirectoryText(path.Names).size() > MaxDirectoryLength) return DosError::PathNotFound;
  return LocatePath(path, access, target);
}

}  // namespace

DosError MakeDirectory(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateDirectoryPath(name, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (target.Kind != EntryKind::Missing || !ParentWritable(target)) return DosError::AccessDenied;
  return HostMakeDirectory(target.HostPath);
}

DosError RemoveDirectory(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateDirectoryPath(name, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (target.Kind != EntryKind::Directory) return DosError::PathNotFound;
  // The root has no names, so it is a prefix of every current directory; without this test first,
  // HoldsCurrentDirectory would turn its answer from 5 into 16.
  if (path.Names.empty()) return DosError::AccessDenied;
  if (HoldsCurrentDirectory(path)) return DosError::CurrentDirectory;
  if (!HostDirectoryEmpty(target.HostPath) || !ParentWritable(target))
    return DosError::AccessDenied;
  // A symlink to a directory of the drive goes itself, its directory stays.
  const bool link = target.OpenPath != target.HostPath;
  return link ? HostRemoveFile(target.HostPath) : HostRemoveDirectory(target.HostPath);
}

DosError ChangeDirectory(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateDirectoryPath(name, DiskAccess::Read, path, target);
      error != DosError::None)
    return error;
  if (target.Kind != EntryKind::Directory) return DosError::PathNotFound;
  SetCurrentDirectoryOf(path.Drive, DirectoryText(path.Names));
  return DosError::None;
}

DosError GetCurrentDirectory(uint8_t drive, std::string& directory) {
  const uint8_t d = DriveOfNumber(drive);
  if (!DriveExists(d)) return DosError::InvalidDrive;
  directory = DriveAt(d).CurrentDirectory;
  return DosError::None;
}

bool HoldsCurrentDirectory(const DosPath& path) {
  const std::vector<std::string> current = DirectoryNames(DriveAt(path.Drive).CurrentDirectory);
  // The sizes are compared first because std::equal reads as many names from current as the path
  // has. With A\B current, A and A\B hold it; B and A\B\C do not.
  return path.Names.size() <= current.size() &&
         std::equal(path.Names.begin(), path.Names.end(), current.begin());
}

bool SetStartDirectory(const MachineConfig& config) {
  const bool configured = !config.StartDirectory.empty();
  std::string start = config.StartDirectory;
  if (!configured) {
    const std::string host = HostCurrentDirectory();
    if (host.empty() || !DosDirectoryOf(host, start)) return true;
  }
  DosPath path;
  if (ParseDosPath(start, false, path) != DosError::None) return !configured;
  // The drive stays selected even when the change below fails. A directory taken from the host is
  // only a default, so failing to enter it still answers true.
  SelectDrive(path.Drive);
  return ChangeDirectory(start) == DosError::None || !configured;
}

}  // namespace dos
