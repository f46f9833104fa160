#include "dos/kernel/fs/names.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/listings.h"

namespace dos {

namespace {

constexpr size_t AliasBaseLength = 6;
// The most names the listings keep in all: past it the listings of the
// other directories go (the aliases they handed out stay).
constexpr size_t MostKeptNames = 200'000;

// The DOS names of a listing's entries in the order of the host names.
struct AliasedListing {
  std::vector<DosEntry> Entries;
  std::unordered_map<std::string, uint32_t> ByAlias;  // the entry in Host
};

// A host directory's listing and the DOS names of its entries, kept while
// the listing stands (listings.h). The names are worked out when first
// asked for, the plain ones apart: a DOS name without '~' is no alias, so
// finding one needs only them.
struct DirectoryNames {
  ListingStamp Stamp;
  bool Listed = false;
  std::vector<ListedName> Host;                                    // in the host's order
  std::optional<std::unordered_map<std::string, uint32_t>> Plain;  // the entry in Host
  std::optional<AliasedListing> Aliased;
  // The aliases handed out, by host name. An entry keeps its alias while
  // it exists, also when names sorting before it come and go, so that a
  // DOS path a program holds keeps naming the same entry.
  std::map<std::string, std::string> HandedOut;
};

struct ListingTable {
  std::unordered_map<std::string, DirectoryNames> Directories;  // by host path
  size_t KeptNames = 0;
};
ListingTable Listings;

constexpr std::array<bool, 256> NameChars = [] {
  std::array<bool, 256> chars{};
  for (unsigned c = 0x21; c < 0x100; ++c) chars[c] = c != 0x7F;
  for (const char c : std::string_view("\"*+,./:;<=>?[\\]|")) chars[uint8_t(c)] = false;
  return chars;
}();

bool IsNameChar(uint8_t c) { return NameChars[c]; }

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

// The host name under its own upper-case form, when that is a valid 8.3
// name that converts back to the same host name.
bool PlainDosName(const std::string& hostName, std::string& dosName) {
  // Each character starts with a byte that does not continue one, and no
  // 8.3 name has more than 12: most long names end here, unconverted.
  constexpr size_t LongestName = BaseNameLength + 1 + ExtensionLength;
  if (std::count_if(hostName.begin(), hostName.end(),
                    [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }) > ptrdiff_t(LongestName))
    return false;
  // ASCII converts to itself, and its upper case is a plain name when its
  // exact spelling is.
  if (std::all_of(hostName.begin(), hostName.end(), [](char c) { return uint8_t(c) < 0x80; })) {
    std::string upper = UpCaseString(hostName);
    if (!ExactSpellingDecides(upper)) return false;
    dosName = std::move(upper);
    return true;
  }
  const std::string cp437 = Utf8ToCp437(hostName);
  if (Cp437ToUtf8(cp437) != hostName) return false;
  const std::string upper = UpCaseString(cp437);
  std::string canonical;
  if (!CanonicalName(upper, false, canonical) || canonical != upper) return false;
  dosName = upper;
  return true;
}

// The first characters of text but dots, those DOS does not take as '_'.
std::string ValidNameChars(std::string_view text, size_t most) {
  std::string out;
  for (const char c : text) {
    if (out.size() == most) break;
    if (c != '.') out.push_back(IsNameChar(uint8_t(c)) ? c : '_');
  }
  return out;
}

// What an alias is made of: blanks go, leading dots go, the extension is
// what follows the last dot; other characters DOS does not take become '_'.
// No alias takes more of the base than its first six characters.
struct AliasParts {
  std::string Base, Extension;
};

AliasParts AliasPartsOf(const std::string& hostName) {
  std::string name = UpCaseString(Utf8ToCp437(hostName));
  std::erase(name, ' ');
  const std::string_view rest =
      std::string_view(name).substr(std::min(name.find_first_not_of('.'), name.size()));
  const size_t dot = rest.rfind('.');
  AliasParts parts{
      ValidNameChars(rest.substr(0, dot), AliasBaseLength),
      dot == std::string_view::npos ? "" : ValidNameChars(rest.substr(dot + 1), ExtensionLength)};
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
    // The widths below it are taken for every name of these parts.
    unsigned& width = widths_.try_emplace(parts.Base + '.' + parts.Extension, 1).first->second;
    for (;; ++width) {
      unsigned low = 1;
      for (unsigned w = 1; w < width; ++w) low *= 10;
      const unsigned high = low * 10 - 1;
      // The alias of the width's first number names its family.
      unsigned& next = next_.try_emplace(AliasText(parts, low), low).first->second;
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
  std::unordered_map<std::string, unsigned> widths_;
};

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

// What a look at the exact spelling of a DOS name tells.
enum class Spelling : uint8_t { HasName, NoneHasName, Undecided };

// A name without a letter and without '~' has no other spelling, and no
// alias looks like it.
bool OnlySpelling(std::string_view dosName) {
  return std::none_of(dosName.begin(), dosName.end(),
                      [](char c) { return IsAsciiLetter(c) || c == '~'; });
}

// The listing hands a plain name to the first of the sorted host names that
// has it, and the upper-case ASCII spelling of a name sorts before all its
// other spellings: so an entry spelled exactly as the DOS name is the one
// that has it, and one look at it takes the place of the listing. For a
// name that a folded one may stand for, the lower-case spelling finding the
// same entry (as it does where the directory ignores case, and for one file
// under both spellings) leaves the name to the listing; so does a name
// without a letter to spell in lower case.
Spelling LookAtExactSpelling(const std::string& directory, const std::string& dosName,
                             struct stat& info) {
  if (!ExactSpellingDecides(dosName)) return Spelling::Undecided;
  if (!HostLinkStat(JoinHostPath(directory, dosName), info))
    return OnlySpelling(dosName) ? Spelling::NoneHasName : Spelling::Undecided;
  if (!MayBeFoldedOnto(dosName)) return Spelling::HasName;
  std::string lower = dosName;
  for (char& c : lower)
    if (IsAsciiLetter(c)) c = char(c | 0x20);
  struct stat other;
  return lower != dosName && (!HostLinkStat(JoinHostPath(directory, lower), other) ||
                              other.st_dev != info.st_dev || other.st_ino != info.st_ino)
             ? Spelling::HasName
             : Spelling::Undecided;
}

void DropListing(DirectoryNames& names) {
  Listings.KeptNames -= names.Host.size();
  names.Listed = false;
  names.Host = {};
  names.Plain.reset();
  names.Aliased.reset();
}

// Room for more names: the listings of the other directories go, and with
// them the records that keep nothing else.
void KeepRoomFor(size_t more, const DirectoryNames& keep) {
  if (Listings.KeptNames + more <= MostKeptNames) return;
  for (auto it = Listings.Directories.begin(); it != Listings.Directories.end();) {
    if (&it->second == &keep) {
      ++it;
      continue;
    }
    DropListing(it->second);
    it = it->second.HandedOut.empty() ? Listings.Directories.erase(it) : std::next(it);
  }
}

// The directory's kept listing while it stands; nullptr (and the listing
// gone) once it does not.
DirectoryNames* StandingNames(const std::string& directory) {
  const auto known = Listings.Directories.find(directory);
  if (known == Listings.Directories.end() || !known->second.Listed) return nullptr;
  if (ListingStands(directory, known->second.Stamp)) return &known->second;
  DropListing(known->second);
  return nullptr;
}

// The directory listed anew; nullptr when it cannot be, and the aliases it
// handed out go, as its entries are gone.
DirectoryNames* ReadNames(const std::string& directory) {
  DirectoryNames& names = Listings.Directories[directory];
  DropListing(names);
  const struct timespec listedAt = HostClockTime();
  struct stat info;
  std::vector<ListedName> host;
  if (!HostListDirectory(directory, host, info)) {
    Listings.Directories.erase(directory);
    return nullptr;
  }
  KeepRoomFor(host.size(), names);
  names.Stamp = StampOf(info, listedAt);
  names.Host = std::move(host);
  names.Listed = true;
  Listings.KeptNames += names.Host.size();
  return &names;
}

DirectoryNames* CurrentNames(const std::string& directory) {
  DirectoryNames* names = StandingNames(directory);
  return names ? names : ReadNames(directory);
}

// The first of the host names in sorted order takes a plain name.
const std::unordered_map<std::string, uint32_t>& PlainNamesOf(DirectoryNames& names) {
  if (names.Plain) return *names.Plain;
  std::unordered_map<std::string, uint32_t>& plain = names.Plain.emplace();
  plain.reserve(names.Host.size());
  for (uint32_t i = 0; i < names.Host.size(); ++i) {
    std::string dosName;
    if (!PlainDosName(names.Host[i].Name, dosName)) continue;
    const auto [at, added] = plain.try_emplace(std::move(dosName), i);
    if (!added && names.Host[i].Name < names.Host[at->second].Name) at->second = i;
  }
  return plain;
}

// Plain names to the first of the sorted host names that has them, kept
// aliases to their entries, then the next free aliases in the order of the
// host names; only the aliases of entries that exist stay handed out.
const AliasedListing& AliasedNamesOf(DirectoryNames& names) {
  if (names.Aliased) return *names.Aliased;
  std::vector<uint32_t> order(names.Host.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return names.Host[a].Name < names.Host[b].Name; });
  AliasedListing& listing = names.Aliased.emplace();
  std::vector<DosEntry>& entries = listing.Entries;
  entries.reserve(order.size());
  for (const uint32_t i : order) entries.push_back({names.Host[i].Name, {}});
  std::unordered_set<std::string> taken;
  std::vector<size_t> aliased;
  for (size_t k = 0; k < entries.size(); ++k) {
    std::string dosName;
    if (PlainDosName(entries[k].HostName, dosName) && taken.insert(dosName).second)
      entries[k].DosName = std::move(dosName);
    else
      aliased.push_back(k);
  }
  for (const size_t k : aliased)
    if (const auto kept = names.HandedOut.find(entries[k].HostName);
        kept != names.HandedOut.end() && taken.insert(kept->second).second)
      entries[k].DosName = kept->second;
  AliasNumbering numbering(taken);
  for (const size_t k : aliased)
    if (entries[k].DosName.empty())
      entries[k].DosName = numbering.Take(AliasPartsOf(entries[k].HostName));
  names.HandedOut.clear();
  for (const size_t k : aliased) {
    names.HandedOut.emplace(entries[k].HostName, entries[k].DosName);
    listing.ByAlias.emplace(entries[k].DosName, order[k]);
  }
  return listing;
}

// The entry in Host that has the DOS name.
bool IndexOfDosName(DirectoryNames& names, const std::string& dosName, uint32_t& index) {
  const auto& plain = PlainNamesOf(names);
  if (const auto found = plain.find(dosName); found != plain.end()) {
    index = found->second;
    return true;
  }
  if (dosName.find('~') == std::string::npos) return false;
  const auto& byAlias = AliasedNamesOf(names).ByAlias;
  const auto found = byAlias.find(dosName);
  if (found == byAlias.end()) return false;
  index = found->second;
  return true;
}

}  // namespace

bool FindNamedEntry(const std::string& directory, const std::string& dosName, NamedEntry& entry) {
  entry = NamedEntry{};
  DirectoryNames* names = StandingNames(directory);
  if (!names) {
    switch (LookAtExactSpelling(directory, dosName, entry.Info)) {
      case Spelling::HasName:
        entry.HostName = dosName;
        entry.Described = true;
        return true;
      case Spelling::NoneHasName: return false;
      case Spelling::Undecided: break;
    }
    names = ReadNames(directory);
  }
  uint32_t index = 0;
  if (!names || !IndexOfDosName(*names, dosName, index)) return false;
  entry.HostName = names->Host[index].Name;
  entry.Kind = names->Host[index].Kind;
  return true;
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

const std::vector<DosEntry>& ListDosEntries(const std::string& hostDirectory) {
  static const std::vector<DosEntry> none;
  DirectoryNames* names = CurrentNames(hostDirectory);
  return names ? AliasedNamesOf(*names).Entries : none;
}

std::vector<std::string> PlainlyNamedMatching(const std::string& hostDirectory,
                                              const FcbName& pattern) {
  std::vector<std::string> hostNames;
  DirectoryNames* names = CurrentNames(hostDirectory);
  if (!names) return hostNames;
  for (const auto& [dosName, index] : PlainNamesOf(*names))
    if (FcbNameMatches(pattern, ToFcbName(dosName))) hostNames.push_back(names->Host[index].Name);
  return hostNames;
}

std::string DosNameIn(const std::string& hostDirectory, const std::string& hostName) {
  DirectoryNames* names = CurrentNames(hostDirectory);
  if (!names) return DosNameOf(hostName);
  if (std::string dosName; PlainDosName(hostName, dosName)) {
    const auto& plain = PlainNamesOf(*names);
    const auto found = plain.find(dosName);
    if (found != plain.end() && names->Host[found->second].Name == hostName) return dosName;
  }
  const std::vector<DosEntry>& entries = AliasedNamesOf(*names).Entries;
  const auto found = std::lower_bound(
      entries.begin(), entries.end(), hostName,
      [](const DosEntry& entry, const std::string& name) { return entry.HostName < name; });
  return found != entries.end() && found->HostName == hostName ? found->DosName
                                                               : DosNameOf(hostName);
}

void ForgetHandedOutAliases() { Listings = ListingTable{}; }

std::string DosNameOf(const std::string& hostName) {
  std::string dosName;
  return PlainDosName(hostName, dosName) ? dosName : AliasText(AliasPartsOf(hostName), 1);
}

}  // namespace dos
