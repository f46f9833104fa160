// Directories: create, remove, change, and the current directory of each
// drive (kept in DOS form, so it stays what the program set).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/core/config.h"
#include "dos/kernel/errors.h"
#include "dos/kernel/fs/paths.h"

namespace dos {

// Function 39h: an existing name answers 5; a directory path longer than
// DOS keeps answers 3.
DosError MakeDirectory(std::string_view name);
// Function 3Ah: the root and a directory that is not empty answer 5; the
// current directory of its drive, or one that holds it, answers 16.
DosError RemoveDirectory(std::string_view name);
// Function 3Bh: relative, with "..", for the drive the name gives.
DosError ChangeDirectory(std::string_view name);
// Function 47h: drive 0 = current, 1 = A:; no drive, no leading '\'.
DosError GetCurrentDirectory(uint8_t drive, std::string& directory);

// True when the path is the current directory of its drive or holds it.
bool HoldsCurrentDirectory(const DosPath& path);

// The start: the configured current drive and directory, else the host's
// current directory when a drive holds it (one too deep for DOS on a drive
// of its own). False (the current directory of the current drive staying
// its root) when the configured one is none.
bool SetStartDirectory(const MachineConfig& config);

}  // namespace dos
