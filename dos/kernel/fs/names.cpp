#include "dos/kernel/fs/names.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "dos/core/cp437.h"
#include "dos/kernel/fs/drives.h"
#include "dos/runtime/countedstring.h"

namespace {

constexpr size_t AliasBaseLength = 6;

bool IsNameChar(uint8_t c) {
  if (c >= 0x80) return true;
  if (c <= 0x20 || c == 0x7F) return false;
  return std::string_view("\"*+,./:;<=>?[\\]|").find(char(c)) == std::string_view::npos;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The host name under its own upper-case form, when that is a valid 8.3
// name that converts back to the same host name.
bool PlainDosName(const std::string& hostName, std::string& dosName) {
  const std::string cp437 = Utf8ToCp437(hostName);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size());
  if (Cp437ToUtf8(bytes) != hostName) return false;
  const std::string upper = UpCaseString(cp437);
  std::string canonical;
  if (!CanonicalName(upper, false, canonical) || canonical != upper) return false;
  dosName = upper;
  return true;
}

std::string ValidNameChars(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '.') out.push_back(IsNameChar(uint8_t(c)) ? c : '_');
  return out;
}

// Blanks go, leading dots go, the extension is what follows the last dot;
// other characters DOS does not take become '_'.
std::string AliasFor(const std::string& hostName, const std::set<std::string>& taken) {
  std::string name = UpCaseString(Utf8ToCp437(hostName));
  std::erase(name, ' ');
  name.erase(0, name.find_first_not_of('.'));
  const size_t dot = name.rfind('.');
  std::string base = ValidNameChars(name.substr(0, dot));
  const std::string extension =
      dot == std::string::npos ? ""
                               : ValidNameChars(name.substr(dot + 1)).substr(0, ExtensionLength);
  if (base.empty()) base = "_";
  for (unsigned n = 1;; ++n) {
    const std::string suffix = "~" + std::to_string(n);
    std::string alias =
        base.substr(0, std::min(AliasBaseLength, BaseNameLength - suffix.size())) + suffix;
    if (!extension.empty()) alias += "." + extension;
    if (!taken.contains(alias)) return alias;
  }
}

std::string DosNameFor(const std::string& hostName) {
  std::string dosName;
  return PlainDosName(hostName, dosName) ? dosName : AliasFor(hostName, {});
}

bool FindHostName(const std::string& directory, const std::string& dosName, std::string& hostName) {
  for (DosEntry& entry : ListDosEntries(directory))
    if (entry.dosName == dosName) {
      hostName = std::move(entry.hostName);
      return true;
    }
  return false;
}

