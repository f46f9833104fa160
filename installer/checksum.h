// The checksum trailer of a package: the last four bytes of INSTALL.DAT
// hold the sum of the block checksums of everything in front of them.
// Shared by the installer's check and by the tool that writes the trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

inline constexpr uint16_t ChecksumSeed = 0x5AC3;
inline constexpr unsigned WordRotation = 5;  // rotation of the 16-bit mixing word
inline constexpr unsigned ByteRotation = 3;  // rotation of the mixing register's high byte
static_assert(WordRotation >= 1 && WordRotation <= 15 && ByteRotation >= 1 && ByteRotation <= 7);

inline constexpr uint32_t PackageBlockBytes = 0x8000;
inline constexpr uint32_t PackageTrailerBytes = 4;
// 255 full blocks (the block count is 8-bit) and a final block of up to 32,767 bytes.
inline constexpr int32_t PackageDataLimit = 255 * int32_t(PackageBlockBytes) + 32767;

namespace checksum_detail {

constexpr uint8_t RotateRight(uint8_t x, unsigned bits) {
  bits &= 7;
  return bits == 0 ? x : uint8_t(x >> bits | x << (8 - bits));
}

// A block, byte by byte: W = the byte in both halves of a word rotated
// right by WordRotation; R ^= W; R's high byte rotated right by
// ByteRotation; A ^= R. Every step is linear over the bits, and a word
// with equal halves rotates like each of its bytes, so the result depends
// only on the XOR of the bytes in each residue class of their distance
// from the block's end modulo 16 (the high byte's rotation repeats after
// 8 steps, its running sum after 16). The classes are summed at memory
// speed; the rotations are applied once per class.

// Rotations r for which ρ^r appears an odd number of times in
// ρ + ρ^2 + ... + ρ^d, as a bit mask, for d = 0..15 (ρ: the high-byte rotation).
constexpr std::array<uint8_t, 16> RunningSumMasks() {
  std::array<uint8_t, 16> masks{};
  uint8_t mask = 0;
  for (unsigned d = 1; d < 16; ++d) {
    mask ^= uint8_t(1u << (ByteRotation * d % 8));
    masks[d] = mask;
  }
  return masks;
}
inline constexpr std::array<uint8_t, 16> SumMasks = RunningSumMasks();

constexpr uint8_t ApplyMask(uint8_t x, uint8_t mask) {
  uint8_t out = 0;
  for (unsigned r = 0; r < 8; ++r)
    if (mask >> r & 1) out ^= RotateRight(x, r);
  return out;
}

// Sixteen bytes XORed lane by lane; the compiler's vectors where it has them.
#if defined(__GNUC__)
typedef uint8_t Lanes __attribute__((vector_size(16)));
#else
struct Lanes {
  uint8_t b[16];
  Lanes& operator^=(const Lanes& o) {
    for (int i = 0; i < 16; ++i) b[i] ^= o.b[i];
    return *this;
  }
};
#endif

inline Lanes Load(const uint8_t* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// XOR of the bytes at positions p with p mod 16 = q, in lanes[q].
inline std::array<uint8_t, 16> ResidueLanes(std::span<const uint8_t> block) {
  const uint8_t* p = block.data();
  const size_t n = block.size();
  Lanes a = {}, b = {}, c = {}, d = {};
  size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    a ^= Load(p + i);
    b ^= Load(p + i + 16);
    c ^= Load(p + i + 32);
    d ^= Load(p + i + 48);
  }
  for (; i + 16 <= n; i += 16) a ^= Load(p + i);
  a ^= b ^ c ^ d;
  std::array<uint8_t, 16> lanes;
  std::memcpy(lanes.data(), &a, 16);
  for (; i < n; ++i) lanes[i & 15] ^= p[i];
  return lanes;
}

}  // namespace checksum_detail

// A × 65,536 + R after the block; the seed in both halves for an empty block.
inline uint32_t BlockChecksum(std::span<const uint8_t> block) {
  using namespace checksum_detail;
  const size_t n = block.size();
  const std::array<uint8_t, 16> lanes = ResidueLanes(block);
  const uint8_t seedLow = uint8_t(ChecksumSeed), seedHigh = uint8_t(ChecksumSeed >> 8);
  uint8_t low = seedLow;
  uint8_t sumLow = uint8_t(seedLow ^ (n & 1 ? seedLow : 0));
  uint8_t high = RotateRight(seedHigh, unsigned(ByteRotation * (n % 8)));
  uint8_t sumHigh = uint8_t(seedHigh ^ ApplyMask(seedHigh, SumMasks[n % 16]));
  for (unsigned q = 0; q < 16; ++q) {
    const uint8_t c = RotateRight(lanes[q], WordRotation);
    const unsigned d = unsigned(n + 16 - q) % 16;  // distance from the end, modulo 16
    low ^= c;
    if (d & 1) sumLow ^= c;
    high ^= RotateRight(c, ByteRotation * d);
    sumHigh ^= ApplyMask(c, SumMasks[d]);
  }
  return uint32_t(sumHigh) << 24 | uint32_t(sumLow) << 16 | uint32_t(high) << 8 | low;
}

// The checksum of a data part of length bytes (0 .. PackageDataLimit):
// fill(count) puts the next count bytes into the block buffer (32,768
// bytes), which is summed in full for every full block, then for count
// bytes of the final block, also when that block is empty.
template <class Fill>
uint32_t DataPartChecksum(uint32_t length, std::span<const uint8_t> buffer, Fill fill) {
  uint32_t sum = 0;
  const uint32_t fullBlocks = length / PackageBlockBytes;
  const uint16_t rest = uint16_t(length % PackageBlockBytes);
  for (uint32_t k = 0; k < fullBlocks; ++k) {
    fill(uint16_t(PackageBlockBytes));
    sum += BlockChecksum(buffer.first(PackageBlockBytes));
  }
  fill(rest);
  sum += BlockChecksum(buffer.first(rest));
  return sum;
}
