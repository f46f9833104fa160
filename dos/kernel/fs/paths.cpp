/*
 * Turns path text into a drive and a list of canonical names, walks those names down the host's
 * directories and describes what the last one stands for; other functions turn host paths into DOS
 * text and back. Parsing needs only the text and the drive table. The walk then asks the drive and
 * carries one host directory along, replacing it with the entry found for each name in turn. A
 * link on the walk is accepted only when its real path lies within the drive's canonical root. A
 * host path gets its drive by comparing text, so that choice does not depend on the path existing.
 */
#include "dos/kernel/fs/paths.h"

#include <algorithm>
#include <filesystem>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/listings.h"
#include "dos/kernel/fs/names.h"

namespace dos {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Expects the description of a link's target, not of the link: a link described as itself comes
// out as Other.
EntryKind KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// Roots "" and "/" hold every absolute path.
bool PathWithin(std::string_view root, std::string_view path) {
  if (root.empty() || root == "/") return true;
  // The character after the root must be '/', so "/srv/c" holds "/srv/c/x" but not "/srv/cd". A
  // root other than "/" must therefore come without a trailing '/'.
  return path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

// What an entry the host described as itself (HostLinkStat) stands for.
bool FollowWithin(const std::string& canonicalRoot, const std::string& hostPath, struct stat& info,
                  std::string& resolved) {
  // Only the entry itself is checked against the root. The directories leading to hostPath are for
  // the caller to have checked, as the walks do name by name.
  resolved = hostPath;
  if (!S_ISLNK(info.st_mode)) return true;
  std::string real;
  if (!HostRealPath(hostPath, real) || !PathWithin(canonicalRoot, real)) return false;
  resolved = real;
  // From here info describes the target instead of the link. A target that shows as a link at this
  // second look is refused, not followed again.
  return HostLinkStat(real, info) && !S_ISLNK(info.st_mode);
}

bool DescribeEntryWithin(const std::string& canonicalRoot, const std::string& hostPath,
                         struct stat& info, std::string& resolved) {
  info = {};
  return HostLinkStat(hostPath, info) && FollowWithin(canonicalRoot, hostPath, info, resolved);
}

// A found entry at hostPath described as DescribeEntryWithin describes it,
// with the look that finding it took where it took one.
bool DescribeNamedEntry(const std::string& canonicalRoot, const NamedEntry& entry,
                        const std::string& hostPath, struct stat& info, std::string& resolved) {
  // Where the entry is not yet described this copy is of no use, and DescribeEntryWithin clears it
  // before it looks.
  info = entry.Info;
  return entry.Described ? FollowWithin(canonicalRoot, hostPath, info, resolved)
                         : DescribeEntryWithin(canonicalRoot, hostPath, info, resolved);
}

// Undescribed is kept apart from Missing because the name is taken, for example by a link that
// leaves the drive. Treating it as Missing would make the name look free for a new entry.
enum class Lookup : uint8_t { Missing, Described, Undescribed };

// The entry that has a DOS name in a host directory, at hostPath, described.
Lookup LookUpName(const std::string& canonicalRoot, const std::string& directory,
                  const std::string& dosName, std::string& hostPath, struct stat& info,
                  std::string& resolved) {
  NamedEntry entry;
  // hostPath stays as it was for a missing name; DescribeLastName then builds the path itself.
  if (!FindNamedEntry(directory, dosName, entry)) return Lookup::Missing;
  hostPath = JoinHostPath(directory, entry.HostName);
  return DescribeNamedEntry(canonicalRoot, entry, hostPath, info, resolved) ? Lookup::Described
                                                                            : Lookup::Undescribed;
}

// The directory that has a DOS name in a host directory, at hostPath. One
// the listing shows as a directory (no symlink) needs no look of its own:
// the next name is looked up in it; parentInfo is then left empty.
bool LookUpDirectory(const std::string& canonicalRoot, const std::string& directory,
                     const std::string& dosName, std::string& hostPath,
                     std::optional<struct stat>& parentInfo) {
  NamedEntry entry;
  if (!FindNamedEntry(directory, dosName, entry)) return false;
  hostPath = JoinHostPath(directory, entry.HostName);
  // The walk passes the same parentInfo for each directory. Without the reset, a directory
  // accepted from its listing would keep the description of the one above it, and ParentWritable
  // would judge the wrong directory.
  parentInfo.reset();
  // Only Directory is taken on the listing's word. Any other kind gets a look, since a link may
  // lead to a directory.
  if (!entry.Described && entry.Kind == ListedKind::Directory) return true;
  struct stat info;
  std::string resolved;
  if (!DescribeNamedEntry(canonicalRoot, entry, hostPath, info, resolved) ||
      KindOf(info) != EntryKind::Directory)
    return false;
  // hostPath remains the link's own path while parentInfo describes where the link leads, so the
  // walk goes on through the link.
  parentInfo = info;
  return true;
}

// The drive whose root holds the normalised absolute host path most closely.
bool DriveHolding(const std::string& path, uint8_t& drive, size_t& rootLength) {
  bool found = false;
  for (uint8_t d = 0; d < DriveCount; ++d) {
    if (!DriveExists(d)) continue;
    const std::string& root = DriveAt(d).HostRoot;
    // rootLength is read only once a root has matched, so it needs no starting value. With roots
    // "/" and "/home/u", the path "/home/u/x" goes to the second, with length 7. Of two equally
    // long roots the lower drive wins.
    if (PathWithin(root, path) && (!found || root.size() > rootLength)) {
      found = true;
      drive = d;
      rootLength = root.size();
    }
  }
  return found;
}

// The drive that holds a host path, and the path made absolute and
// normal, of which the drive's root takes the first rootLength characters.
bool DriveOfHostPath(std::string_view hostPath, uint8_t& drive, std::string& normal,
                     size_t& rootLength) {
  namespace fs = std::filesystem;
  if (hostPath.empty()) return false;
  fs::path path{std::string(hostPath)};
  if (path.is_relative()) {
    const std::string current = HostCurrentDirectory();
    if (current.empty()) return false;
    path = fs::path(current) / path;
  }
  // Works on the text alone: "/srv/c/./x/../y/" becomes "/srv/c/y/", and the loop below drops the
  // last '/'. PathWithin compares characters, so "." or ".." left in the path could match the
  // wrong root.
  normal = path.lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return DriveHolding(normal, drive, rootLength);
}

// The last name found at target.HostPath, described as info at resolved.
void TakeDescription(const struct stat& info, const std::string& resolved, HostTarget& target) {
  target.Kind = KindOf(info);
  target.OpenPath = resolved;
  // Info stays empty for other kinds, so its presence tells callers that OpenPath leads to a file
  // or directory.
  if (target.Kind == EntryKind::File || target.Kind == EntryKind::Directory) target.Info = info;
}

// The last name of a path in the target's ParentPath: where it is, or
// where a new entry of that name goes. No DOS name holds a wildcard, so a
// pattern is missing without a look at the directory (find lists it).
void DescribeLastName(const std::string& canonicalRoot, const std::string& dosName,
                      HostTarget& target) {
  std::string resolved;
  struct stat info;
  const Lookup lookup =
      HasWildcards(dosName)
          ? Lookup::Missing
          : LookUpName(canonicalRoot, target.ParentPath, dosName, target.HostPath, info, resolved);
  switch (lookup) {
    case Lookup::Missing:
      // Kind is not set here: it is still Missing from the fresh HostTarget that LocatePath made.
      target.HostPath = target.OpenPath = JoinHostPath(target.ParentPath, Cp437ToUtf8(dosName));
      break;
    case Lookup::Described: TakeDescription(info, resolved, target); break;
    case Lookup::Undescribed:
      // The entry exists, so Kind must not stay Missing. OpenPath is the entry's own path because
      // no accepted target is known.
      target.Kind = EntryKind::Other;
      target.OpenPath = target.HostPath;
      break;
  }
}

// The last name of a host path, under the host's own name.
void DescribeLastHostName(const std::string& canonicalRoot, const std::string& name,
                          HostTarget& target) {
  target.HostPath = target.OpenPath = JoinHostPath(target.ParentPath, name);
  struct stat info;
  // With no such entry, Kind stays Missing and HostPath already says where a new one goes.
  if (!HostLinkStat(target.HostPath, info)) return;
  std::string resolved;
  if (!FollowWithin(canonicalRoot, target.HostPath, info, resolved)) {
    target.Kind = EntryKind::Other;
    return;
  }
  TakeDescription(info, resolved, target);
  // A host path may name the host's null device for NUL.
  if (IsHostNullDevice(info)) {
    // Replaces the Other that TakeDescription gave, the null device being neither file nor
    // directory. Info stays empty for the same reason.
    target.Kind = EntryKind::Device;
    target.CharDevice = Device::Nul;
  }
}

}  // namespace

// With C: current and its directory "USR\BIN", the text "..\LIB\" starts from USR, BIN, drops BIN
// and gives USR, LIB with TrailingSeparator set. After an error path may hold only part of the
// names.
DosError ParseDosPath(std::string_view text, bool wildcardsInLast, DosPath& path) {
  if (text.empty() || text.size() > MaxPathText) return DosError::PathNotFound;
  path = DosPath{};
  path.Drive = CurrentDrive();
  if (text.size() >= 2 && text[1] == ':') {
    const uint8_t letter = UpCaseChar(uint8_t(text[0]));
    if (letter < 'A' || letter > 'Z') return DosError::PathNotFound;
    path.Drive = uint8_t(letter - 'A');
    text.remove_prefix(2);
  }
  if (!DriveExists(path.Drive)) return DosError::PathNotFound;
  // Text without a leading separator starts from the drive's current directory, so "C:" alone
  // names that directory. This must be decided before the trailing separators go, because "\" is
  // empty afterwards and would pass for relative.
  if (text.empty() || !IsSeparator(text.front()))
    path.Names = DirectoryNames(DriveAt(path.Drive).CurrentDirectory);
  // A lone "\" is the root and not a name with a separator after it, hence the size test. For
  // "C:\" the drive is already cut off, so the same holds.
  path.TrailingSeparator = text.size() > 1 && IsSeparator(text.back());
  while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
  // Skips just one leading separator. Two in a row leave an empty part, which goes to
  // CanonicalName like any other.
  size_t start = text.empty() || !IsSeparator(text.front()) ? 0 : 1;
  while (start <= text.size() && !text.empty()) {
    // Without a further separator the search gives npos, which min turns into the text's size.
    // That marks the last part, and start then moves past the size and ends the loop.
    const size_t end = std::min(text.find_first_of("\\/", start), text.size());
    const std::string_view part = text.substr(start, end - start);
    const bool last = end == text.size();
    start = end + 1;
    if (part == ".") continue;
    if (part == "..") {
      // A ".." above the root is an error; it does not stay at the root.
      if (path.Names.empty()) return DosError::PathNotFound;
      path.Names.pop_back();
      continue;
    }
    std::string name;
    if (!CanonicalName(part, wildcardsInLast && last, name)) return DosError::PathNotFound;
    path.Names.push_back(std::move(name));
  }
  // The last name does not count towards the limit: for USR, BIN, X.TXT the text measured is
  // "USR\BIN", 7 characters. Short text can still exceed it, since the current directory's names
  // are included. The empty case is split off because first must not be asked for more names than
  // there are.
  const auto directories =
      std::span(path.Names).first(path.Names.empty() ? 0 : path.Names.size() - 1);
  if (DirectoryText(directories).size() > MaxDirectoryLength) return DosError::PathNotFound;
  return DosError::None;
}

// Empty text is the root and gives no names, and DirectoryText turns no names back into empty
// text.
std::vector<std::string> DirectoryNames(const std::string& text) {
  std::vector<std::string> names;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\\', start), text.size());
    names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string DirectoryText(std::span<const std::string> names) {
  std::string text;
  for (const std::string& name : names) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  return text;
}

DosError LocatePath(const DosPath& path, DiskAccess access, HostTarget& target) {
  if (const DosError error = CheckDrive(path.Drive, access, DiskArea::Directory);
      error != DosError::None)
    return error;
  target = HostTarget{};
  std::string directory = DriveRootPath(path.Drive);
  if (path.Names.empty()) {
    target.HostPath = target.OpenPath = target.ParentPath = directory;
    target.Kind = EntryKind::Directory;
    return DosError::None;
  }
  const ListingRound round;
  const std::string root = CanonicalRootPath(path.Drive);
  std::string entry;
  // Covers all names but the last. For USR, BIN, X.TXT two rounds leave directory at the host's
  // entry for BIN, and ParentInfo describes BIN unless its listing was enough.
  for (size_t i = 0; i + 1 < path.Names.size(); ++i) {
    if (!LookUpDirectory(root, directory, path.Names[i], entry, target.ParentInfo))
      return DosError::PathNotFound;
    directory = entry;
  }
  target.ParentPath = directory;
  const std::string& last = path.Names.back();
  // A device name wins over a host entry of that name, and HostPath and OpenPath stay empty. The
  // test comes after the directories are found, so a device name below a missing directory still
  // answers PathNotFound.
  if ((target.CharDevice = DeviceNamed(last)) != Device::None)
    target.Kind = EntryKind::Device;
  else
    DescribeLastName(root, last, target);
  // A missing last name fails here too, so a path with a trailing separator cannot name a new
  // entry.
  if (path.TrailingSeparator && target.Kind != EntryKind::Directory) return DosError::PathNotFound;
  return DosError::None;
}

bool ParentWritable(const HostTarget& target) {
  return target.ParentInfo ? !IsReadOnly(target.ParentPath, *target.ParentInfo)
                           : DirectoryWritable(target.ParentPath);
}

bool DescribeHostEntry(uint8_t drive, const std::string& hostPath, struct stat& info,
                       std::string& resolved) {
  return DescribeEntryWithin(CanonicalRootPath(drive), hostPath, info, resolved);
}

DosError LocateName(std::string_view text, bool wildcardsInLast, DiskAccess access, DosPath& path,
                    HostTarget& target) {
  if (const DosError error = ParseDosPath(text, wildcardsInLast, path); error != DosError::None)
    return error;
  return LocatePath(path, access, target);
}

bool HostPathDrive(std::string_view hostPath, uint8_t& drive) {
  std::string normal;
  size_t rootLength = 0;
  return DriveOfHostPath(hostPath, drive, normal, rootLength);
}

DosError LocateHostPath(std::string_view hostPath, DiskAccess access, uint8_t& drive,
                        HostTarget& target) {
  namespace fs = std::filesystem;
  // DriveOfHostPath would complete a relative path from the host's current directory, so such a
  // path has to be turned away here.
  if (!hostPath.starts_with('/')) return DosError::PathNotFound;
  // Read from the given text, because the normal form has lost its trailing '/'.
  const bool trailingSeparator = hostPath.size() > 1 && hostPath.ends_with('/');
  std::string normal;
  size_t rootLength = 0;
  if (!DriveOfHostPath(hostPath, drive, normal, rootLength)) return DosError::PathNotFound;
  if (const DosError error = CheckDrive(drive, access, DiskArea::Directory);
      error != DosError::None)
    return error;
  target = HostTarget{};
  std::vector<std::string> names;
  // For root "/srv/c" and "/srv/c/My Dir/a.txt" the rest after 6 characters is "/My Dir/a.txt".
  // Its parts are "/", "My Dir" and "a.txt", and the first is dropped.
  for (const auto& part : fs::path(normal.substr(rootLength)))
    if (const std::string name = part.string(); !name.empty() && name != "/") names.push_back(name);
  std::string directory = DriveRootPath(drive);
  if (names.empty()) {
    target.HostPath = target.OpenPath = target.ParentPath = directory;
    target.Kind = EntryKind::Directory;
    return DosError::None;
  }
  const std::string root = CanonicalRootPath(drive);
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    const std::string entry = JoinHostPath(directory, names[i]);
    struct stat info;
    std::string resolved;
    if (!DescribeEntryWithin(root, entry, info, resolved) || KindOf(info) != EntryKind::Directory)
      return DosError::PathNotFound;
    directory = entry;
    // Each round overwrites the last, so after the loop this describes the directory that holds
    // the last name. It stays empty when that is the drive's root.
    target.ParentInfo = info;
  }
  target.ParentPath = directory;
  DescribeLastHostName(root, names.back(), target);
  if (trailingSeparator && target.Kind != EntryKind::Directory) return DosError::PathNotFound;
  return DosError::None;
}

bool HostToDosPath(std::string_view hostPath, std::string& dosPath) {
  namespace fs = std::filesystem;
  uint8_t drive = 0;
  std::string normal;
  size_t rootLength = 0;
  if (!DriveOfHostPath(hostPath, drive, normal, rootLength)) return false;
  dosPath = std::string(1, char('A' + drive)) + ":\\";
  // Two paths grow side by side: dosPath by DOS names, directory by host names, since DosNameIn
  // needs the host directory to tell which alias a name has there.
  std::string directory = DriveRootPath(drive);
  bool first = true;
  for (const auto& part : fs::path(normal.substr(rootLength))) {
    const std::string hostName = part.string();
    if (hostName.empty() || hostName == "/") continue;
    // The text already ends in the root's '\', so the first name gets none, and the root alone
    // stays "C:\".
    if (!first) dosPath += '\\';
    dosPath += DosNameIn(directory, hostName);
    first = false;
    directory = JoinHostPath(directory, hostName);
  }
  return true;
}

bool DosToHostPath(std::string_view dosPath, std::string& hostPath) {
  DosPath path;
  if (ParseDosPath(dosPath, false, path) != DosError::None ||
      DriveAt(path.Drive).State != DriveState::Mapped)
    return false;
  hostPath = DriveRootPath(path.Drive);
  bool onHost = true;
  for (const std::string& name : path.Names) {
    std::string hostName;
    // Once a name is missing nothing below it can exist, so the remaining names are not looked up
    // and take their DOS spelling.
    onHost = onHost && FindHostName(hostPath, name, hostName);
    if (!onHost) hostName = Cp437ToUtf8(name);
    hostPath = JoinHostPath(hostPath, hostName);
  }
  return true;
}

std::string ConvertPathList(std::string_view list, char separator, char joiner,
                            bool (*convert)(std::string_view, std::string&)) {
  const ListingRound round;
  std::string out;
  // A separator at the end leaves one more round with an empty entry, which the test of end
  // against start skips.
  for (size_t start = 0; start <= list.size();) {
    const size_t end = std::min(list.find(separator, start), list.size());
    std::string converted;
    if (end > start && convert(list.substr(start, end - start), converted)) {
      // Tests the output and not the position, so entries left out at the front or in the middle
      // leave no stray joiner.
      if (!out.empty()) out += joiner;
      out += converted;
    }
    start = end + 1;
  }
  return out;
}

bool DosDirectoryOf(const std::string& hostDirectory, std::string& dosPath) {
  constexpr size_t DriveAndRoot = 3;  // "C:\"
  if (!HostToDosPath(hostDirectory, dosPath)) return false;
  // MaxDirectoryLength counts neither the drive nor the root's '\', so those 3 characters are
  // added to it.
  if (dosPath.size() <= DriveAndRoot + MaxDirectoryLength) return true;
  std::string root;
  uint8_t drive = 0;
  // On failure dosPath still holds the path that is too long, so callers must go by the answer and
  // not by the text.
  if (!HostRealPath(hostDirectory, root) || !MapOwnDrive(root, drive)) return false;
  dosPath = std::string(1, char('A' + drive)) + ":\\";
  return true;
}

}  // namespace dos
