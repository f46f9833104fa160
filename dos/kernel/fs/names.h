// DOS names over host directories. DOS names are 8.3, upper case, in code
// page 437; host names are UTF-8. A host name is seen under its upper-case
// form when that is a valid 8.3 name; every other host name gets an alias
// as FAT long-name systems form one (six characters, ~N, three of the
// extension). Names and aliases are handed out in the order of the sorted
// host names, so they stay the same while a directory does not change.
// New entries are created with the upper-case DOS name.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/critical.h"
#include "dos/kernel/errors.h"

// Longest path text the services take, without its NUL.
inline constexpr size_t MaxPathText = 127;
// The parts of an 8.3 name.
inline constexpr size_t BaseNameLength = 8, ExtensionLength = 3;

// One name of a path in its canonical form: upper case, a longer base cut
// to 8 and a longer extension to 3, as DOS cuts them. False for text that
// is no valid name; with wildcards, '?' and '*' are valid characters.
bool CanonicalName(std::string_view text, bool wildcards, std::string& name);
bool HasWildcards(std::string_view name);

// The 11 bytes of an FCB name: base padded to 8, extension to 3, a '*'
// filling the rest of its part with '?'.
using FcbName = std::array<uint8_t, BaseNameLength + ExtensionLength>;
FcbName ToFcbName(std::string_view name);
bool FcbNameMatches(const FcbName& pattern, const FcbName& name);

struct DosEntry {
  std::string hostName;
  std::string dosName;  // "NAME.EXT" or "NAME"
};
// The entries of a host directory with their DOS names, by sorted host name.
std::vector<DosEntry> ListDosEntries(const std::string& hostDirectory);

// The devices, known by their base name with any extension, in every
// directory that exists.
enum class Device : uint8_t { None, Nul, Con, Aux, Prn };
Device DeviceNamed(std::string_view name);

struct DosPath {
  uint8_t drive = 0;               // 0 = A:
  std::vector<std::string> names;  // canonical, from the root down
  bool trailingSeparator = false;  // the last name must be a directory
};

// A path as a program gives it: an optional drive, absolute or relative to
// the drive's current directory, '\' or '/' between names, "." and "..". Answers 15 for a drive
// that does not exist and 3 for a bad path or one longer than DOS takes (the text, or the directory
// part beyond MaxDirectoryLength).
DosError ParseDosPath(std::string_view text, bool wildcardsInLast, DosPath& path);
// The names joined with '\' (no drive, no leading '\'), and back.
std::string DirectoryText(std::span<const std::string> names);
std::vector<std::string> DirectoryNames(const std::string& text);

enum class EntryKind : uint8_t { Missing, File, Directory, Other, Device };
struct HostTarget {
  std::string hostPath;    // the entry, or where a new entry goes
  std::string openPath;    // hostPath with a symlink in its last name resolved
  std::string parentPath;  // its host directory
  EntryKind kind = EntryKind::Missing;
  Device device = Device::None;
};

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

// The host path of a host directory's entry.
std::string JoinHostPath(const std::string& directory, std::string_view name);

// The DOS path of a host path ("C:\USR\BIN"), on the drive whose root holds
// it most closely; names that do not exist get the name they would have.
// False when no drive holds the path.
bool HostToDosPath(std::string_view hostPath, std::string& dosPath);
