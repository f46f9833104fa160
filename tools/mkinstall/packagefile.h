// A package file: the trailer behind its data, and behind a package made
// by pack the footer that says where the archive lies in front of it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// Where the archive lies in an open package file.
struct PackageArchive {
  int Fd = -1;
  off_t Offset = 0;
  off_t Bytes = 0;
  uint32_t Checksum = 0;  // the trailer, which the data matched
};

enum class PackageState {
  Unreadable,  // no regular file, or a read failed
  NoPackage,   // too short or too long for a package
  Damaged,     // the trailer does not match the data
  Sealed,      // an intact trailer behind a program with no archive of pack
  Intact,      // an intact trailer and an archive of pack
};

// True when the file ends in a footer of pack in front of a trailer; reads
// only those bytes.
bool HasArchiveFooter(int fd);
// Checks the trailer and finds the archive; problem says what was found
// unless the state is Intact. Checksum is set from Sealed on.
PackageState OpenPackageArchive(int fd, PackageArchive& archive, std::string& problem);
