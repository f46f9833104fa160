/*
 * Checks the DOS memory chain: allocating, freeing, resizing and noticing damage. The fixture
 * starts from one free block, and the tests compare the headers that the calls leave in machine
 * memory. A caller holds the segment one above a block's header, so McbAt(a - 1) is the header of
 * a. Sizes count paragraphs without the header, which puts the next header at header + size + 1.
 */
#include "dos/kernel/mcb.h"

#include <gtest/gtest.h>

#include <vector>

#include "dos/core/memory.h"

using namespace dos;

namespace {

constexpr uint16_t First = 0x0200;
constexpr uint16_t Top = 0xA000;
constexpr uint16_t Owner = 0x1234;

class MemoryChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears old headers too. A damaged size that points into the middle of a block then finds
    // signature 0 there and not a leftover valid one.
    MachineMemory.fill(0);
    InitMemoryChain(First, Top);
  }

  struct Block {
    uint16_t header;
    uint8_t signature;
    uint16_t owner, size;
    friend bool operator==(const Block&, const Block&) = default;
  };

  static std::vector<Block> Chain() {
    std::vector<Block> blocks;
    // NextMcb answers 0 after the last block, which ends the walk.
    for (uint16_t s = MemoryChainStart(); s != 0; s = NextMcb(s)) {
      const MemoryControlBlock& m = McbAt(s);
      blocks.push_back({s, m.Signature, m.Owner, m.Size});
    }
    return blocks;
  }

  static uint16_t Allocate(uint16_t paragraphs) {
    const DosAnswer a = McbAllocate(paragraphs, Owner);
    EXPECT_EQ(a.Error, DosError::None);
    return a.Value;
  }
};

TEST_F(MemoryChainTest, StartsAsOneFreeBlockUpToTheTop) {
  // 0xA000 - 0x200 - 1 = 0x9DFF paragraphs, all the room less one header. 'Z' stands for the last
  // block, 'M' for one with a follower, and owner 0 for free.
  EXPECT_EQ(Chain(), (std::vector<Block>{{First, 'Z', 0, Top - First - 1}}));
  EXPECT_TRUE(MemoryChainIntact());
}

TEST_F(MemoryChainTest, AllocationTakesTheFirstFitAndSplitsTheRest) {
  const uint16_t a = Allocate(0x100);
  const uint16_t b = Allocate(0x10);
  EXPECT_EQ(a, First + 1);
  EXPECT_EQ(b, First + 0x102);
  // The headers lie at 0x200, at 0x200 + 1 + 0x100 = 0x301 and at 0x301 + 1 + 0x10 = 0x312.
  EXPECT_EQ(Chain(), (std::vector<Block>{{First, 'M', Owner, 0x100},
                                         {First + 0x101, 'M', Owner, 0x10},
                                         {First + 0x112, 'Z', 0, Top - First - 0x113}}));
  // A freed hole is used again by a request that fits it.
  ASSERT_EQ(McbFreeBlock(a), DosError::None);
  // Splitting the hole spends one paragraph on a new header at 0x281, which leaves 0x7F free.
  EXPECT_EQ(Allocate(0x80), a);
  EXPECT_EQ(McbAt(First + 0x81).Owner, 0);
  EXPECT_EQ(McbAt(First + 0x81).Size, 0x100 - 0x80 - 1);
}

TEST_F(MemoryChainTest, ExactFitLeavesNoEmptyRemainder) {
  const uint16_t a = Allocate(0x100);
  // Keeps the hole apart from the free rest; joined with it, the fit would no longer be exact.
  Allocate(0x10);
  ASSERT_EQ(McbFreeBlock(a), DosError::None);
  EXPECT_EQ(Allocate(0x100), a);
  EXPECT_EQ(NextMcb(First), First + 0x101);
}

TEST_F(MemoryChainTest, ShortageAnswersEightWithTheLargestBlock) {
  const uint16_t a = Allocate(0x1000);
  Allocate(0x10);
  // 0x9E00 less 0x1001 for a, 0x11 for the small block and 1 for its own header is 0x8DED, more
  // than the freed 0x1000, so this is the size answered.
  const uint16_t rest = Top - First - 0x1000 - 1 - 0x11 - 1;
  ASSERT_EQ(McbFreeBlock(a), DosError::None);
  const DosAnswer answer = McbAllocate(0xFFFF, Owner);
  EXPECT_EQ(answer.Error, DosError::NotEnoughMemory);
  EXPECT_EQ(answer.Value, std::max<uint16_t>(rest, 0x1000));
  EXPECT_TRUE(MemoryChainIntact());
}

