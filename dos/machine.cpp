#include "dos/machine.h"

#include <cstdio>

#include "dos/console/console.h"
#include "dos/kernel/dispatch/services.h"
#include "dos/core/interrupts.h"
#include "dos/kernel/mcb.h"
#include "dos/core/memory.h"
#include "dos/core/trace.h"

namespace {

MachineConfig machineConfig;
bool running = false;

// Vectors nobody claims answer like a bare IRET.
void UnclaimedInterrupt(Regs&) {}

constexpr uint16_t BiosMemorySizeKb = 0x13;

void SetUpVectorTable() {
  const FarPtr iret = HostEntry(UnclaimedInterrupt);
  for (unsigned n = 0; n < 256; ++n) SetVector(uint8_t(n), iret);
}

void SetUpTrace(const MachineConfig& config) {
  Trace = TraceState{};
  Trace.path = config.tracePath;
  if (!config.failures.empty() && !ParseFailures(config.failures, Trace.failures))
    std::fprintf(stderr, "DOS_FAIL: cannot read \"%s\"\n", config.failures.c_str());
}

}  // namespace

void BootMachine(const MachineConfig& config) {
  if (running) ShutdownMachine();
  machineConfig = config;
  MachineMemory.fill(0);
  ClearHostEntries();
  SetUpVectorTable();
  PokeBiosWord(BiosMemorySizeKb, config.memoryKb);
  InitMemoryChain(FirstMcbSegment, uint16_t(config.memoryKb * 64u));
  SetUpTrace(config);
  StartConsole(config);
  StartDosServices(config);
  running = true;
}

void ShutdownMachine() {
  if (!running) return;
  running = false;
  StopDosServices();
  StopConsole();
}

const MachineConfig& CurrentConfig() { return machineConfig; }