EntryKind KindOf(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EntryKind::Directory;
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// Roots "" and "/" hold every absolute path.
bool PathWithin(std::string_view root, std::string_view path) {
  if (root.empty() || root == "/") return true;
  return path == root ||
         (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

std::string CanonicalRoot(uint8_t drive) {
  const std::string root = DriveRootPath(drive);
  char real[PATH_MAX];
  return realpath(root.c_str(), real) ? std::string(real) : root;
}

bool DescribeEntryWithin(const std::string& canonicalRoot, const std::string& hostPath,
                         struct stat& info, std::string& resolved) {
  info = {};
  if (lstat(hostPath.c_str(), &info) != 0) return false;
  resolved = hostPath;
  if (!S_ISLNK(info.st_mode)) return true;
  char real[PATH_MAX];
  if (!realpath(hostPath.c_str(), real) || !PathWithin(canonicalRoot, real)) return false;
  resolved = real;
  return lstat(real, &info) == 0 && !S_ISLNK(info.st_mode);
}

// The drive whose root holds the normalised absolute host path most closely.
bool DriveHolding(const std::string& path, uint8_t& drive, size_t& rootLength) {
  bool found = false;
  for (uint8_t d = 0; d < DriveCount; ++d) {
    if (!DriveExists(d)) continue;
    const std::string& root = DriveAt(d).hostRoot;
    if (PathWithin(root, path) && (!found || root.size() > rootLength)) {
      found = true;
      drive = d;
      rootLength = root.size();
    }
  }
  return found;
}

}  // namespace

bool CanonicalName(std::string_view text, bool wildcards, std::string& name) {
  const std::string upper = UpCaseString(text);
  const size_t dot = upper.find('.');
  std::string base = upper.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  if (base.empty() || extension.find('.') != std::string::npos) return false;
  const auto valid = [&](char c) {
    return IsNameChar(uint8_t(c)) || (wildcards && (c == '?' || c == '*'));
  };
  if (!std::all_of(base.begin(), base.end(), valid) ||
      !std::all_of(extension.begin(), extension.end(), valid))
    return false;
  base.resize(std::min(base.size(), BaseNameLength));
  extension.resize(std::min(extension.size(), ExtensionLength));
  name = extension.empty() ? base : base + "." + extension;
  return true;
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}

FcbName ToFcbName(std::string_view name) {
  FcbName fcb;
  fcb.fill(' ');
  if (name == "." || name == "..") {
    std::copy(name.begin(), name.end(), fcb.begin());
    return fcb;
  }
  const size_t dot = name.find('.');
  const auto fill = [&](std::string_view part, size_t at, size_t length) {
    for (size_t i = 0; i < part.size() && i < length; ++i) {
      if (part[i] == '*') {
        std::fill(fcb.begin() + at + i, fcb.begin() + at + length, '?');
        return;
      }
      fcb[at + i] = uint8_t(part[i]);
    }
  };
  fill(name.substr(0, dot), 0, BaseNameLength);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), BaseNameLength, ExtensionLength);
  return fcb;
}

bool FcbNameMatches(const FcbName& pattern, const FcbName& name) {
  for (size_t i = 0; i < pattern.size(); ++i)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

std::vector<DosEntry> ListDosEntries(const std::string& hostDirectory) {
  std::vector<DosEntry> entries;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(hostDirectory, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    entries.push_back({it->path().filename().string(), {}});
  std::sort(entries.begin(), entries.end(),
            [](const DosEntry& a, const DosEntry& b) { return a.hostName < b.hostName; });
  std::set<std::string> taken;
  for (DosEntry& entry : entries) {
    std::string dosName;
    if (PlainDosName(entry.hostName, dosName) && taken.insert(dosName).second)
      entry.dosName = std::move(dosName);
  }
  for (DosEntry& entry : entries)
    if (entry.dosName.empty()) entry.dosName = *taken.insert(AliasFor(entry.hostName, taken)).first;
  return entries;
}

Device DeviceNamed(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  if (base == "NUL") return Device::Nul;
  if (base == "CON") return Device::Con;
  if (base == "AUX") return Device::Aux;
  if (base == "PRN") return Device::Prn;
  return Device::None;
}

DosError ParseDosPath(std::string_view text, bool wildcardsInLast, DosPath& path) {
  if (text.empty() || text.size() > MaxPathText) return DosError::PathNotFound;
  path = DosPath{};
  path.drive = CurrentDrive();
  if (text.size() >= 2 && text[1] == ':') {
    const uint8_t letter = UpCaseChar(uint8_t(text[0]));
    if (letter < 'A' || letter > 'Z') return DosError::InvalidDrive;
    path.drive = uint8_t(letter - 'A');
    text.remove_prefix(2);
  }
  if (!DriveExists(path.drive)) return DosError::InvalidDrive;
  if (text.empty() || !IsSeparator(text.front()))
    path.names = DirectoryNames(DriveAt(path.drive).currentDirectory);
  path.trailingSeparator = text.size() > 1 && IsSeparator(text.back());
  while (!text.empty() && IsSeparator(text.back())) text.remove_suffix(1);
  size_t start = text.empty() || !IsSeparator(text.front()) ? 0 : 1;
  while (start <= text.size() && !text.empty()) {
    const size_t end = std::min(text.find_first_of("\\/", start), text.size());
    const std::string_view part = text.substr(start, end - start);
    const bool last = end == text.size();
    start = end + 1;
    if (part == ".") continue;
    if (part == "..") {
      if (path.names.empty()) return DosError::PathNotFound;
      path.names.pop_back();
      continue;
    }
    std::string name;
    if (!CanonicalName(part, wildcardsInLast && last, name)) return DosError::PathNotFound;
    path.names.push_back(std::move(name));
  }
  const auto directories =
      std::span(path.names).first(path.names.empty() ? 0 : path.names.size() - 1);
  if (DirectoryText(directories).size() > MaxDirectoryLength) return DosError::PathNotFound;
  return DosError::None;
}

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
  if (const DosError error = CheckDrive(path.drive, access, DiskArea::Directory);
      error != DosError::None)
    return error;
  target = HostTarget{};
  std::string directory = DriveRootPath(path.drive);
  if (path.names.empty()) {
    target.hostPath = target.openPath = target.parentPath = directory;
    target.kind = EntryKind::Directory;
    return DosError::None;
  }
  const std::string root = CanonicalRoot(path.drive);
  struct stat info;
  std::string resolved;
  for (size_t i = 0; i + 1 < path.names.size(); ++i) {
    std::string hostName;
    if (!FindHostName(directory, path.names[i], hostName)) return DosError::PathNotFound;
    directory = JoinHostPath(directory, hostName);
    if (!DescribeEntryWithin(root, directory, info, resolved) ||
        KindOf(info) != EntryKind::Directory)
      return DosError::PathNotFound;
  }
  target.parentPath = directory;
  const std::string& last = path.names.back();
  std::string hostName;
  if ((target.device = DeviceNamed(last)) != Device::None) {
    target.kind = EntryKind::Device;
  } else if (FindHostName(directory, last, hostName)) {
    target.hostPath = target.openPath = JoinHostPath(directory, hostName);
    if (DescribeEntryWithin(root, target.hostPath, info, resolved)) {
      target.kind = KindOf(info);
      target.openPath = resolved;
    } else {
      target.kind = EntryKind::Other;
    }
  } else {
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(last.data()), last.size());
    target.hostPath = target.openPath = JoinHostPath(directory, Cp437ToUtf8(bytes));
  }
  if (path.trailingSeparator && target.kind != EntryKind::Directory) return DosError::PathNotFound;
  return DosError::None;
}

