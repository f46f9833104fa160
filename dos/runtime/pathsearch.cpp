/*
 * Finds a file by asking DOS for the attributes of one candidate after another: the name alone,
 * then each PATH entry joined with it. Candidates pass through one buffer in the data segment,
 * which StartPathSearch has to place first.
 */
#include "dos/runtime/pathsearch.h"

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/global.h"

namespace dos {

namespace {

// The candidate handed to DOS: text followed by a NUL.
struct PathSearchRecord {
  uint8_t Name[256];
};
Global<PathSearchRecord> PathSearch;

bool IsPlainFile(const CountedString<255>& path) {
  const DosAnswer answer =
      DosGetAttributes(PokeAsciiz(PathSearch.Address(), path.Text(), sizeof(PathSearchRecord)));
  return answer.Ok() && (answer.Value & (AttrDirectory | AttrVolume)) == 0;
}

}  // namespace

void StartPathSearch() { PlaceGlobal(PathSearch); }

CountedString<255> FindAlongPath(std::span<const uint8_t> name, std::span<const uint8_t> path,
                                 size_t maxLength) {
  CountedString<255> candidate;
  candidate.Assign(name);
  // The uncut length is tested, so with maxLength at 255 a longer name, which Assign has cut, is
  // not looked up.
  if (name.size() <= maxLength && IsPlainFile(candidate)) return candidate;
  const auto tryEntry = [&](std::span<const uint8_t> entry) {
    // Reading back() is valid because SearchPathEntries passes over empty entries.
    const bool needsSeparator = entry.back() != '\\' && entry.back() != ':';
    if (entry.size() + (needsSeparator ? 1 : 0) + name.size() > maxLength) return false;
    candidate.Assign(entry);
    if (needsSeparator) candidate.Append('\\');
    candidate.Append(name);
    return IsPlainFile(candidate);
  };
  if (SearchPathEntries(path, tryEntry)) return candidate;
  candidate.Clear();
  return candidate;
}

}  // namespace dos
