/*
 * Keeps one process record for the machine and turns a program's end into a C++ exception, so an
 * exit from any call depth unwinds to RunProgramEntry and becomes its int result.
 */
#include "dos/kernel/process.h"

namespace dos {

namespace {

struct ProcessState {
  uint16_t CurrentPsp = 0;
  uint16_t ChildReturnCode = 0;
  void (*EndHook)() = nullptr;
};
ProcessState Process;

}  // namespace

uint16_t CurrentPsp() { return Process.CurrentPsp; }
void SetCurrentPsp(uint16_t psp) { Process.CurrentPsp = psp; }
ProgramSegmentPrefix& Psp() { return View<ProgramSegmentPrefix>(FarPtr{Process.CurrentPsp, 0}); }

void EndProgram(uint8_t code) {
  if (Process.EndHook) Process.EndHook();
  throw ProgramEnd{code};
}

void SetProgramEndHook(void (*hook)()) { Process.EndHook = hook; }

int RunProgramEntry(ProgramMain main) {
  try {
    main();
    return 0;
  } catch (const ProgramEnd& end) {
    return end.Code;
  }
}

void SetChildReturnCode(uint8_t type, uint8_t code) {
  // The type goes into the high byte and the code into the low one: type 1 with code 5 is kept as
  // 0x0105.
  Process.ChildReturnCode = uint16_t(type << 8 | code);
}

uint16_t TakeChildReturnCode() {
  const uint16_t code = Process.ChildReturnCode;
  Process.ChildReturnCode = 0;
  return code;
}

void ResetProcess() { Process = ProcessState{}; }

}  // namespace dos
