// Host file helpers of mkinstall and its extractor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads exactly count bytes (fewer only at the end of the file); -1 on error.
long ReadFully(int fd, void* buffer, size_t count);

// The checksum of a data part held in memory.
uint32_t ChecksumOfBytes(std::string_view data);
// data followed by its trailer.
std::string Sealed(std::string data);

// Checksum of the first dataBytes bytes of the open file, read front to
// back in package blocks, and the trailer stored behind them; false on a
// read error.
bool ReadSealOfFile(int fd, uint32_t dataBytes, uint32_t& sum, uint32_t& trailer);

// The file of that name in the directory of the running program; empty
// when the program's own file cannot be found.
std::string BesideThisProgram(std::string_view name);

// Replaces path with the bytes through a temporary file in the same
// directory, so an interrupted run leaves the old file or none, never a
// part. Empty answer on success, else what failed.
std::string WriteFileReplacing(const std::string& path, std::string_view bytes);

// A symbolic link on the host, below root, whose target is not above root:
// its resolved target lies inside root, or, when it does not resolve, its
// target climbs no directory (no ".." component). Completes the per-link
// textual check against chains of links.
bool HostLinkStaysInside(const std::string& root, const std::string& link);
