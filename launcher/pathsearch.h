// Finding a file by its name and then along the directories of PATH.
#pragma once

#include <cstddef>
#include <span>

#include "dos/runtime/countedstring.h"

// Places the name buffer; part of InitLauncher.
void StartPathSearch();

// The name itself, else the name in each directory of PATH in order (a '\'
// between them unless the directory ends in '\' or ':'): the first that
// names a file, neither directory nor volume label. Candidates longer than
// maxLength are passed over. Empty when there is none.
CountedString<255> FindAlongPath(std::span<const uint8_t> name, size_t maxLength = 255);
