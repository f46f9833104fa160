/*
 * Runs the services behind a loaded program: a heap served from a free list, interrupt vectors
 * taken over at start, parameters and environment read through the PSP, and fatal stops. The heap
 * bounds, list head and saved vectors live in one record in the program's data segment, so
 * StartRuntime has to follow LoadProgram and come before the heap and error calls. RunError goes
 * through Halt to EndProgram, whose hook, EndRuntime, gives the vectors back.
 */
#include "dos/runtime/runtime.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "dos/bios/keyboard.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/process.h"
#include "dos/runtime/global.h"

namespace dos {

namespace {

// Vectors the run time takes over at start.
constexpr std::array<uint8_t, 3> TakenVectors = {DivideErrorVector, CtrlBreakVector, CtrlCVector};

constexpr uint8_t BreakExitCode = 255;

// A free heap block starts with this header; blocks are multiples of 8 bytes.
struct FreeBlock {
  FarPtr Next;
  DWord Size;
};
static_assert(sizeof(FreeBlock) == 8);

struct RuntimeRecord {
  FarPtr HeapOrg;
  FarPtr HeapEnd;
  FarPtr FreeList;  // sorted by address; nil when the heap is full
  FarPtr savedVectors[TakenVectors.size()];
  uint8_t VectorsSwapped;  // 1 while the original vectors are in place
  uint8_t Message[24];     // the fatal stop's text, written through DOS
};

Global<RuntimeRecord> Runtime;

// The offset stays within 0 to 15, which leaves nearly a whole segment behind the pointer: linear
// 0x12348 becomes 1234:0008.
FarPtr Normalized(uint32_t linear) { return {uint16_t(linear >> 4), uint16_t(linear & 15)}; }
uint32_t LinearOf(FarPtr p) { return ToUnsigned(p.ToLinear()); }
// Rounds up to the size of a FreeBlock, so that a block can hold its header once freed: 1 gives 8,
// 9 gives 16. Widening first lets 65535 become 65536 instead of wrapping.
uint32_t Granular(uint16_t size) { return (uint32_t(size) + 7) & ~7u; }
FreeBlock& FreeAt(FarPtr p) { return View<FreeBlock>(p); }

void DivideError(Regs&) { RunError(RunErrorDivisionByZero); }
void BreakHandler(Regs&) { Halt(BreakExitCode); }
void BreakKey(Regs&) {}

// Each slot takes the vector it replaces, so a second call undoes the first; VectorsSwapped flips
// along to tell which set is in place.
void ExchangeVectors() {
  RuntimeRecord& r = *Runtime;
  for (size_t i = 0; i < TakenVectors.size(); ++i) {
    const FarPtr current = GetVector(TakenVectors[i]);
    SetVector(TakenVectors[i], r.savedVectors[i]);
    r.savedVectors[i] = current;
  }
  r.VectorsSwapped ^= 1;
}

void TakeOverVectors() {
  RuntimeRecord& r = *Runtime;
  // The order has to match TakenVectors: the Ctrl-Break key does nothing here, while the Ctrl-C
  // vector ends the program.
  constexpr std::array<HostRoutine, TakenVectors.size()> handlers = {DivideError, BreakKey,
                                                                     BreakHandler};
  for (size_t i = 0; i < TakenVectors.size(); ++i) {
    r.savedVectors[i] = GetVector(TakenVectors[i]);
    SetVector(TakenVectors[i], HostEntry(handlers[i]));
  }
  r.VectorsSwapped = 0;
}

void StartHeap() {
  RuntimeRecord& r = *Runtime;
  r.HeapOrg = FarPtr{ProgramImage().HeapStart, 0};
  r.HeapEnd = FarPtr{ProgramImage().HeapEnd, 0};
  // The bounds are segments of 16 bytes: 2000h to 3000h gives 65536 bytes, which needs the 32-bit
  // arithmetic.
  const uint32_t size = (uint32_t(ProgramImage().HeapEnd) - ProgramImage().HeapStart) * 16;
  if (size < sizeof(FreeBlock)) {
    r.FreeList = NilPtr;
    return;
  }
  r.FreeList = r.HeapOrg;
  FreeAt(r.FreeList) = FreeBlock{NilPtr, size};
}

// The tail at PSP 80h split at blanks and control characters, as the run
// time reads it.
struct TailWord {
  uint8_t Start, Length;
};
// Counts the words but stores only the first max, so the answer can exceed max. Start counts from
// Tail: a tail of blank, A, two blanks, BC answers 2 with {1, 1} and {4, 2}.
uint16_t TailWords(TailWord* words, uint16_t max) {
  const ProgramSegmentPrefix& p = View<ProgramSegmentPrefix>(FarPtr{ProgramImage().Psp, 0});
  const size_t length = std::min<size_t>(p.TailLength, sizeof p.Tail);
  uint16_t count = 0;
  for (size_t i = 0; i < length;) {
    while (i < length && p.Tail[i] <= ' ') ++i;
    const size_t start = i;
    while (i < length && p.Tail[i] > ' ') ++i;
    if (i == start) break;
    if (count < max) words[count] = {uint8_t(start), uint8_t(i - start)};
    ++count;
  }
  return count;
}

// Calls visit(address, length) for each string until it answers false.
// Answers the address of the empty string that ends the strings, or nil
// when the block has no end within its limit.
template <class Visit>
FarPtr WalkEnvironment(Visit visit) {
  FarPtr at{View<ProgramSegmentPrefix>(FarPtr{ProgramImage().Psp, 0}).Environment, 0};
  uint32_t walked = 0;
  while (PeekByte(at) != 0) {
    // The limit shrinks by what was walked already, so a block without an end gives nil instead of
    // a walk through the rest of memory.
    const uint32_t length = AsciizLength(at, EnvironmentLimit - walked);
    if (walked + length >= EnvironmentLimit) return NilPtr;
    // Stopping here leaves at on the string just visited, not on the end. Only ParamStr uses the
    // address, and its visit never stops early.
    if (!visit(at, length)) break;
    at = at + uint16_t(length + 1);
    walked += length + 1;
  }
  return at;
}

// An environment string as EnvStr hands it on, cut to its capacity.
std::span<const uint8_t> EnvText(FarPtr at, uint32_t length) {
  return MemoryBytesAt(at, std::min<uint32_t>(length, CountedString<255>::capacity));
}

// The vectors go back for good and the screen shows the last output.
// An end while the program is swapped out (the image lost) has no records
// to go by.
void EndRuntime() {
  if (ProgramSwappedOut()) return;
  // After SwapVectors the originals may already be in place; exchanging then would install the run
  // time's handlers again.
  if (Runtime->VectorsSwapped == 0) ExchangeVectors();
  ConsolePresent();
}

}  // namespace

bool StartProgram(std::string_view dosPath, std::span<const std::string> arguments,
                  std::span<const std::string> environment, const ProgramLayout& layout) {
  if (!LoadProgram(dosPath, arguments, environment, layout)) return false;
  StartRuntime();
  return true;
}

void StartRuntime() {
  // Cleared first: a flag left set would make EndRuntime return early and stop record accesses in
  // guarded builds.
  SetProgramSwappedOut(false);
  PlaceGlobal(Runtime);
  StartHeap();
  TakeOverVectors();
  // Set last, because EndRuntime puts back the vectors that TakeOverVectors has saved.
  SetProgramEndHook(EndRuntime);
}

FarPtr GetMem(uint16_t size) {
  if (size == 0) return NilPtr;
  const uint32_t wanted = Granular(size);
  RuntimeRecord& r = *Runtime;
  // Takes the first block that is large enough. Following the link rather than the block lets the
  // list head and a Next field be changed in the same way.
  FarPtr* link = &r.FreeList;
  while (!link->IsNil()) {
    FreeBlock& block = FreeAt(*link);
    if (block.Size >= wanted) {
      const FarPtr found = *link;
      if (block.Size == wanted) {
        *link = block.Next;
      } else {
        // The front is handed out and the rest takes the block's place, which keeps the list
        // sorted. Sizes are multiples of 8, so the rest has room for its header: 10 bytes from a
        // block of 32 take 16 and leave 16.
        const FarPtr rest = Normalized(LinearOf(found) + wanted);
        FreeAt(rest) = FreeBlock{block.Next, uint32_t(block.Size - wanted)};
        *link = rest;
      }
      return found;
    }
    link = &block.Next;
  }
  return NilPtr;
}

// No length is stored with a block in use, so size has to be the one given to GetMem.
void FreeMem(FarPtr pointer, uint16_t size) {
  if (pointer.IsNil() || size == 0) return;
  RuntimeRecord& r = *Runtime;
  const uint32_t start = LinearOf(pointer);
  const uint32_t length = Granular(size);
  // RunError ends in a throw, so a pointer that fails a check here or below leaves the list
  // unchanged.
  if (start < LinearOf(r.HeapOrg) || start + length > LinearOf(r.HeapEnd) || (start & 7) != 0)
    RunError(RunErrorInvalidPointer);
  FarPtr* link = &r.FreeList;
  FarPtr previous = NilPtr;
  while (!link->IsNil() && LinearOf(*link) < start) {
    previous = *link;
    link = &FreeAt(*link).Next;
  }
  const FarPtr following = *link;
  // Overlapping a free neighbour on either side means part of the range is free already, as when a
  // block is freed twice.
  if (!following.IsNil() && start + length > LinearOf(following)) RunError(RunErrorInvalidPointer);
  if (!previous.IsNil() && LinearOf(previous) + FreeAt(previous).Size > start)
    RunError(RunErrorInvalidPointer);
  const FarPtr block = Normalized(start);
  FreeAt(block) = FreeBlock{following, length};
  *link = block;
  // Joining the following block first gives this one its full size before the previous block
  // absorbs it. Freeing 16 bytes between free blocks of 16 and 32 makes 48 here, then 64 in the
  // previous one.
  if (!following.IsNil() && start + length == LinearOf(following)) {
    FreeAt(block).Size = length + FreeAt(following).Size;
    FreeAt(block).Next = FreeAt(following).Next;
  }
  if (!previous.IsNil() && LinearOf(previous) + FreeAt(previous).Size == start) {
    FreeAt(previous).Size = FreeAt(previous).Size + FreeAt(block).Size;
    FreeAt(previous).Next = FreeAt(block).Next;
  }
}

uint32_t MaxAvail() {
  uint32_t largest = 0;
  for (FarPtr p = Runtime->FreeList; !p.IsNil(); p = FreeAt(p).Next)
    largest = std::max<uint32_t>(largest, FreeAt(p).Size);
  return largest;
}

// The sum may be spread over several blocks, so a request of this size can fail where one of
// MaxAvail's size would fit.
uint32_t MemAvail() {
  uint32_t total = 0;
  for (FarPtr p = Runtime->FreeList; !p.IsNil(); p = FreeAt(p).Next) total += FreeAt(p).Size;
  return total;
}

FarPtr NewMem(uint16_t size) {
  const FarPtr p = GetMem(size);
  if (p.IsNil() && size != 0) RunError(RunErrorHeapOverflow);
  return p;
}

CountedString<255> ParamStr(uint16_t index) {
  CountedString<255> text;
  text.Clear();
  if (index == 0) {
    // Behind the strings: the empty string, the word 1, the program's path.
    const FarPtr end = WalkEnvironment([](FarPtr, uint32_t) { return true; });
    if (end.IsNil() || PeekWord(end + 1) < 1) return text;
    // Skips one byte for the empty string and two for the word.
    const FarPtr path = end + 3;
    text.Assign(MemoryBytesAt(path, AsciizLength(path, 255)));
    return text;
  }
  TailWord words[64];
  // The count can pass the 64 words stored, so the index is held to both; beyond either the answer
  // is empty.
  if (index > std::min<uint16_t>(TailWords(words, 64), 64)) return text;
  const ProgramSegmentPrefix& p = View<ProgramSegmentPrefix>(FarPtr{ProgramImage().Psp, 0});
  text.Assign(std::span<const uint8_t>(p.Tail + words[index - 1].Start, words[index - 1].Length));
  return text;
}

uint16_t ParamCount() {
  TailWord words[64];
  return TailWords(words, 64);
}

uint16_t EnvCount() {
  uint16_t count = 0;
  WalkEnvironment([&](FarPtr, uint32_t) { return ++count != 0; });
  return count;
}

CountedString<255> EnvStr(uint16_t index) {
  CountedString<255> text;
  text.Clear();
  uint16_t i = 0;
  WalkEnvironment([&](FarPtr at, uint32_t length) {
    // Strings count from 1, so index 0 matches none and gives an empty text.
    if (++i != index) return true;
    text.Assign(EnvText(at, length));
    return false;
  });
  return text;
}

std::optional<std::span<const uint8_t>> EnvEntryValue(std::span<const uint8_t> entry,
                                                      std::string_view name) {
  // The length test keeps the index in range, and the '=' test refuses longer names: looking for
  // PATH passes over PATHEXT=.COM.
  if (entry.size() <= name.size() || entry[name.size()] != '=') return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i)
    if (UpCaseChar(entry[i]) != UpCaseChar(uint8_t(name[i]))) return std::nullopt;
  return entry.subspan(name.size() + 1);
}

CountedString<255> EnvValue(std::string_view name) {
  CountedString<255> value;
  value.Clear();
  WalkEnvironment([&](FarPtr at, uint32_t length) {
    // The cut to 255 characters covers name and '=' too, so a PATH value keeps at most 250.
    const auto found = EnvEntryValue(EnvText(at, length), name);
    if (found) value.Assign(*found);
    return !found;
  });
  return value;
}

void SwapVectors() { ExchangeVectors(); }

void Halt(uint8_t code) { EndProgram(code); }

void RunError(uint8_t code) {
  RuntimeRecord& r = *Runtime;
  char text[sizeof r.Message + 1];
  const int length = std::snprintf(text, sizeof text, "Runtime error %03u.\r\n", code);
  std::copy_n(text, length, r.Message);
  // DOS takes a far address, so the text is first copied into the record in the machine's memory.
  // Handle 1 is standard output.
  DosWrite(1, Runtime.Address() + uint16_t(offsetof(RuntimeRecord, Message)), uint16_t(length));
  Halt(code);
}

void CheckIo(DosError error) {
  if (error != DosError::None) RunError(uint8_t(Code(error)));
}

}  // namespace dos
