// File sharing: the sharing modes of opens and creates. Compatibility mode
// opens go together with each other only; the other modes deny what they
// name to every other open, and an open must not ask for what an earlier
// one denies. A conflict answers 32.
#pragma once

#include <cstdint>

// Open modes hold the access in bits 0-2 and the sharing in bits 4-6.
inline constexpr uint8_t AccessMask = 0x07, SharingMask = 0x70;

// True when an open with mode wanted may join one with mode held.
bool SharingAllows(uint8_t held, uint8_t wanted);
