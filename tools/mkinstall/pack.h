// mkinstall's commands on packages: pack a directory behind the
// extractor, seal a program with the trailer, verify a trailer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The checksum of a data part held in memory.
uint32_t ChecksumOfBytes(std::string_view data);
// data followed by its trailer.
std::string Sealed(std::string data);

struct PackCounts {
  size_t files = 0;
  size_t directories = 0;
  size_t links = 0;
};

// The package of the directory's contents: extractor, archive, footer,
// trailer. Empty answer on success, else what is wrong.
std::string BuildPackage(const std::string& directory, std::string_view extractor, std::string& package,
                         PackCounts& counts);
