// Host file helpers of mkinstall and its extractor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads exactly count bytes (fewer only at the end of the file); -1 on error.
long ReadFully(int fd, void* buffer, size_t count);
// Writes the bytes from the start of the file; 0 or the error of the first
// write that failed, a write that stops short counting as a full disk.
int WriteAllAt(int fd, std::string_view bytes);

// The checksum of a data part held in memory.
uint32_t ChecksumOfBytes(std::string_view data);
// data followed by its trailer.
std::string Sealed(std::string data);

// Checksum of the first dataBytes bytes of the open file, read front to
// back in package blocks, and the trailer stored behind them; false on a
// read error.
bool ReadSealOfFile(int fd, uint32_t dataBytes, uint32_t& sum, uint32_t& trailer);

// A regular file's bytes; nullopt with problem set otherwise.
std::optional<std::string> ReadRegularFile(const std::string& path, std::string& problem);

// The file of that name in the directory of the running program; empty
// when the program's own file cannot be found.
std::string BesideThisProgram(std::string_view name);

// What an output is: a program (a package, a sealed program) runs by hand,
// so a new one gets the execute bits the umask allows.
enum class OutputKind : uint8_t { Data, Program };

// Writes the bytes as the file at path, never turning something else into
// a regular file:
//  - a new name gets a file written beside it (0666 less the umask, 0777
//    for a program), which takes the name only while it is still free;
//  - a regular file of this user with no other name is replaced whole
//    through a file beside it, keeping its mode, so an interrupted run
//    leaves the old file, never a part;
//  - a regular file with other hard links or of another owner is written
//    in place (the room claimed first), so its links and owner stay;
//  - a symbolic link: its target by the same rules, the link staying;
//    a link that leads to no file is refused;
//  - a FIFO, a device, a directory or a socket is refused.
// Empty answer on success, else what failed and that nothing was written.
std::string WriteOutput(const std::string& path, std::string_view bytes, OutputKind kind);

// A symbolic link on the host, below root, whose target is not above root:
// its resolved target lies inside root, or, when it does not resolve, its
// target climbs no directory (no ".." component). Completes the per-link
// textual check against chains of links.
bool HostLinkStaysInside(const std::string& root, const std::string& link);
