// What the fuzz targets share: a stop that names the broken property, a
// test machine whose C: is a temporary host directory removed at exit, and
// the checks that an operation touched nothing but what it owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/config.h"
#include "dos/core/types.h"

void FuzzRequire(bool condition, const char* what);

// Reads the input front to back; zeros once it is used up.
struct FuzzInput {
  const uint8_t* Data;
  size_t Size;
  uint8_t Byte() {
    if (Size == 0) return 0;
    --Size;
    return *Data++;
  }
  bool Bit() { return (Byte() & 1) != 0; }
  uint16_t Word() { return uint16_t(Byte() | Byte() << 8); }
};

// Makes the temporary directory once; the configuration maps it as C:.
MachineConfig FuzzMachineConfig();
const std::filesystem::path& FuzzDriveRoot();

// Boots the test machine and loads a program once per process; true on
// that first call, when the caller starts what it needs.
bool FuzzBootOnce(const char* dosPath);

// Linear byte ranges of the machine's memory, [From, To).
struct MemoryRange {
  size_t From, To;
};
MemoryRange RangeOf(FarPtr at, size_t size);

// The bytes of some ranges, to tell afterwards whether any changed.
struct MemoryCopy {
  std::vector<MemoryRange> Ranges;
  std::vector<uint8_t> Bytes;
};
// The vector table and conventional memory from the first memory block
// on, less the ranges an operation owns (in any order, not overlapping).
MemoryCopy MemoryOutside(std::vector<MemoryRange> owned);
void TakeCopy(MemoryCopy& copy);
bool CopyUnchanged(const MemoryCopy& copy);

// The settings of DOS that an operation may change for a while and must
// give back.
struct DosSettings {
  FarPtr CriticalVector, Dta;
  uint8_t Drive;
  std::string DirectoryOfC;
  friend bool operator==(const DosSettings&, const DosSettings&) = default;
};
// directoryBuffer: 64 bytes of DOS memory to read the directory into.
DosSettings CurrentDosSettings(FarPtr directoryBuffer);
