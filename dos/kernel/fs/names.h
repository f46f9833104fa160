// DOS names over host directories. DOS names are 8.3, upper case, in code
// page 437; host names are UTF-8. A host name is seen under its upper-case
// form when that is a valid 8.3 name; every other host name gets an alias
// as FAT long-name systems form one (six characters, ~N, three of the
// extension). Names and aliases are handed out in the order of the sorted
// host names, so they stay the same while a directory does not change, and
// an alias stays with its entry while the directory changes around it.
// New entries are created with the upper-case DOS name.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/kernel/calls.h"
#include "dos/kernel/fs/hostfs.h"

namespace dos {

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
  std::string HostName;
  std::string DosName;  // "NAME.EXT" or "NAME"
};
// The entries of a host directory with their DOS names, by sorted host
// name. An alias once handed out stays with its entry while the entry
// exists; the others are handed out in the order of the host names. The
// directory is listed once while it stands (listings.h); the entries are
// good until the next look into the directory.
const std::vector<DosEntry>& ListDosEntries(const std::string& hostDirectory);
// The host names of the entries a host directory shows under their own
// plain names (never an alias) that the pattern matches; no alias is
// handed out for it.
std::vector<std::string> PlainlyNamedMatching(const std::string& hostDirectory,
                                              const FcbName& pattern);
// The DOS name a host name has in its directory; the one it would have
// there (DosNameOf) when the directory does not hold it.
std::string DosNameIn(const std::string& hostDirectory, const std::string& hostName);
// A machine that starts has handed out no alias yet, and lists anew.
void ForgetHandedOutAliases();
// A DOS name's entry in a host directory: its host name, and how the host
// describes it (HostLinkStat) where finding it took that look already, else
// what the listing says of it.
struct NamedEntry {
  std::string HostName;
  ListedKind Kind = ListedKind::Unknown;
  bool Described = false;
  struct stat Info {};
};
// The entry that has a DOS name in a host directory; false when none has
// it. An entry spelled exactly as its DOS name is found with one look at
// it, the others through the directory's listing, and a name that only
// one spelling can have is missing when that one is.
bool FindNamedEntry(const std::string& directory, const std::string& dosName, NamedEntry& entry);
bool FindHostName(const std::string& directory, const std::string& dosName, std::string& hostName);
// The DOS name a host name has when nothing else in its directory takes it.
std::string DosNameOf(const std::string& hostName);

}  // namespace dos
