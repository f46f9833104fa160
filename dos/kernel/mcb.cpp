/*
 * Keeps conventional memory as DOS does: each block has a one-paragraph header in that memory
 * itself, and the next header is found by adding the size, not through a link. Walks start at the
 * word in the DOS data segment and advance through Follow, which checks each header before it is
 * relied on. Freeing only marks a block; neighbouring free blocks are joined later, by allocation,
 * resize or JoinFreeBlocks. InitMemoryChain must run first, as no segment counts as a header while
 * Top is 0.
 */
#include "dos/kernel/mcb.h"

#include <algorithm>
#include <cstdio>

#include "dos/core/memory.h"

namespace dos {

namespace {

// The word below the List of Lists names the first header.
constexpr FarPtr ChainStartWord{DosDataSegment, 0x0024};

// Held on the host side, so a program that overwrites headers cannot move the bound they are
// checked against.
struct MemoryChainState {
  uint16_t Top = 0;  // first segment beyond conventional memory
};
MemoryChainState Chain;

enum class Step { Next, End, Damaged };

// Segment 0 is never a header, which lets NextMcb answer 0 for none.
bool IsHeader(uint16_t segment) {
  if (segment == 0 || segment >= Chain.Top) return false;
  const uint8_t signature = McbAt(segment).Signature;
  return signature == McbMiddle || signature == McbLast;
}

// The header after segment; only middle blocks have one, and it must lie
// below the top of memory.
Step Follow(uint16_t segment, uint16_t& next) {
  if (!IsHeader(segment)) return Step::Damaged;
  const MemoryControlBlock& block = McbAt(segment);
  // A header at 0x1000 with size 0x20 has its successor at 0x1021. The sum is 32 bits wide, so a
  // size that runs too far exceeds Top instead of wrapping to a low segment.
  const uint32_t after = uint32_t(segment) + block.Size + 1;
  // Tested before the signature, so the last block is checked too; it may end exactly at Top.
  if (after > Chain.Top) return Step::Damaged;
  if (block.Signature == McbLast) return Step::End;
  if (!IsHeader(uint16_t(after))) return Step::Damaged;
  next = uint16_t(after);
  return Step::Next;
}

// Joins the free blocks that follow a free block into it.
bool JoinFreeFollowers(uint16_t segment) {
  MemoryControlBlock& block = McbAt(segment);
  for (;;) {
    uint16_t next = 0;
    const Step step = Follow(segment, next);
    if (step == Step::End) return true;
    if (step == Step::Damaged) return false;
    const MemoryControlBlock& follower = McbAt(next);
    if (follower.Owner != McbFree) return true;
    uint16_t afterFollower = 0;
    // The follower's own size is checked before it is added, so a damaged one is not taken in.
    if (Follow(next, afterFollower) == Step::Damaged) return false;
    // The follower's header becomes usable too: 0x10 and 0x20 join to 0x31. Taking its signature
    // makes the block the last one when the follower was.
    block.Size = uint16_t(block.Size + follower.Size + 1);
    block.Signature = follower.Signature;
  }
}

}  // namespace

void SplitMemoryBlock(uint16_t segment, uint16_t paragraphs) {
  MemoryControlBlock& block = McbAt(segment);
  if (block.Size <= paragraphs) return;
  // Cutting 0x100 to 0x40 puts the new header 0x41 behind this one with size 0xBF. A block just
  // one paragraph larger leaves a free block of size 0.
  MemoryControlBlock& rest = McbAt(uint16_t(segment + paragraphs + 1));
  rest = MemoryControlBlock{};
  // Must be copied before the cut block becomes a middle one, or the chain would lose its end.
  rest.Signature = block.Signature;
  rest.Owner = McbFree;
  rest.Size = uint16_t(block.Size - paragraphs - 1);
  block.Signature = McbMiddle;
  block.Size = paragraphs;
}

MemoryControlBlock& McbAt(uint16_t headerSegment) {
  return View<MemoryControlBlock>(FarPtr{headerSegment, 0});
}

void InitMemoryChain(uint16_t firstHeader, uint16_t topSegment) {
  Chain.Top = topSegment;
  PokeWord(ChainStartWord, firstHeader);
  MemoryControlBlock& block = McbAt(firstHeader);
  block = MemoryControlBlock{};
  block.Signature = McbLast;
  block.Owner = McbFree;
  block.Size = uint16_t(topSegment - firstHeader - 1);
}

uint16_t MemoryChainStart() { return PeekWord(ChainStartWord); }

uint16_t NextMcb(uint16_t headerSegment) {
  uint16_t next = 0;
  return Follow(headerSegment, next) == Step::Next ? next : 0;
}

// The walk ends even on a damaged chain, since each step moves to a higher segment below Top.
bool MemoryChainIntact() {
  uint16_t segment = MemoryChainStart();
  for (;;) {
    uint16_t next = 0;
    switch (Follow(segment, next)) {
      case Step::End: return true;
      case Step::Damaged: return false;
      case Step::Next: segment = next;
    }
  }
}

// Stops without a word where the chain is damaged; what was joined before that stays joined.
void JoinFreeBlocks() {
  uint16_t segment = MemoryChainStart();
  for (;;) {
    if (!IsHeader(segment)) return;
    if (McbAt(segment).Owner == McbFree && !JoinFreeFollowers(segment)) return;
    uint16_t next = 0;
    if (Follow(segment, next) != Step::Next) return;
    segment = next;
  }
}

std::string DescribeMemoryChain() {
  std::string text;
  uint16_t segment = MemoryChainStart();
  for (;;) {
    if (!IsHeader(segment)) return text + "damaged";
    const MemoryControlBlock& block = McbAt(segment);
    char entry[24];
    std::snprintf(entry, sizeof entry, "%04X:%c:%04X:%04X", segment, block.Signature,
                  uint16_t(block.Owner), uint16_t(block.Size));
    text += entry;
    uint16_t next = 0;
    switch (Follow(segment, next)) {
      case Step::End: return text;
      case Step::Damaged: return text + " damaged";
      case Step::Next: text += ' ';
    }
    segment = next;
  }
}

// Takes the first free block that fits, not the best one. With McbFree as owner the block found
// stays free.
DosAnswer McbAllocate(uint16_t paragraphs, uint16_t owner) {
  uint16_t largest = 0;
  uint16_t segment = MemoryChainStart();
  if (!IsHeader(segment)) return {DosError::ArenaTrashed, 0};
  for (;;) {
    if (McbAt(segment).Owner == McbFree) {
      if (!JoinFreeFollowers(segment)) return {DosError::ArenaTrashed, 0};
      MemoryControlBlock& block = McbAt(segment);
      if (block.Size >= paragraphs) {
        SplitMemoryBlock(segment, paragraphs);
        block.Owner = owner;
        return {DosError::None, uint16_t(segment + 1)};
      }
      // Only a walk to the end of the chain makes this the true maximum, so it is answered just
      // there.
      largest = std::max<uint16_t>(largest, block.Size);
    }
    uint16_t next = 0;
    const Step step = Follow(segment, next);
    if (step == Step::Damaged) return {DosError::ArenaTrashed, 0};
    if (step == Step::End) return {DosError::NotEnoughMemory, largest};
    segment = next;
  }
}

// The owner is not compared, and freeing a free block succeeds again.
DosError McbFreeBlock(uint16_t dataSegment) {
  const uint16_t header = uint16_t(dataSegment - 1);
  if (!IsHeader(header)) return DosError::InvalidBlock;
  McbAt(header).Owner = McbFree;
  return DosError::None;
}

DosAnswer McbResize(uint16_t dataSegment, uint16_t paragraphs) {
  const uint16_t header = uint16_t(dataSegment - 1);
  if (!IsHeader(header)) return {DosError::InvalidBlock, 0};
  // Joined also when shrinking, so the rest is one free block: 0x20 with a free 0x30 behind it
  // makes 0x51, and cutting that to 0x10 leaves 0x40 free.
  if (!JoinFreeFollowers(header)) return {DosError::ArenaTrashed, 0};
  const uint16_t available = McbAt(header).Size;
  // As DOS does, a block that cannot grow to the size asked grows as far
  // as it can.
  if (available < paragraphs) return {DosError::NotEnoughMemory, available};
  SplitMemoryBlock(header, paragraphs);
  return {DosError::None, dataSegment};
}

}  // namespace dos
