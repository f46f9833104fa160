// Finding a file by its name and then along the directories of a PATH value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/runtime/countedstring.h"

namespace dos {

// Places the name buffer; once, at the start of a program that searches.
void StartPathSearch();

// The name itself, else the name in each directory of the PATH value in
// order (a '\' between them unless the directory ends in '\' or ':'): the
// first that names a file, neither directory nor volume label. Candidates
// longer than maxLength are passed over. Empty when there is none.
CountedString<255> FindAlongPath(std::span<const uint8_t> name, std::span<const uint8_t> path,
                                 size_t maxLength = 255);

// Calls tryEntry with each entry of a PATH value in order (the text up to
// the next ';' or the end; empty entries are passed over) until it answers
// true; answers whether one did.
template <class TryEntry>
bool SearchPathEntries(std::span<const uint8_t> path, TryEntry tryEntry) {
  while (!path.empty()) {
    const auto separator = std::find(path.begin(), path.end(), uint8_t(';'));
    const std::span<const uint8_t> entry(path.begin(), separator);
    path = separator == path.end() ? std::span<const uint8_t>{} : path.subspan(entry.size() + 1);
    if (!entry.empty() && tryEntry(entry)) return true;
  }
  return false;
}

}  // namespace dos

// What the programs use of this header.
using dos::FindAlongPath;
using dos::SearchPathEntries;
using dos::StartPathSearch;