TEST_F(MemoryChainTest, AdjacentFreeBlocksAreJoinedWhenAnAllocationLooksAtThem) {
  const uint16_t a = Allocate(0x100);
  const uint16_t b = Allocate(0x100);
  Allocate(0x10);
  ASSERT_EQ(McbFreeBlock(a), DosError::None);
  ASSERT_EQ(McbFreeBlock(b), DosError::None);
  // Neither hole alone holds 0x180 paragraphs; joined they do.
  EXPECT_EQ(Allocate(0x180), a);
  // Joining also gains the second header: 0x100 + 1 + 0x100 = 0x201. Taking 0x180 and one new
  // header from that leaves 0x80.
  EXPECT_EQ(McbAt(First).Size, 0x180);
  EXPECT_EQ(McbAt(First + 0x181).Owner, 0);
  EXPECT_EQ(McbAt(First + 0x181).Size, 0x201 - 0x180 - 1);
}

TEST_F(MemoryChainTest, ResizeShrinksAndGrowsIntoFreeFollowers) {
  const uint16_t a = Allocate(0x100);
  ASSERT_EQ(McbResize(a, 0x40).Error, DosError::None);
  EXPECT_EQ(McbAt(First).Size, 0x40);
  EXPECT_EQ(McbAt(First + 0x41).Owner, 0);
  // The shrink gave up only 0xBF paragraphs behind its new header, so this growth has to take in
  // the free rest beyond them as well.
  ASSERT_EQ(McbResize(a, 0x200).Error, DosError::None);
  EXPECT_EQ(McbAt(First).Size, 0x200);
  EXPECT_TRUE(MemoryChainIntact());
}

TEST_F(MemoryChainTest, FailedGrowthGrowsAsFarAsItCanAndAnswersThatSize) {
  const uint16_t a = Allocate(0x100);
  const uint16_t b = Allocate(0x100);
  Allocate(0x10);
  ASSERT_EQ(McbFreeBlock(b), DosError::None);
  // The block grows to 0x100 + 1 + 0x100 = 0x201 and stops at the next owned block. The error
  // therefore does not mean that the size is unchanged.
  const DosAnswer answer = McbResize(a, 0x300);
  EXPECT_EQ(answer.Error, DosError::NotEnoughMemory);
  EXPECT_EQ(answer.Value, 0x201);
  EXPECT_EQ(McbAt(First).Size, 0x201);
  EXPECT_NE(McbAt(First + 0x202).Owner, 0);
  EXPECT_TRUE(MemoryChainIntact());
}

TEST_F(MemoryChainTest, BlocksWithoutAHeaderAnswerNine) {
  Allocate(0x100);
  // The header would have to be at 0x24F, inside the allocated block. For segment 0 the paragraph
  // below is 0xFFFF in sixteen bits.
  EXPECT_EQ(McbFreeBlock(First + 0x50), DosError::InvalidBlock);
  EXPECT_EQ(McbResize(First + 0x50, 0x10).Error, DosError::InvalidBlock);
  EXPECT_EQ(McbFreeBlock(0), DosError::InvalidBlock);
  EXPECT_EQ(McbFreeBlock(0xFFFF), DosError::InvalidBlock);
}

struct Corruption {
  const char* what;
  void (*damage)(uint16_t a, uint16_t b);
};

// As b holds 0x100 paragraphs, b + 0x100 is the header that follows it. The size 0xFFF0 also
// wraps: 0x200 + 1 + 0xFFF0 is 0x1F1 in sixteen bits, which on its own looks below the top.
const Corruption corruptions[] = {
    {"bad signature in the middle", [](uint16_t, uint16_t b) { McbAt(b - 1).Signature = 'X'; }},
    {"size running past the top", [](uint16_t a, uint16_t) { McbAt(a - 1).Size = 0xFFF0; }},
    {"first header overwritten", [](uint16_t a, uint16_t) { McbAt(a - 1).Signature = 0; }},
    {"last block running past the top",
     [](uint16_t, uint16_t b) { McbAt(b + 0x100).Size = 0xF000; }},
    {"successor in the middle of a block", [](uint16_t a, uint16_t) { McbAt(a - 1).Size = 0x50; }},
};

TEST_F(MemoryChainTest, DamagedChainAnswersSevenWithoutCrashing) {
  for (const Corruption& c : corruptions) {
    SCOPED_TRACE(c.what);
    SetUp();
    const uint16_t a = Allocate(0x100);
    const uint16_t b = Allocate(0x100);
    ASSERT_EQ(McbFreeBlock(b), DosError::None);
    c.damage(a, b);
    EXPECT_FALSE(MemoryChainIntact());
    // No sound block before the last holds 0x2000, so the search has to meet the damage. A last
    // block claiming 0xF000 would seem to fit and must still be refused.
    EXPECT_EQ(McbAllocate(0x2000, Owner).Error, DosError::ArenaTrashed);
  }
}

}  // namespace