bool DescribeHostEntry(uint8_t drive, const std::string& hostPath, struct stat& info,
                       std::string& resolved) {
  return DescribeEntryWithin(CanonicalRoot(drive), hostPath, info, resolved);
}

DosError LocateName(std::string_view text, bool wildcardsInLast, DiskAccess access, DosPath& path,
                    HostTarget& target) {
  if (const DosError error = ParseDosPath(text, wildcardsInLast, path); error != DosError::None)
    return error;
  return LocatePath(path, access, target);
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool HostToDosPath(std::string_view hostPath, std::string& dosPath) {
  namespace fs = std::filesystem;
  if (hostPath.empty()) return false;
  fs::path path{std::string(hostPath)};
  std::error_code error;
  if (path.is_relative()) {
    path = fs::current_path(error) / path;
    if (error) return false;
  }
  std::string normal = path.lexically_normal().generic_string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  uint8_t drive = 0;
  size_t rootLength = 0;
  if (!DriveHolding(normal, drive, rootLength)) return false;
  dosPath = std::string(1, char('A' + drive)) + ":\\";
  std::string directory = DriveRootPath(drive);
  bool first = true;
  for (const auto& part : fs::path(normal.substr(rootLength))) {
    const std::string hostName = part.string();
    if (hostName.empty() || hostName == "/") continue;
    std::string dosName;
    for (const DosEntry& entry : ListDosEntries(directory))
      if (entry.hostName == hostName) dosName = entry.dosName;
    if (dosName.empty()) dosName = DosNameFor(hostName);
    if (!first) dosPath += '\\';
    dosPath += dosName;
    first = false;
    directory = JoinHostPath(directory, hostName);
  }
  return true;
}
