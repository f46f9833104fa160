// The memory chain's operations on a chain that the input first damages:
// every answer is one DOS gives (0, 7, 8, 9), a block handed out lies in
// the chain with its owner, a walk never leaves conventional memory, and
// no byte outside the chain's area changes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/core/memory.h"
#include "dos/kernel/mcb.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

constexpr uint16_t First = 0x0200;
constexpr uint16_t SmallestChain = 4, LargestChain = 0x1000;  // paragraphs

bool Allowed(DosError error) {
  return error == DosError::None || error == DosError::ArenaTrashed ||
         error == DosError::NotEnoughMemory || error == DosError::InvalidBlock;
}

// The bytes of memory that no chain operation may touch.
std::vector<uint8_t> Outside(uint16_t top) {
  std::vector<uint8_t> bytes(MachineMemory.begin(), MachineMemory.begin() + First * 16);
  bytes.insert(bytes.end(), MachineMemory.begin() + top * 16, MachineMemory.end());
  return bytes;
}

// A segment the chain handed out or may be asked about: mostly near the chain.
uint16_t SegmentNear(FuzzInput& in, uint16_t top) {
  const uint16_t word = in.Word();
  return (word & 0x8000) ? word : uint16_t(First + (word % (top - First + 2)));
}

void CheckWalk(uint16_t top) {
  uint16_t segment = MemoryChainStart();
  for (unsigned steps = 0; segment != 0; ++steps) {
    FuzzRequire(segment >= First && segment < top, "a walk left the chain's area");
    FuzzRequire(steps <= LargestChain, "a walk did not end");
    segment = NextMcb(segment);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint16_t top =
      uint16_t(First + SmallestChain + in.Word() % (LargestChain - SmallestChain + 1));
  MachineMemory.fill(0);
  InitMemoryChain(First, top);
  const std::vector<uint8_t> outside = Outside(top);

  // A few clean allocations first, so that the damage meets a real chain.
  for (uint8_t n = in.Byte() % 8; n > 0; --n) McbAllocate(uint16_t(in.Byte()), 0x1000);
  // Damage: bytes written into headers (signature, owner, size) or anywhere.
  for (uint8_t n = in.Byte() % 16; n > 0; --n) {
    const uint16_t segment = uint16_t(First + in.Word() % (top - First));
    PokeByte(FarPtr{segment, uint16_t(in.Byte() % 16)}, in.Byte());
  }

  while (in.Size > 0) {
    const uint16_t owner = uint16_t(1 + in.Byte());
    switch (in.Byte() % 4) {
      case 0: {
        const DosAnswer answer = McbAllocate(in.Word() % (top - First + 8), owner);
        FuzzRequire(Allowed(answer.Error), "allocate gave an error DOS has not");
        if (answer.Ok()) {
          const uint16_t header = uint16_t(answer.Value - 1);
          FuzzRequire(header >= First && header < top, "a block outside the chain");
          FuzzRequire(McbAt(header).Owner == owner, "a block without its owner");
          FuzzRequire(uint32_t(header) + McbAt(header).Size < top, "a block past the top");
        }
        break;
      }
      case 1:
        FuzzRequire(Allowed(McbFreeBlock(SegmentNear(in, top))), "free gave an error DOS has not");
        break;
      case 2: {
        const DosAnswer answer = McbResize(SegmentNear(in, top), in.Word() % (top - First + 8));
        FuzzRequire(Allowed(answer.Error), "resize gave an error DOS has not");
        break;
      }
      default: MemoryChainIntact(); break;
    }
    CheckWalk(top);
  }
  FuzzRequire(Outside(top) == outside, "memory outside the chain changed");
  return 0;
}
