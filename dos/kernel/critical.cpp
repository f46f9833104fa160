#include "dos/kernel/critical.h"

#include "dos/kernel/fs/drives.h"
#include "dos/core/interrupts.h"
#include "dos/runtime/runtime.h"

namespace {

uint32_t defaultHandlerRuns = 0;
bool handlerRunning = false;

constexpr unsigned RetryLimit = 16;
constexpr uint8_t AllowFail = 0x08, AllowRetry = 0x10, AllowIgnore = 0x20;
constexpr uint16_t ErrorDriveNotReady = 2;

void DefaultCriticalHandler(Regs& regs) {
  ++defaultHandlerRuns;
  regs.set_al(uint8_t(CriticalAnswer::Fail));
}

// Marks the handler as running for its whole call, also when it ends the program.
struct HandlerScope {
  HandlerScope() { handlerRunning = true; }
  ~HandlerScope() { handlerRunning = false; }
};

CriticalAnswer AskHandler(uint8_t drive, DiskAccess access, DiskArea area) {
  Regs regs;
  regs.set_ah(uint8_t(AllowFail | AllowRetry | AllowIgnore | uint8_t(area) << 1 |
                      (access == DiskAccess::Write ? 1 : 0)));
  regs.set_al(drive);
  regs.di = ErrorDriveNotReady;
  {
    HandlerScope scope;
    Interrupt(CriticalVector, regs);
  }
  // Anything beyond the four answers DOS knows counts as fail.
  return regs.al() <= uint8_t(CriticalAnswer::Fail) ? CriticalAnswer(regs.al())
                                                    : CriticalAnswer::Fail;
}

}  // namespace

DosError CheckDrive(uint8_t drive, DiskAccess access, DiskArea area) {
  for (unsigned attempt = 0;; ++attempt) {
    switch (DriveAt(drive).state) {
      case DriveState::Absent: return DosError::InvalidDrive;
      case DriveState::Mapped: return DosError::None;
      case DriveState::NotReady: break;
    }
    if (handlerRunning || attempt == RetryLimit) return DosError::FailOnInt24;
    switch (AskHandler(drive, access, area)) {
      case CriticalAnswer::Retry: break;
      case CriticalAnswer::Ignore: return DosError::NotReady;
      case CriticalAnswer::Fail: return DosError::FailOnInt24;
      case CriticalAnswer::Abort: Halt(CriticalExitCode);
    }
  }
}

void InstallDefaultCriticalHandler() {
  defaultHandlerRuns = 0;
  handlerRunning = false;
  SetVector(CriticalVector, HostEntry(DefaultCriticalHandler));
}

uint32_t DefaultCriticalHandlerRuns() { return defaultHandlerRuns; }
