// A global record of a subsystem, placed in the program's data segment at
// start, where a program of its kind keeps its state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/memory.h"
#include "dos/kernel/loader.h"

namespace dos {

// While a child runs swapped, the program's records are not in memory:
// only the resident part runs then. Debug builds stop with a message at
// any access to a record in that time.
void SetProgramSwappedOut(bool swapped);
bool ProgramSwappedOut();
[[noreturn]] void StopSwappedAccess(uint16_t offset, size_t size);
#ifdef ZYK_SWAP_GUARD
inline constexpr bool GuardSwappedRecords = true;
#else
inline constexpr bool GuardSwappedRecords = false;
#endif

// Holds only the record's offset in the data segment.
template <PlainRecord T>
struct Global {
  uint16_t Offset = 0;
  T& operator*() const {
    if constexpr (GuardSwappedRecords)
      if (ProgramSwappedOut()) StopSwappedAccess(Offset, sizeof(T));
    return View<T>(Address());
  }
  T* operator->() const { return &**this; }
  FarPtr Address() const { return {ProgramImage().DataSegment, Offset}; }
};

template <PlainRecord T>
void PlaceGlobal(Global<T>& global) {
  global.Offset = PlaceGlobalBytes(uint16_t(sizeof(T)));
}

}  // namespace dos

// What the programs use of this header.
using dos::Global;
using dos::PlaceGlobal;
using dos::SetProgramSwappedOut;
