// Reading the archive of a package made by pack, from the package file:
// the package's own check first, then the members in archive order.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/mkinstall/members.h"
#include "tools/mkinstall/packagefile.h"

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// An archive being read; the reader keeps its buffer.
struct ArchiveReading {
  PackageArchive Source;
  off_t Next = 0;
  std::vector<char> Buffer;
  ArchivePtr Archive{nullptr, archive_read_free};
};

// Starts reading the archive from its first member; empty answer or what failed.
std::string StartReading(const PackageArchive& source, ArchiveReading& reading);
// The member of an archive entry, with why it may not be unpacked as such
// (a hard link, a device, a FIFO, no name), or empty.
std::string MemberOfEntry(struct archive_entry* entry, Member& member);
// libarchive's words for what failed.
std::string ArchiveErrorText(struct archive* archive);

// Reads the whole archive, data too, into list; the answer holds every
// refusal of a member rule and any failure of the archive itself (empty
// when every member may be unpacked).
std::vector<std::string> ReadMemberList(const PackageArchive& source, MemberList& list);

// A line per member and the counts on standard output, refusals on
// standard error behind "prefix: "; true when there are none.
bool PrintMemberListing(const PackageArchive& source, const std::string& prefix);
// What was checked, on standard output behind "name: ", refusals on
// standard error behind "prefix: "; true when every member may be unpacked.
bool PrintPackageCheck(const PackageArchive& source, const std::string& name,
                       const std::string& prefix);
