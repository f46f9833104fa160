// The package of a directory: the extractor, the archive of the files,
// the footer and the trailer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct PackCounts {
  size_t files = 0;
  size_t directories = 0;
  size_t links = 0;
};

// The package of the directory's contents: extractor, archive, footer,
// trailer. Empty answer on success, else what is wrong.
std::string BuildPackage(const std::string& directory, std::string_view extractor,
                         std::string& package, PackCounts& counts);
