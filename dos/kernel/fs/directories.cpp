#include "dos/kernel/fs/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/entries.h"

namespace {

DosError LocateDirectoryPath(std::string_view name, DiskAccess access, DosPath& path,
                             HostTarget& target) {
  if (const DosError error = ParseDosPath(name, false, path); error != DosError::None) return error;
  if (DirectoryText(path.names).size() > MaxDirectoryLength) return DosError::PathNotFound;
  return LocatePath(path, access, target);
}

bool DirectoryEmpty(const std::string& hostDirectory) {
  std::error_code error;
  return std::filesystem::directory_iterator(hostDirectory, error) ==
             std::filesystem::directory_iterator() &&
         !error;
}

}  // namespace

DosError MakeDirectory(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateDirectoryPath(name, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (target.kind != EntryKind::Missing || !DirectoryWritable(target.parentPath))
    return DosError::AccessDenied;
  if (mkdir(target.hostPath.c_str(), 0777) != 0) return HostError(errno, DosError::AccessDenied);
  return DosError::None;
}

DosError RemoveDirectory(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateDirectoryPath(name, DiskAccess::Write, path, target);
      error != DosError::None)
    return error;
  if (target.kind != EntryKind::Directory) return DosError::PathNotFound;
  if (path.names.empty()) return DosError::AccessDenied;
  if (HoldsCurrentDirectory(path)) return DosError::CurrentDirectory;
  if (!DirectoryEmpty(target.hostPath) || !DirectoryWritable(target.parentPath))
    return DosError::AccessDenied;
  // A symlink to a directory of the drive goes itself, its directory stays.
  const bool link = target.openPath != target.hostPath;
  if ((link ? unlink(target.hostPath.c_str()) : rmdir(target.hostPath.c_str())) != 0)
    return HostError(errno, DosError::AccessDenied);
  return DosError::None;
}

DosError ChangeDirectory(std::string_view name) {
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateDirectoryPath(name, DiskAccess::Read, path, target);
      error != DosError::None)
    return error;
  if (target.kind != EntryKind::Directory) return DosError::PathNotFound;
  DriveAt(path.drive).currentDirectory = DirectoryText(path.names);
  return DosError::None;
}

DosError GetCurrentDirectory(uint8_t drive, std::string& directory) {
  const uint8_t d = drive == 0 ? CurrentDrive() : uint8_t(drive - 1);
  if (!DriveExists(d)) return DosError::InvalidDrive;
  directory = DriveAt(d).currentDirectory;
  return DosError::None;
}

bool HoldsCurrentDirectory(const DosPath& path) {
  const std::vector<std::string> current = DirectoryNames(DriveAt(path.drive).currentDirectory);
  return path.names.size() <= current.size() &&
         std::equal(path.names.begin(), path.names.end(), current.begin());
}

bool SetStartDirectory(const MachineConfig& config) {
  const bool configured = !config.startDirectory.empty();
  std::string start = config.startDirectory;
  if (!configured) {
    std::error_code error;
    const std::string host = std::filesystem::current_path(error).string();
    if (error || !HostToDosPath(host, start)) return true;
  }
  DosPath path;
  if (ParseDosPath(start, false, path) != DosError::None) return !configured;
  SelectDrive(path.drive);
  return ChangeDirectory(start) == DosError::None || !configured;
}
