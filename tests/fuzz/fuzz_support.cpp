/*
 * Boots one test machine per process, aborts on a broken property, and records memory and DOS
 * settings so that a target can compare them around an operation. For memory, RangeOf gives the
 * owned ranges, MemoryOutside turns them into the ranges to watch, TakeCopy saves their bytes
 * before the operation and CopyUnchanged compares them afterwards. CurrentDosSettings is called
 * before and after in the same way.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/critical.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "tests/support/test_config.h"

using namespace dos;

void FuzzRequire(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

const std::filesystem::path& FuzzDriveRoot() { return ProcessTemporaryDirectory(); }

MachineConfig FuzzMachineConfig() { return TestConfig(FuzzDriveRoot()); }

bool FuzzBootOnce(const char* dosPath) {
  static bool booted = false;
  if (booted) return false;
  booted = true;
  BootMachine(FuzzMachineConfig());
  FuzzRequire(StartProgram(dosPath, {}, {}, ProgramLayout{}), "the program does not load");
  return true;
}

MemoryRange RangeOf(FarPtr at, size_t size) {
  const size_t from = size_t(ToUnsigned(at.ToLinear()));
  return {from, from + size};
}

// Sweeps the sorted ranges and keeps the gaps. With the chain at 0x2000 and an owned range 0x2200
// to 0x2300, the copy covers 0 to 0x400, 0x2000 to 0x2200, and 0x2300 to the end of conventional
// memory. Bytes stays empty until TakeCopy.
MemoryCopy MemoryOutside(std::vector<MemoryRange> owned) {
  std::sort(owned.begin(), owned.end(),
            [](const MemoryRange& a, const MemoryRange& b) { return a.From < b.From; });
  MemoryCopy copy;
  copy.Ranges.push_back({0, 0x400});
  size_t from = RangeOf(FarPtr{FirstMcbSegment, 0}, 0).From;
  for (const MemoryRange& range : owned) {
    FuzzRequire(range.From >= from, "owned ranges that overlap or lie below the chain");
    if (range.From > from) copy.Ranges.push_back({from, range.From});
    from = range.To;
  }
  copy.Ranges.push_back({from, size_t(CurrentConfig().MemoryKb) * 1024});
  return copy;
}

void TakeCopy(MemoryCopy& copy) {
  copy.Bytes.clear();
  for (const MemoryRange& r : copy.Ranges)
    copy.Bytes.insert(copy.Bytes.end(), MachineMemory.begin() + long(r.From),
                      MachineMemory.begin() + long(r.To));
}

bool CopyUnchanged(const MemoryCopy& copy) {
  auto at = copy.Bytes.begin();
  for (const MemoryRange& r : copy.Ranges) {
    // The saved bytes lie back to back in the order of Ranges, so Ranges must not change after
    // TakeCopy.
    if (!std::equal(MachineMemory.begin() + long(r.From), MachineMemory.begin() + long(r.To), at))
      return false;
    at += long(r.To - r.From);
  }
  return true;
}

DosSettings CurrentDosSettings(FarPtr directoryBuffer) {
  FuzzRequire(DosGetCurrentDirectory(3, directoryBuffer).Ok(), "C: has no current directory");
  const auto text = MemoryBytesAt(directoryBuffer, 1);
  return {
      DosGetVector(CriticalVector), DosGetDta(), DosGetCurrentDrive(),
      std::string(reinterpret_cast<const char*>(text.data()), AsciizLength(directoryBuffer, 64))};
}
