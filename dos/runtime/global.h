// A global record of a subsystem, placed in the program's data segment at
// start, where a program of its kind keeps its state.
#pragma once

#include <cstdint>

#include "dos/core/memory.h"
#include "dos/kernel/loader.h"

// Holds only the record's offset in the data segment.
template <PlainRecord T>
struct Global {
  uint16_t Offset = 0;
  T& operator*() const { return View<T>(Address()); }
  T* operator->() const { return &**this; }
  FarPtr Address() const { return {ProgramImage().DataSegment, Offset}; }
};

template <PlainRecord T>
void PlaceGlobal(Global<T>& global) {
  global.Offset = PlaceGlobalBytes(uint16_t(sizeof(T)));
}
