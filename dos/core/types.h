// Value types for records that live in simulated memory or in files:
// alignment 1, little-endian, trivially copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace dos {

struct Word {
  uint8_t bytes[2];

  Word() = default;
  constexpr Word(uint16_t value) : bytes{uint8_t(value), uint8_t(value >> 8)} {}
  constexpr operator uint16_t() const { return uint16_t(bytes[0] | bytes[1] << 8); }
  constexpr Word& operator+=(uint16_t v) { return *this = uint16_t(*this + v); }
};

struct DWord {
  uint8_t bytes[4];

  DWord() = default;
  constexpr DWord(uint32_t value)
      : bytes{uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)} {}
  constexpr operator uint32_t() const {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
  }
  constexpr DWord& operator+=(uint32_t v) { return *this = uint32_t(*this + v); }
};

static_assert(sizeof(Word) == 2 && alignof(Word) == 1);
static_assert(sizeof(DWord) == 4 && alignof(DWord) == 1);
static_assert(std::is_trivially_copyable_v<Word> && std::is_trivially_copyable_v<DWord>);

// A linear address in the machine's memory (segment * 16 + offset).
enum class Linear : uint32_t {};

constexpr uint32_t ToUnsigned(Linear a) { return uint32_t(a); }

// segment:offset as DOS stores it in memory: offset first.
struct FarPtr {
  Word offset;
  Word segment;

  FarPtr() = default;
  constexpr FarPtr(uint16_t seg, uint16_t off) : offset(off), segment(seg) {}

  constexpr Linear ToLinear() const { return Linear(uint32_t(segment) * 16 + uint32_t(offset)); }
  constexpr bool IsNil() const { return uint16_t(segment) == 0 && uint16_t(offset) == 0; }
  // Offset arithmetic wraps within the segment, as on the processor.
  constexpr FarPtr operator+(uint16_t delta) const { return {segment, uint16_t(offset + delta)}; }

  friend constexpr bool operator==(FarPtr a, FarPtr b) {
    return uint16_t(a.segment) == uint16_t(b.segment) && uint16_t(a.offset) == uint16_t(b.offset);
  }
};

static_assert(sizeof(FarPtr) == 4 && alignof(FarPtr) == 1);

inline constexpr FarPtr NilPtr{0, 0};

// Paragraphs needed for a byte count.
constexpr uint32_t ParagraphsFor(uint32_t bytes) { return (bytes + 15) / 16; }

// A host function pointer kept in a record of simulated memory (a hook);
// held as bytes so that the record keeps alignment 1.
template <class F>
struct HostFunction;
template <class R, class... A>
struct HostFunction<R (*)(A...)> {
  using Pointer = R (*)(A...);
  uint8_t bytes[sizeof(Pointer)];

  HostFunction() = default;
  HostFunction(Pointer f) { std::memcpy(bytes, &f, sizeof f); }
  Pointer Get() const {
    Pointer f;
    std::memcpy(&f, bytes, sizeof f);
    return f;
  }
  R operator()(A... args) const { return Get()(args...); }
};

// A record type that may be viewed in simulated memory or read from a file.
template <class T>
concept PlainRecord = std::is_trivially_copyable_v<T> && alignof(T) == 1;

}  // namespace dos

// What the programs use of this header.
using dos::DWord;
using dos::FarPtr;
using dos::HostFunction;
using dos::Linear;
using dos::NilPtr;
using dos::PlainRecord;
using dos::ToUnsigned;
using dos::Word;
