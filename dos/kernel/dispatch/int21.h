// The INT 21h host routine: each function unpacks its registers, calls the
// typed service and packs the answer as DOS does (carry and AX on error).
// Planned failures (dos/core/trace.h) answer instead of the service, and
// every call is traced. A failed call leaves its error for function 59h.
#pragma once

#include "dos/core/interrupts.h"

namespace dos {

// No extended error yet: a new machine.
void StartDosDispatch();
void DosInterrupt(Regs& regs);

}  // namespace dos
