// Paths: a DOS path as a program gives it, made canonical on its drive,
// and found on the host.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/critical.h"
#include "dos/kernel/errors.h"
#include "dos/kernel/fs/devices.h"

namespace dos {

// Longest path text the services take, without its NUL.
inline constexpr size_t MaxPathText = 127;

struct DosPath {
  uint8_t Drive = 0;               // 0 = A:
  std::vector<std::string> Names;  // canonical, from the root down
  bool TrailingSeparator = false;  // the last name must be a directory
};

// A path as a program gives it: an optional drive, absolute or relative to
// the drive's current directory, '\' or '/' between names, "." and "..".
// Answers 3 for a drive that does not exist (as DOS does for a path; 15
// is the answer of the services that take a drive number), a bad path or
// one longer than DOS takes (the text, or the directory part beyond
// MaxDirectoryLength).
DosError ParseDosPath(std::string_view text, bool wildcardsInLast, DosPath& path);
// The names joined with '\' (no drive, no leading '\'), and back.
std::string DirectoryText(std::span<const std::string> names);
std::vector<std::string> DirectoryNames(const std::string& text);

enum class EntryKind : uint8_t { Missing, File, Directory, Other, Device };
struct HostTarget {
  std::string HostPath;    // the entry, or where a new entry goes
  std::string OpenPath;    // HostPath with a symlink in its last name resolved
  std::string ParentPath;  // its host directory
  EntryKind Kind = EntryKind::Missing;
  Device CharDevice = Device::None;  // the device the name gives
  // As the host described them on the way: a file or directory below the
  // root at OpenPath, and the directory that holds it where the way took a
  // look at it (not at the root, nor where its listing showed it).
  std::optional<struct stat> Info, ParentInfo;
};

// The directory that holds the target takes new and removed entries
// (DirectoryWritable), from its description where the lookup has one.
bool ParentWritable(const HostTarget& target);

// How the host describes an entry of the drive. A symlink whose target lies
// inside the drive's root stands for its target (resolved is where that
// is); one that leaves the root or dangles is not followed, so a DOS path
// never reaches outside its drive. False when there is no such entry.
bool DescribeHostEntry(uint8_t drive, const std::string& hostPath, struct stat& info,
                       std::string& resolved);

// Asks the drive (critical errors), then finds the directories of the path
// on the host (3 when one is missing) and the last name when it exists
// (EntryKind::Other for what DescribeHostEntry does not describe);
// after a trailing separator it must be an existing directory (else 3).
DosError LocatePath(const DosPath& path, DiskAccess access, HostTarget& target);
// ParseDosPath and LocatePath.
DosError LocateName(std::string_view text, bool wildcardsInLast, DiskAccess access, DosPath& path,
                    HostTarget& target);

// A host path as a program wrote it (UTF-8, absolute), in its own spelling
// and of any length or depth: on the drive whose root holds it most
// closely (drive), its directories entered as LocatePath enters them (a
// symlink only within the drive), the last name as the host has it or a
// new entry of that name; the host's null device is the device NUL.
// Answers 3 when no drive holds the path or a directory on the way is
// missing.
DosError LocateHostPath(std::string_view hostPath, DiskAccess access, uint8_t& drive,
                        HostTarget& target);

// The DOS path of a host path ("C:\USR\BIN"), on the drive whose root holds
// it most closely; names that do not exist get the name they would have.
// False when no drive holds the path.
bool HostToDosPath(std::string_view hostPath, std::string& dosPath);
// The drive of that DOS path alone, without a look at the host.
bool HostPathDrive(std::string_view hostPath, uint8_t& drive);
// The host path of a DOS path on a mapped drive, without asking the drive:
// names that exist get their host names, the rest their DOS names. False
// for a bad path or a drive that is not mapped.
bool DosToHostPath(std::string_view dosPath, std::string& hostPath);

// A list of paths converted entry by entry with one of the two above
// (PATH between host and DOS form); empty entries and those that do not
// convert are left out.
std::string ConvertPathList(std::string_view list, char separator, char joiner,
                            bool (*convert)(std::string_view, std::string&));
// The DOS path of a host directory, never another directory's: one too
// deep for DOS to name gets a drive of its own (MapOwnDrive) and is its
// root. False when no drive holds it, or it is too deep and no letter is
// free.
bool DosDirectoryOf(const std::string& hostDirectory, std::string& dosPath);

}  // namespace dos
