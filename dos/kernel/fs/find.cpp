/*
 * Carries out find first and find next over the listings of host directories. The state of a
 * search lies in the program's own transfer area, in the reserved bytes of the record that also
 * receives each result, so several searches can run side by side in different areas. A host path
 * does not fit there, so it stays in a table on this side and the state holds its index. FindFirst
 * locates the path and fills in the state, FindNext checks the state it finds, and both continue
 * in SearchOn, except that devices and names without wildcards are answered by FindFirst directly.
 */
#include "dos/kernel/fs/find.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/bios/clock.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/dosdata.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/listings.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/process.h"
#include "dos/kernel/system.h"

namespace dos {

namespace {

// The first 21 bytes of FindData while a search goes on.
struct SearchState {
  uint8_t Drive;  // 1 = A:; 0 = no search
  uint8_t Pattern[11];
  uint8_t Attributes;
  Word NextEntry;
  Word Directory;  // index into Find.SearchedDirectories
  uint8_t Unused[4];
};
// The state is laid over the reserved bytes in place; a larger one would run into the fields of
// the result.
static_assert(sizeof(SearchState) == sizeof(FindData::Reserved));

struct FindState {
  FarPtr Dta = NilPtr;  // nil: the current program's PSP:80h
  // Directories are added but not removed one by one, because states in program memory refer to
  // them by index; StartFindFile empties the table as a whole.
  std::vector<std::string> SearchedDirectories;
};
FindState Find;

// Read-only and archive are left out, so these bits do not keep an entry from being found.
constexpr uint8_t ShownByMask = AttrHidden | AttrSystem | AttrDirectory;

struct FoundEntry {
  std::string DosName;
  struct stat info {};
  uint8_t Attributes = 0;
};

uint16_t DirectoryIndex(const std::string& hostDirectory) {
  const auto it =
      std::find(Find.SearchedDirectories.begin(), Find.SearchedDirectories.end(), hostDirectory);
  // A directory searched before gets its old index back, so repeated searches do not lengthen the
  // table.
  if (it != Find.SearchedDirectories.end()) return uint16_t(it - Find.SearchedDirectories.begin());
  Find.SearchedDirectories.push_back(hostDirectory);
  return uint16_t(Find.SearchedDirectories.size() - 1);
}

// A search that has found all there is to find.
constexpr uint16_t SearchEnded = 0xFFFF;

// The DOS name and host path at a position of the directory's listing,
// "." and ".." first outside a root; false past its end.
bool NameAt(const std::string& directory, bool root, const std::vector<DosEntry>& entries,
            size_t position, std::string& dosName, std::string& hostPath) {
  // Positions count the dot entries first: outside a root, 0 and 1 are "." and ".." and 2 is
  // entries[0]; in a root, 0 is already entries[0].
  const size_t dots = root ? 0 : 2;
  if (position < dots) {
    dosName = position == 0 ? "." : "..";
  } else if (position - dots < entries.size()) {
    dosName = entries[position - dots].DosName;
  } else {
    return false;
  }
  hostPath = JoinHostPath(directory, position < dots ? dosName : entries[position - dots].HostName);
  return true;
}

// How the entry at a position is described, looked at only when its name
// matches; false for one the host cannot describe or that is neither file
// nor directory, which is skipped with its position.
bool DescribeFound(uint8_t drive, bool dots, const std::string& hostPath, FoundEntry& found) {
  if (dots) {
    if (HostStat(hostPath, found.info) != DosError::None) return false;
    found.Attributes = AttributesOf(hostPath, found.info);
    return true;
  }
  std::string resolved;
  if (!DescribeHostEntry(drive, hostPath, found.info, resolved) ||
      !(S_ISREG(found.info.st_mode) || S_ISDIR(found.info.st_mode)))
    return false;
  found.Attributes = AttributesOf(resolved, found.info);
  return true;
}

bool MaskAllows(uint8_t mask, uint8_t attributes) {
  if (mask == AttrVolume) return false;
  // What remains is a bit that the entry has and the caller did not ask for. A mask with only the
  // directory bit thus lets plain files and directories through, but not a hidden directory.
  return (attributes & ShownByMask & ~mask) == 0;
}

void DosTimestamp(time_t time, Word& dosTime, Word& dosDate) {
  struct tm local;
  localtime_r(&time, &local);
  // DOS counts years from 1980, and an earlier one would make the year field negative, so such
  // times become midnight of 1 January 1980.
  if (local.tm_year < 80) {
    dosTime = 0;
    dosDate = uint16_t(1 << 5 | 1);
    return;
  }
  // Seconds are halved to fit five bits, so odd ones are lost: 14:30:21 gives 14 << 11 | 30 << 5 |
  // 10 = 73CAh and reads back as 14:30:20.
  dosTime = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // tm_year counts from 1900 and tm_mon from 0, hence the 80 and the 1: 17 May 2024 gives 44 << 9
  // | 5 << 5 | 17 = 58B1h.
  dosDate = uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

void Describe(FindData& data, const FoundEntry& found) {
  data.Attributes = found.Attributes;
  DosTimestamp(found.info.st_mtime, data.Time, data.Date);
  // The field has 32 bits, so a larger file shows FFFFFFFFh instead of the low bits of its size.
  data.Size = S_ISDIR(found.info.st_mode)
                  ? 0
                  : uint32_t(std::min<uint64_t>(uint64_t(found.info.st_size), UINT32_MAX));
  // Clearing the whole field removes a longer name left by the result before, and copying one byte
  // less than it holds keeps a terminating zero.
  std::memset(data.Name, 0, sizeof data.Name);
  std::copy_n(found.DosName.begin(), std::min(found.DosName.size(), sizeof data.Name - 1),
              data.Name);
}

// Goes on from the position in the state to the next entry that matches. The caller must have made
// sure that the directory index is in the table and that the drive number is not 0.
DosError SearchOn(FindData& data, SearchState& state) {
  if (state.NextEntry == SearchEnded) return DosError::NoMoreFiles;
  const std::string& directory = Find.SearchedDirectories[state.Directory];
  const uint8_t drive = uint8_t(state.Drive - 1);
  const bool root = directory == DriveRootPath(drive);
  const std::vector<DosEntry>& entries = ListDosEntries(directory);
  FcbName pattern;
  std::copy(std::begin(state.Pattern), std::end(state.Pattern), pattern.begin());
  FoundEntry found;
  std::string hostPath;
  for (size_t position = state.NextEntry;
       NameAt(directory, root, entries, position, found.DosName, hostPath); ++position) {
    if (!FcbNameMatches(pattern, ToFcbName(found.DosName)) ||
        !DescribeFound(drive, !root && position < 2, hostPath, found) ||
        !MaskAllows(uint8_t(state.Attributes), found.Attributes))
      continue;
    // The position after the match is stored, so the next call does not find the same entry again.
    state.NextEntry = uint16_t(position + 1);
    Describe(data, found);
    return DosError::None;
  }
  // Stores a position at or past the end: with three entries it is 5, the end outside a root and
  // two beyond it in a root. The cap keeps a very long listing from wrapping to a small position,
  // which would start the search over.
  state.NextEntry = uint16_t(std::min<size_t>(entries.size() + 2, SearchEnded));
  return DosError::NoMoreFiles;
}

// A name without wildcards matches the one entry that has it, found on the
// way to it.
DosError FoundOnTheWay(FindData& data, SearchState& state, const std::string& dosName,
                       const HostTarget& target) {
  // Set before the tests below, so that FindNext finds nothing more whether this call succeeds or
  // not.
  state.NextEntry = SearchEnded;
  if (!target.Info) return DosError::NoMoreFiles;
  const FoundEntry found{dosName, *target.Info, AttributesOf(target.OpenPath, *target.Info)};
  if (!MaskAllows(uint8_t(state.Attributes), found.Attributes)) return DosError::NoMoreFiles;
  Describe(data, found);
  return DosError::None;
}

// The whole record must fit, since state and result are written straight into that memory.
bool DtaInMemory(FarPtr at) { return InMemory(at, sizeof(FindData)); }

// A device is found by its name in any directory, stamped with the
// current date and time, and nothing follows it.
void DescribeDevice(FindData& data, std::string_view name) {
  const DosDate date = DosToday();
  UpdateTickCount();
  // A tick is 65536 cycles of the 1193182 Hz timer, so 65544 ticks give 3600 seconds, or 01:00:00.
  // That product already exceeds 32 bits, hence the 64-bit arithmetic.
  const uint64_t seconds = uint64_t(PeekDWord({BiosDataSegment, Bda::TickCount})) * 65536 / 1193182;
  data.Attributes = AttrDevice;
  data.Time = uint16_t(seconds / 3600 << 11 | seconds / 60 % 60 << 5 | seconds % 60 / 2);
  data.Date = uint16_t((date.Year - 1980) << 9 | date.Month << 5 | date.Day);
  data.Size = 0;
  // The extension is not shown: NUL.TXT is reported as NUL.
  const std::string_view base = name.substr(0, name.find('.'));
  std::memset(data.Name, 0, sizeof data.Name);
  std::copy_n(base.begin(), std::min(base.size(), sizeof data.Name - 1), data.Name);
}

}  // namespace

void StartFindFile() { Find = FindState{}; }

void SetDta(FarPtr at) { Find.Dta = at; }

FarPtr GetDta() {
  if (!Find.Dta.IsNil()) return Find.Dta;
  // With no current program there is no PSP whose default area could be used, so one in the DOS
  // data segment stands in.
  if (CurrentPsp() == 0) return {DosDataSegment, DosIdleDtaOffset};
  return {CurrentPsp(), DefaultDtaOffset};
}

DosError FindFirst(std::string_view patternText, uint16_t attributes) {
  const ListingRound round;
  DosPath path;
  HostTarget target;
  if (const DosError error = LocateName(patternText, true, DiskAccess::Read, path, target);
      error != DosError::None)
    return error;
  // The code below takes the last name of the path, so a pattern that names only a root has to end
  // here.
  if (path.Names.empty()) return DosError::FileNotFound;
  if (!DtaInMemory(GetDta())) return DosError::AccessDenied;
  // Both references cover the same memory. Describe and DescribeDevice write only the fields
  // behind the reserved bytes, so the state survives each result.
  FindData& data = View<FindData>(GetDta());
  SearchState& state = View<SearchState>(GetDta());
  state = SearchState{};
  state.Drive = uint8_t(path.Drive + 1);
  const FcbName pattern = ToFcbName(path.Names.back());
  std::copy(pattern.begin(), pattern.end(), state.Pattern);
  state.Attributes = uint8_t(attributes);
  if (target.Kind == EntryKind::Device) {
    DescribeDevice(data, path.Names.back());
    return DosError::None;
  }
  state.Directory = DirectoryIndex(target.ParentPath);
  if (!HasWildcards(path.Names.back()))
    return FoundOnTheWay(data, state, path.Names.back(), target);
  return SearchOn(data, state);
}

DosError FindNext() {
  if (!DtaInMemory(GetDta())) return DosError::AccessDenied;
  FindData& data = View<FindData>(GetDta());
  SearchState& state = View<SearchState>(GetDta());
  // The state comes back from program memory, which may hold anything by now, so drive and index
  // are tested before use; drive 0 would otherwise become 255 in the subtraction below.
  if (state.Drive == 0 || state.Drive > DriveCount ||
      state.Directory >= Find.SearchedDirectories.size())
    return DosError::NoMoreFiles;
  // The drive may have stopped being ready since the last call, so it is checked again each time.
  if (const DosError error =
          CheckDrive(uint8_t(state.Drive - 1), DiskAccess::Read, DiskArea::Directory);
      error != DosError::None)
    return error;
  return SearchOn(data, state);
}

}  // namespace dos
