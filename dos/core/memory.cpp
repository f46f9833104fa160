/*
 * Holds the machine's memory and its bulk operations. Block copies and fills go through
 * MemoryBytesAt, which aborts the process when a range leaves the memory.
 */
#include "dos/core/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dos {

std::array<uint8_t, MemoryBytes> MachineMemory;

void MemoryOutOfRange(Linear address, uint32_t size) {
  std::fprintf(stderr, "memory access outside the machine: %06X + %u\n", ToUnsigned(address), size);
  std::abort();
}

void CopyMemory(FarPtr to, FarPtr from, uint32_t size) {
  // An empty copy returns before the range checks, so its addresses may lie anywhere.
  if (size == 0) return;
  auto target = MemoryBytesAt(to, size);
  auto source = MemoryBytesAt(from, size);
  std::memmove(target.data(), source.data(), size);
}

void FillMemory(FarPtr at, uint8_t value, uint32_t size) {
  if (size == 0) return;
  auto target = MemoryBytesAt(at, size);
  std::memset(target.data(), value, size);
}

// Stops at the end of memory instead of aborting; without a NUL the answer is the number of bytes
// looked at.
uint32_t AsciizLength(FarPtr p, uint32_t limit) {
  const uint32_t start = ToUnsigned(p.ToLinear());
  uint32_t n = 0;
  while (n < limit && start + n < MemoryBytes && MachineMemory[start + n] != 0) ++n;
  return n;
}

FarPtr PokeAsciiz(FarPtr p, std::span<const uint8_t> text, uint32_t room) {
  // Room counts the NUL and must be at least 1: with room 5, a text of 8 bytes keeps 4.
  const size_t length = std::min<size_t>(text.size(), room - 1);
  const std::span<uint8_t> bytes = MemoryBytesAt(p, uint32_t(length + 1));
  std::copy_n(text.begin(), length, bytes.begin());
  bytes[length] = 0;
  return p;
}

}  // namespace dos
