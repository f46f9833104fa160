#include "dos/kernel/critical.h"

#include "dos/core/interrupts.h"

namespace dos {

namespace {

struct CriticalState {
  uint32_t DefaultHandlerRuns = 0;
  bool HandlerRunning = false;
};
CriticalState Critical;

void DefaultCriticalHandler(Regs& regs) {
  ++Critical.DefaultHandlerRuns;
  regs.set_al(uint8_t(CriticalAnswer::Fail));
}

// Marks the handler as running for its whole call, also when it ends the program.
struct HandlerScope {
  HandlerScope() { Critical.HandlerRunning = true; }
  ~HandlerScope() { Critical.HandlerRunning = false; }
};

}  // namespace

CriticalAnswer AskCriticalHandler(uint8_t drive, DiskAccess access, DiskArea area) {
  if (Critical.HandlerRunning) return CriticalAnswer::Fail;
  Regs regs;
  regs.set_ah(uint8_t(CriticalAllowFail | CriticalAllowRetry | CriticalAllowIgnore |
                      uint8_t(area) << 1 | (access == DiskAccess::Write ? CriticalWriting : 0)));
  regs.set_al(drive);
  regs.di = CriticalDriveNotReady;
  {
    HandlerScope scope;
    Interrupt(CriticalVector, regs);
  }
  // Anything beyond the four answers DOS knows counts as fail.
  return regs.al() <= uint8_t(CriticalAnswer::Fail) ? CriticalAnswer(regs.al())
                                                    : CriticalAnswer::Fail;
}

void InstallDefaultCriticalHandler() {
  Critical = CriticalState{};
  SetVector(CriticalVector, HostEntry(DefaultCriticalHandler));
}

uint32_t DefaultCriticalHandlerRuns() { return Critical.DefaultHandlerRuns; }

}  // namespace dos
