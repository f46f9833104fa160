// The self-extracting package: the extractor program, the archive of the
// files (tar, compressed with zstd), this footer, and the checksum trailer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "dos/core/types.h"

struct ArchiveFooter {
  char Magic[8];
  DWord ArchiveOffset;  // from the start of the file
  DWord ArchiveBytes;
};
static_assert(sizeof(ArchiveFooter) == 16);

inline constexpr std::string_view FooterMagic{"ZYKPACK1", 8};

inline ArchiveFooter MakeFooter(uint32_t offset, uint32_t bytes) {
  ArchiveFooter footer;
  std::memcpy(footer.Magic, FooterMagic.data(), sizeof footer.Magic);
  footer.ArchiveOffset = offset;
  footer.ArchiveBytes = bytes;
  return footer;
}

// True when the footer belongs to a package of dataBytes in front of the trailer.
inline bool FooterFits(const ArchiveFooter& footer, uint64_t dataBytes) {
  return std::string_view(footer.Magic, sizeof footer.Magic) == FooterMagic &&
         uint64_t(uint32_t(footer.ArchiveOffset)) + uint32_t(footer.ArchiveBytes) +
                 sizeof(ArchiveFooter) ==
             dataBytes;
}
