#include "dos/core/interrupts.h"

#include <algorithm>
#include <vector>

#include "dos/core/memory.h"

namespace {

struct HostEntryPoint {
  Linear address;
  HostRoutine routine;
};

std::vector<HostEntryPoint> entries;
uint16_t nextCallbackOffset = 0x0100;

constexpr uint8_t IretOpcode = 0xCF;

HostRoutine RoutineAt(FarPtr at) {
  const Linear address = at.ToLinear();
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const HostEntryPoint& e) { return e.address == address; });
  return it == entries.end() ? nullptr : it->routine;
}

FarPtr VectorSlot(uint8_t number) { return {VectorTableSegment, uint16_t(number * 4)}; }

}  // namespace

FarPtr HostEntry(HostRoutine routine) {
  for (const HostEntryPoint& e : entries) {
    const uint32_t linear = ToUnsigned(e.address);
    if (e.routine == routine && linear >> 4 >= CallbackSegment)
      return {CallbackSegment, uint16_t(linear - CallbackSegment * 16u)};
  }
  const FarPtr at{CallbackSegment, nextCallbackOffset};
  nextCallbackOffset = uint16_t(nextCallbackOffset + 4);
  HostEntryAt(at, routine);
  return at;
}

void HostEntryAt(FarPtr at, HostRoutine routine) {
  const Linear address = at.ToLinear();
  std::erase_if(entries, [&](const HostEntryPoint& e) { return e.address == address; });
  entries.push_back({address, routine});
  PokeByte(at, IretOpcode);
}

void ClearHostEntries() {
  entries.clear();
  nextCallbackOffset = 0x0100;
}

FarPtr GetVector(uint8_t number) { return View<FarPtr>(VectorSlot(number)); }

void SetVector(uint8_t number, FarPtr handler) { View<FarPtr>(VectorSlot(number)) = handler; }

void Interrupt(uint8_t number, Regs& regs) {
  if (HostRoutine routine = RoutineAt(GetVector(number))) routine(regs);
}
