// The machine's memory: the first MiB plus the HMA, addressed as
// segment:offset, with typed little-endian accessors and record views.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "dos/core/types.h"

namespace dos {

inline constexpr uint32_t MemoryBytes = 0x110000;

// Fixed areas of the machine.
inline constexpr uint16_t VectorTableSegment = 0x0000;
inline constexpr uint16_t BiosDataSegment = 0x0040;
inline constexpr uint16_t DosDataSegment = 0x0060;   // List of Lists and DOS scratch
inline constexpr uint16_t FirstMcbSegment = 0x0200;  // start of the memory chain
inline constexpr uint16_t ColorVideoSegment = 0xB800;
inline constexpr uint16_t MonoVideoSegment = 0xB000;
inline constexpr uint16_t EmsDriverSegment = 0xC800;  // device header of the EMS driver
inline constexpr uint16_t EmsFrameSegment = 0xE000;   // 4 x 16 KB page frame
inline constexpr uint16_t CallbackSegment = 0xF000;   // host routines live here

// BIOS data area offsets (segment 0040h).
namespace Bda {
inline constexpr uint16_t Equipment = 0x10;
inline constexpr uint16_t KeyboardHead = 0x1A;
inline constexpr uint16_t KeyboardTail = 0x1C;
inline constexpr uint16_t KeyboardRing = 0x1E;  // 16 words
inline constexpr uint16_t KeyboardRingEnd = 0x3E;
inline constexpr uint16_t VideoMode = 0x49;
inline constexpr uint16_t VideoColumns = 0x4A;
inline constexpr uint16_t CursorPosition = 0x50;  // 8 pages: column, row
inline constexpr uint16_t CursorShape = 0x60;     // last scan line, then first scan line
inline constexpr uint16_t ActivePage = 0x62;
inline constexpr uint16_t CrtPort = 0x63;
inline constexpr uint16_t TickCount = 0x6C;
inline constexpr uint16_t MidnightFlag = 0x70;
inline constexpr uint16_t KeyboardBufferStart = 0x80;
inline constexpr uint16_t KeyboardBufferEnd = 0x82;
inline constexpr uint16_t VideoRows = 0x84;  // rows minus one
}  // namespace Bda

// The memory itself; one instance per machine.
extern std::array<uint8_t, MemoryBytes> MachineMemory;

// True when [p, p + size) lies inside the memory.
constexpr bool InMemory(Linear address, uint32_t size) {
  return ToUnsigned(address) <= MemoryBytes && size <= MemoryBytes - ToUnsigned(address);
}
inline bool InMemory(FarPtr p, uint32_t size) { return InMemory(p.ToLinear(), size); }

// Host-side fault: the personality addressed memory outside the machine.
[[noreturn]] void MemoryOutOfRange(Linear address, uint32_t size);

inline std::span<uint8_t> MemoryBytesAt(Linear address, uint32_t size) {
  if (!InMemory(address, size)) MemoryOutOfRange(address, size);
  return {MachineMemory.data() + ToUnsigned(address), size};
}
inline std::span<uint8_t> MemoryBytesAt(FarPtr p, uint32_t size) {
  return MemoryBytesAt(p.ToLinear(), size);
}

// A record in memory, viewed in place.
template <PlainRecord T>
T& View(Linear address) {
  return *reinterpret_cast<T*>(MemoryBytesAt(address, sizeof(T)).data());
}
template <PlainRecord T>
T& View(FarPtr p) {
  return View<T>(p.ToLinear());
}

inline uint8_t PeekByte(FarPtr p) { return MemoryBytesAt(p, 1)[0]; }
inline uint16_t PeekWord(FarPtr p) { return View<Word>(p); }
inline uint32_t PeekDWord(FarPtr p) { return View<DWord>(p); }
inline void PokeByte(FarPtr p, uint8_t v) { MemoryBytesAt(p, 1)[0] = v; }
inline void PokeWord(FarPtr p, uint16_t v) { View<Word>(p) = v; }
inline void PokeDWord(FarPtr p, uint32_t v) { View<DWord>(p) = v; }

inline uint8_t PeekBios(uint16_t offset) { return PeekByte({BiosDataSegment, offset}); }
inline uint16_t PeekBiosWord(uint16_t offset) { return PeekWord({BiosDataSegment, offset}); }
inline void PokeBios(uint16_t offset, uint8_t v) { PokeByte({BiosDataSegment, offset}, v); }
inline void PokeBiosWord(uint16_t offset, uint16_t v) { PokeWord({BiosDataSegment, offset}, v); }

// Copies between memory areas (overlap allowed) and to and from the host.
void CopyMemory(FarPtr to, FarPtr from, uint32_t size);
void FillMemory(FarPtr at, uint8_t value, uint32_t size);

// Length of the NUL-terminated string at p, at most limit.
uint32_t AsciizLength(FarPtr p, uint32_t limit = 0xFFFF);
// The text at p with a NUL behind it, cut to fit a buffer of room bytes; answers p.
FarPtr PokeAsciiz(FarPtr p, std::span<const uint8_t> text, uint32_t room);

}  // namespace dos

// What the programs use of this header.
using dos::AsciizLength;
namespace Bda = dos::Bda;
using dos::BiosDataSegment;
using dos::ColorVideoSegment;
using dos::CopyMemory;
using dos::MemoryBytesAt;
using dos::MonoVideoSegment;
using dos::PeekBios;
using dos::PeekBiosWord;
using dos::PeekByte;
using dos::PeekDWord;
using dos::PeekWord;
using dos::PokeAsciiz;
using dos::PokeBiosWord;
using dos::PokeByte;
using dos::View;
