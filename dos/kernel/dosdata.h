// The DOS data segment: the List of Lists (the word below it names the
// first memory control block), four 256-byte slots of host text
// (ScratchAsciiz), and the disk transfer area while no program runs.
#pragma once

#include <cstdint>

#include "dos/core/memory.h"

namespace dos {

inline constexpr FarPtr ListOfLists{DosDataSegment, 0x0026};
inline constexpr uint16_t DosScratchOffset = 0x0800;
inline constexpr uint16_t DosIdleDtaOffset = 0x0C00;

}  // namespace dos
