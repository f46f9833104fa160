// DOS program execution (function 4B00h) with host programs as children.
//
// The program path names a host file that the host can execute. EXEC
// allocates the child's environment block (a copy of the block the
// parameter block names, or of the parent's for segment 0, with the
// program's path behind it) and then the largest free block of the chain
// as the child's program block, builds the child's PSP there (tail, FCBs,
// the parent's inheritable handles), and runs the host file with
// argv from the command tail (our own command processor's work done by
// EXEC itself, processor.h), the
// environment in host form (dos/kernel/dispatch/hostenvironment.h)
// plus the machine's DOS_* settings, the child's handles 0-2 as its
// standard descriptors and the current DOS directory as its directory.
// When tracing, a note names the child's PSP, its FCBs and the memory chain
// as the child finds it. The console hands the terminal over and takes it back around the run.
// When the child has ended its blocks are overwritten with a fill pattern
// and freed; function 4Dh then answers how it ended.
//
// Errors: 2 and 3 for the path (3 also for a bad parameter block), 5 for a
// file the host may not execute, 8 when the largest free block is below
// the configured minimum, 10 for an environment without its end, 11 for a
// file the host cannot run.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/core/config.h"
#include "dos/core/types.h"
#include "dos/kernel/errors.h"

namespace dos {

void StartExec(const MachineConfig& config);

DosError ExecProgram(std::string_view name, FarPtr parameterBlock);

}  // namespace dos
