#include "dos/kernel/fs/names.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/kernel/fs/hostfs.h"

namespace {

constexpr size_t AliasBaseLength = 6;

// The aliases handed out, by host directory and host name. An entry keeps
// its alias while it exists, also when names sorting before it come and
// go, so that a DOS path a program holds keeps naming the same entry.
std::map<std::string, std::map<std::string, std::string>> HandedOutAliases;

constexpr std::array<bool, 256> NameChars = [] {
  std::array<bool, 256> chars{};
  for (unsigned c = 0x21; c < 0x100; ++c) chars[c] = c != 0x7F;
  for (const char c : std::string_view("\"*+,./:;<=>?[\\]|")) chars[uint8_t(c)] = false;
  return chars;
}();

bool IsNameChar(uint8_t c) { return NameChars[c]; }

// The host name under its own upper-case form, when that is a valid 8.3
// name that converts back to the same host name.
bool PlainDosName(const std::string& hostName, std::string& dosName) {
  const std::string cp437 = Utf8ToCp437(hostName);
  if (Cp437ToUtf8(cp437) != hostName) return false;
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

// What an alias is made of: blanks go, leading dots go, the extension is
// what follows the last dot; other characters DOS does not take become '_'.
struct AliasParts {
  std::string Base, Extension;
};

AliasParts AliasPartsOf(const std::string& hostName) {
  std::string name = UpCaseString(Utf8ToCp437(hostName));
  std::erase(name, ' ');
  name.erase(0, name.find_first_not_of('.'));
  const size_t dot = name.rfind('.');
  AliasParts parts{ValidNameChars(name.substr(0, dot)),
                   dot == std::string::npos
                       ? ""
                       : ValidNameChars(name.substr(dot + 1)).substr(0, ExtensionLength)};
  if (parts.Base.empty()) parts.Base = "_";
  return parts;
}

std::string AliasText(const AliasParts& parts, unsigned number) {
  const std::string suffix = "~" + std::to_string(number);
  std::string alias =
      parts.Base.substr(0, std::min(AliasBaseLength, BaseNameLength - suffix.size())) + suffix;
  if (!parts.Extension.empty()) alias += "." + parts.Extension;
  return alias;
}

// Hands out aliases with the lowest number that is free. The aliases of
// one number width share a stem (six characters with ~1 to ~9, five with
// ~10 to ~99, ...), so what one name found taken is taken for every name
// of that stem: each family remembers the lowest number it has not seen
// taken, and each number is tried once while the names only grow.
class AliasNumbering {
 public:
  explicit AliasNumbering(std::unordered_set<std::string>& taken) : taken_(taken) {}

  std::string Take(const AliasParts& parts) {
    for (unsigned low = 1, high = 9;; low = high + 1, high = high * 10 + 9) {
      const std::string first = AliasText(parts, low);
      // The alias of the width's first number names its family.
      unsigned& next = next_.try_emplace(first, low).first->second;
      for (; next <= high; ++next) {
        std::string alias = AliasText(parts, next);
        if (taken_.insert(alias).second) {
          ++next;
          return alias;
        }
      }
    }
  }

 private:
  std::unordered_set<std::string>& taken_;
  std::unordered_map<std::string, unsigned> next_;
};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A DOS name whose exact spelling on the host decides whether an entry has
// it: in ASCII, so that no other spelling of it sorts first, and canonical
// (as CanonicalName leaves it), so that the entry of that spelling takes it
// as its own name (PlainDosName; ASCII converts to itself).
bool ExactSpellingDecides(std::string_view dosName) {
  const size_t dot = dosName.find('.');
  const size_t base = std::min(dot, dosName.size());
  const size_t extension = dot == std::string_view::npos ? 0 : dosName.size() - dot - 1;
  if (base == 0 || base > BaseNameLength || extension > ExtensionLength ||
      (dot != std::string_view::npos && extension == 0))
    return false;
  for (size_t i = 0; i < dosName.size(); ++i) {
    const uint8_t c = uint8_t(dosName[i]);
    if (i == dot) continue;
    if (c >= 0x80 || !IsNameChar(c) || UpCaseChar(c) != c) return false;
  }
  return true;
}

// In a directory that matches names whatever their case, the exact spelling
// finds an entry of another spelling too. One that differs only in the case
// of ASCII letters is the only entry there with the DOS name, so it is the
// one (its host path is then spelled as the DOS name). Any other has to be
// one that Unicode folds onto the name, and only characters that fold to I,
// K, S, FF, FI, FL or ST, or decompose to '`', fold onto ASCII.
bool MayBeFoldedOnto(std::string_view dosName) {
  constexpr std::string_view Folded[] = {"I", "K", "S", "`", "FF", "FI", "FL", "ST"};
  return std::any_of(std::begin(Folded), std::end(Folded), [&](std::string_view folded) {
    return dosName.find(folded) != std::string_view::npos;
  });
}

// The listing hands a plain name to the first of the sorted host names that
// has it, and the upper-case ASCII spelling of a name sorts before all its
// other spellings: so an entry spelled exactly as the DOS name is the one
// that has it, and one look at it takes the place of the listing. For a
// name that a folded one may stand for, the lower-case spelling finding the
// same entry (as it does where the directory ignores case, and for one file
// under both spellings) leaves the name to the listing; so does a name
// without a letter to spell in lower case.
bool ExactEntryHasName(const std::string& directory, const std::string& dosName,
                       struct stat& info) {
  if (!ExactSpellingDecides(dosName) || !HostLinkStat(JoinHostPath(directory, dosName), info))
    return false;
  if (!MayBeFoldedOnto(dosName)) return true;
  std::string lower = dosName;
  for (char& c : lower)
    if (IsAsciiLetter(c)) c = char(c | 0x20);
  struct stat other;
  return lower != dosName && (!HostLinkStat(JoinHostPath(directory, lower), other) ||
                              other.st_dev != info.st_dev || other.st_ino != info.st_ino);
}

bool ListedHostName(const std::string& directory, const std::string& dosName,
                    std::string& hostName) {
  for (DosEntry& entry : ListDosEntries(directory))
    if (entry.DosName == dosName) {
      hostName = std::move(entry.HostName);
      return true;
    }
  return false;
}

}  // namespace

bool FindNamedEntry(const std::string& directory, const std::string& dosName, NamedEntry& entry) {
  entry = NamedEntry{};
  if (ExactEntryHasName(directory, dosName, entry.Info)) {
    entry.HostName = dosName;
    entry.Described = true;
    return true;
  }
  return ListedHostName(directory, dosName, entry.HostName);
}

bool FindHostName(const std::string& directory, const std::string& dosName, std::string& hostName) {
  NamedEntry entry;
  if (!FindNamedEntry(directory, dosName, entry)) return false;
  hostName = std::move(entry.HostName);
  return true;
}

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
  for (std::string& name : HostDirectoryNames(hostDirectory))
    entries.push_back({std::move(name), {}});
  std::unordered_set<std::string> taken;
  std::vector<DosEntry*> aliased;
  for (DosEntry& entry : entries) {
    std::string dosName;
    if (PlainDosName(entry.HostName, dosName) && taken.insert(dosName).second)
      entry.DosName = std::move(dosName);
    else
      aliased.push_back(&entry);
  }
  std::map<std::string, std::string>& handedOut = HandedOutAliases[hostDirectory];
  for (DosEntry* entry : aliased)
    if (const auto kept = handedOut.find(entry->HostName);
        kept != handedOut.end() && taken.insert(kept->second).second)
      entry->DosName = kept->second;
  AliasNumbering numbering(taken);
  for (DosEntry* entry : aliased)
    if (entry->DosName.empty()) entry->DosName = numbering.Take(AliasPartsOf(entry->HostName));
  // Only entries that exist are remembered.
  handedOut.clear();
  for (const DosEntry* entry : aliased) handedOut.emplace(entry->HostName, entry->DosName);
  if (handedOut.empty()) HandedOutAliases.erase(hostDirectory);
  return entries;
}

void ForgetHandedOutAliases() { HandedOutAliases.clear(); }

std::string DosNameOf(const std::string& hostName) {
  std::string dosName;
  return PlainDosName(hostName, dosName) ? dosName : AliasText(AliasPartsOf(hostName), 1);
}
