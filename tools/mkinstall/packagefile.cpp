/*
 * Finds the archive in a package by working from the end of the file, where the footer lies
 * directly in front of the trailer. HasArchiveFooter looks at the footer alone, while
 * OpenPackageArchive first compares the checksum of all data with the trailer. Neither closes the
 * descriptor; PackageArchive keeps its number, so it must stay open as long as the archive is
 * read.
 */
#include "tools/mkinstall/packagefile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "installer/checksum.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/packageformat.h"

namespace {

// The footer in front of the trailer, when it is one of pack's.
bool ReadFooter(int fd, off_t dataBytes, ArchiveFooter& footer) {
  // The length test comes first because dataBytes can be small or even negative, as
  // HasArchiveFooter does not test for short files itself.
  return dataBytes >= off_t(sizeof footer) &&
         pread(fd, &footer, sizeof footer, dataBytes - off_t(sizeof footer)) ==
             ssize_t(sizeof footer) &&
         FooterFits(footer, uint64_t(dataBytes));
}

}  // namespace

bool HasArchiveFooter(int fd) {
  struct stat st;
  ArchiveFooter footer;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         st.st_size - off_t(PackageTrailerBytes) <= PackageDataLimit &&
         ReadFooter(fd, st.st_size - off_t(PackageTrailerBytes), footer);
}

PackageState OpenPackageArchive(int fd, PackageArchive& archive, std::string& problem) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "it is no readable file";
    return PackageState::Unreadable;
  }
  if (st.st_size < off_t(PackageTrailerBytes)) {
    problem = "it is shorter than a trailer";
    return PackageState::NoPackage;
  }
  const off_t dataBytes = st.st_size - off_t(PackageTrailerBytes);
  if (dataBytes > PackageDataLimit) {
    problem = "it has " + std::to_string(dataBytes) +
              " bytes in front of the trailer; the limit is " + std::to_string(PackageDataLimit);
    return PackageState::NoPackage;
  }
  uint32_t sum = 0, trailer = 0;
  // The sum has to start at the first byte, wherever the caller left the file position.
  if (lseek(fd, 0, SEEK_SET) != 0 || !ReadSealOfFile(fd, uint32_t(dataBytes), sum, trailer)) {
    problem = "it cannot be read";
    return PackageState::Unreadable;
  }
  if (sum != trailer) {
    char text[96];
    std::snprintf(text, sizeof text, "it is damaged: its trailer says %08X, its data sums to %08X",
                  trailer, sum);
    problem = text;
    return PackageState::Damaged;
  }
  archive.Checksum = sum;
  ArchiveFooter footer;
  if (!ReadFooter(fd, dataBytes, footer)) {
    problem = "it carries no archive of pack behind its program";
    return PackageState::Sealed;
  }
  archive.Fd = fd;
  // FooterFits has tied both numbers to the file's length, so the archive ends exactly where the
  // footer begins.
  archive.Offset = off_t(uint32_t(footer.ArchiveOffset));
  archive.Bytes = off_t(uint32_t(footer.ArchiveBytes));
  return PackageState::Intact;
}
