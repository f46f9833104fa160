/*
 * Ties far addresses in the machine's memory to host functions. HostEntry and HostEntryAt record a
 * routine under its linear address; Interrupt reads a far pointer from the vector table and
 * CallFar looks that address up and runs the routine. The vectors live in machine memory, but the
 * routine table lives on the host, so clearing one leaves the other as it was.
 */
#include "dos/core/interrupts.h"

#include <algorithm>
#include <vector>

#include "dos/core/memory.h"

namespace dos {

namespace {

struct HostEntryPoint {
  Linear Address;
  HostRoutine Routine;
};

struct CallbackTable {
  std::vector<HostEntryPoint> Entries;
  uint16_t NextOffset = 0x0100;
};
CallbackTable Callbacks;

constexpr uint8_t IretOpcode = 0xCF;

// Compares linear addresses, so F000:0100 and F010:0000 find the same routine.
HostRoutine RoutineAt(FarPtr at) {
  const Linear address = at.ToLinear();
  const auto it = std::find_if(Callbacks.Entries.begin(), Callbacks.Entries.end(),
                               [&](const HostEntryPoint& e) { return e.Address == address; });
  return it == Callbacks.Entries.end() ? nullptr : it->Routine;
}

// A vector takes four bytes: number 0x21 sits at 0000:0084.
FarPtr VectorSlot(uint8_t number) { return {VectorTableSegment, uint16_t(number * 4)}; }

}  // namespace

FarPtr HostEntry(HostRoutine routine) {
  for (const HostEntryPoint& e : Callbacks.Entries) {
    const uint32_t linear = ToUnsigned(e.Address);
    // A routine placed lower in memory by HostEntryAt is passed over, because its address cannot
    // be written as an offset in the callback segment.
    if (e.Routine == routine && linear >> 4 >= CallbackSegment)
      return {CallbackSegment, uint16_t(linear - CallbackSegment * 16u)};
  }
  const FarPtr at{CallbackSegment, Callbacks.NextOffset};
  Callbacks.NextOffset = uint16_t(Callbacks.NextOffset + 4);
  HostEntryAt(at, routine);
  return at;
}

void HostEntryAt(FarPtr at, HostRoutine routine) {
  const Linear address = at.ToLinear();
  // An address holds one routine; a stale entry left in front would be found before the new one.
  std::erase_if(Callbacks.Entries, [&](const HostEntryPoint& e) { return e.Address == address; });
  Callbacks.Entries.push_back({address, routine});
  PokeByte(at, IretOpcode);
}

// The IRET byte stays in memory, and a vector still pointing here then does nothing.
void RemoveHostEntry(FarPtr at) {
  const Linear address = at.ToLinear();
  std::erase_if(Callbacks.Entries, [&](const HostEntryPoint& e) { return e.Address == address; });
}

void ClearHostEntries() { Callbacks = CallbackTable{}; }

FarPtr GetVector(uint8_t number) { return View<FarPtr>(VectorSlot(number)); }

void SetVector(uint8_t number, FarPtr handler) { View<FarPtr>(VectorSlot(number)) = handler; }

void Interrupt(uint8_t number, Regs& regs) { CallFar(GetVector(number), regs); }

void CallFar(FarPtr routine, Regs& regs) {
  if (HostRoutine host = RoutineAt(routine)) host(regs);
}

}  // namespace dos
