#include "dos/machine.h"

#include <cstdio>

#include "dos/console/console.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/text.h"
#include "dos/core/trace.h"
#include "dos/drivers/ems.h"
#include "dos/drivers/xms.h"
#include "dos/kernel/dispatch/services.h"
#include "dos/kernel/mcb.h"

namespace dos {

namespace {

struct MachineState {
  MachineConfig Config;
  bool Running = false;
  bool Booted = false;  // memory was used since the process started
};
MachineState Machine;

// Vectors nobody claims answer like a bare IRET.
void UnclaimedInterrupt(Regs&) {}

constexpr uint16_t BiosMemorySizeKb = 0x13;

void SetUpVectorTable() {
  const FarPtr iret = HostEntry(UnclaimedInterrupt);
  for (unsigned n = 0; n < 256; ++n) SetVector(uint8_t(n), iret);
}

void SetUpTrace(const MachineConfig& config) {
  ResetTrace();
  SetTraceFile(config.TracePath);
  std::vector<PlannedFailure> failures;
  if (!config.Failures.empty() && !ParseFailures(config.Failures, failures))
    std::fprintf(stderr, "DOS_FAIL: cannot read %s\n", QuotedText(config.Failures).c_str());
  PlanFailures(failures);
}

}  // namespace

bool BootMachine(const MachineConfig& config) {
  if (Machine.Running) ShutdownMachine();
  Machine.Config = config;
  // Untouched memory is zero already; not touching it spares the process
  // a page fault for every page it never uses.
  if (Machine.Booted) MachineMemory.fill(0);
  Machine.Booted = true;
  ClearHostEntries();
  SetUpVectorTable();
  PokeBiosWord(BiosMemorySizeKb, config.MemoryKb);
  InitMemoryChain(FirstMcbSegment, uint16_t(config.MemoryKb * 64u));
  SetUpTrace(config);
  Machine.Config.Console = StartConsole(config);
  StartEmsDriver(config);
  StartXmsDriver(config);
  const bool started = StartDosServices(config);
  Machine.Running = true;
  return started;
}

void ShutdownMachine() {
  if (!Machine.Running) return;
  Machine.Running = false;
  StopDosServices();
  StopConsole();
}

const MachineConfig& CurrentConfig() { return Machine.Config; }

}  // namespace dos
