/*
 * Checks the installer's block checksum against a plain byte-by-byte version written here, and the
 * checksum of a whole data part against the sum of its blocks. The plain version serves as the
 * reference for random and uniform blocks of many lengths and alignments. The data part tests feed
 * blocks through a read callback and cover the wrap at 32 bits and a size that is an exact
 * multiple of the block.
 */
#include "installer/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The block checksum step by step, as the trailer is defined.
uint32_t StepwiseChecksum(std::span<const uint8_t> block) {
  uint16_t r = ChecksumSeed, a = ChecksumSeed;
  for (uint8_t b : block) {
    // The byte is doubled into a word, so 0x12 becomes 0x1212, and the word is then rotated right.
    uint16_t w = uint16_t(b << 8 | b);
    w = uint16_t(w >> WordRotation | w << (16 - WordRotation));
    r ^= w;
    const uint8_t high = uint8_t(r >> 8);
    // Only the high byte of r is rotated; the low byte stays. This has to happen before a takes in
    // r, since a collects the finished r of each step.
    r = uint16_t(uint8_t(high >> ByteRotation | high << (8 - ByteRotation)) << 8 | (r & 0xFF));
    a ^= r;
  }
  return uint32_t(a) << 16 | r;
}

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  // A fixed seed makes the generator give the same bytes on every run, so a failure can be
  // repeated.
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

TEST(BlockChecksum, EmptyBlockIsTheSeedInBothHalves) {
  EXPECT_EQ(BlockChecksum({}), uint32_t(ChecksumSeed) << 16 | ChecksumSeed);
}

// Every length up to two 16-byte rounds and past the 64-byte stride, and
// lengths around the block size, at every alignment of the start.
TEST(BlockChecksum, EqualsTheStepwiseDefinition) {
  // The 64 extra bytes keep the longest block inside the vector at the largest start: 13 + 32768
  // is less than 32832.
  const std::vector<uint8_t> bytes = RandomBytes(PackageBlockBytes + 64, 7);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (size_t n : {1000u, 4095u, 32767u, 32768u}) lengths.push_back(n);
  for (size_t n : lengths)
    for (size_t start : {0u, 1u, 7u, 13u}) {
      const std::span<const uint8_t> block(bytes.data() + start, n);
      ASSERT_EQ(BlockChecksum(block), StepwiseChecksum(block))
          << "length " << n << " start " << start;
    }
}

TEST(BlockChecksum, UniformBlocksEqualTheStepwiseDefinition) {
  for (int value : {0x00, 0xFF, 0x80, 0x01})
    for (size_t n : {15u, 16u, 17u, 255u, 32768u}) {
      const std::vector<uint8_t> block(n, uint8_t(value));
      EXPECT_EQ(BlockChecksum(block), StepwiseChecksum(block)) << value << " x " << n;
    }
}

TEST(DataPartChecksum, AddsFullBlocksAndTheFinalBlockModulo32Bits) {
  const std::vector<uint8_t> data = RandomBytes(3 * PackageBlockBytes + 5, 11);
  std::vector<uint8_t> buffer(PackageBlockBytes);
  size_t position = 0;
  std::vector<uint16_t> counts;
  // The callback stands in for reading the file: it puts the next count bytes into the shared
  // buffer, which each block overwrites, and records the count asked for.
  const uint32_t sum = DataPartChecksum(uint32_t(data.size()), buffer, [&](uint16_t count) {
    counts.push_back(count);
    std::copy_n(data.begin() + long(position), count, buffer.begin());
    position += count;
  });
  // The sum is kept in 64 bits so that the test can prove it passes 32 bits before comparing the
  // low half.
  uint64_t wide = 0;
  for (size_t k = 0; k < 3; ++k)
    wide += StepwiseChecksum(std::span(data).subspan(k * PackageBlockBytes, PackageBlockBytes));
  wide += StepwiseChecksum(std::span(data).subspan(3 * PackageBlockBytes));
  EXPECT_GT(wide, 0xFFFFFFFFull) << "the case must wrap";
  EXPECT_EQ(sum, uint32_t(wide));
  EXPECT_EQ(counts, (std::vector<uint16_t>{32768, 32768, 32768, 5}));
}

TEST(DataPartChecksum, ExactBlockAddsAnEmptyFinalBlock) {
  const std::vector<uint8_t> data = RandomBytes(PackageBlockBytes, 3);
  // The buffer already holds the block, so the callback has nothing to read. The final block is
  // then empty and still adds its own checksum, the seed in both halves.
  std::vector<uint8_t> buffer(data);
  const uint32_t sum = DataPartChecksum(PackageBlockBytes, buffer, [](uint16_t) {});
  EXPECT_EQ(sum, uint32_t(StepwiseChecksum(data) + StepwiseChecksum({})));
}

}  // namespace
