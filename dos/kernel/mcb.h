// Conventional memory as a chain of memory control blocks, with DOS's
// allocate, free and resize (functions 48h, 49h, 4Ah).
#pragma once

#include <cstdint>
#include <string>

#include "dos/core/types.h"
#include "dos/kernel/errors.h"

namespace dos {

struct MemoryControlBlock {
  uint8_t Signature;  // 'M' for a block with a successor, 'Z' for the last
  Word Owner;         // PSP segment of the owner; 0 = free, 8 = DOS
  Word Size;          // paragraphs, not counting this header
  uint8_t Reserved[3];
  char Name[8];
};
static_assert(sizeof(MemoryControlBlock) == 16);

inline constexpr uint8_t McbMiddle = 'M';
inline constexpr uint8_t McbLast = 'Z';
inline constexpr uint16_t McbFree = 0;
inline constexpr uint16_t McbOwnerDos = 8;

MemoryControlBlock& McbAt(uint16_t headerSegment);
// Cuts a block to size paragraphs; the rest becomes a free block behind it
// with the block's signature. A block not larger stays as it is.
void SplitMemoryBlock(uint16_t headerSegment, uint16_t paragraphs);

// Builds a chain of one free block from first to top (exclusive).
void InitMemoryChain(uint16_t firstHeader, uint16_t topSegment);
uint16_t MemoryChainStart();

// Allocation answers the block's data segment (header + 1), or the error
// with the largest available size in paragraphs (error 8).
DosAnswer McbAllocate(uint16_t paragraphs, uint16_t owner);
DosError McbFreeBlock(uint16_t dataSegment);
// A block that cannot grow to the size asked grows as far as the free
// blocks behind it allow, and the answer is error 8 with that size.
DosAnswer McbResize(uint16_t dataSegment, uint16_t paragraphs);

// Next header after this one, or 0 when the chain ends or is damaged
// (bad signature, a block running past the top of memory).
uint16_t NextMcb(uint16_t headerSegment);
bool MemoryChainIntact();
// Joins every run of free blocks into one (a program's end leaves the
// chain as the program found it).
void JoinFreeBlocks();
// The chain for a trace: "SSSS:M:OOOO:ZZZZ" (header, signature, owner,
// size in hex) per block from the start, blank-separated, "damaged" where
// it breaks.
std::string DescribeMemoryChain();

}  // namespace dos

// What the programs use of this header.
using dos::McbAt;
using dos::McbFree;
using dos::McbLast;
using dos::McbMiddle;
using dos::MemoryControlBlock;
using dos::NextMcb;
using dos::SplitMemoryBlock;
