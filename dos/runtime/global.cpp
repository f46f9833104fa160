/*
 * Holds the flag that tells whether the program's image is out of memory, and the abort for
 * touching a record then. Global's access operator consults the flag only in builds with the swap
 * guard.
 */
#include "dos/runtime/global.h"

#include <cstdio>
#include <cstdlib>

namespace dos {

namespace {

struct SwapGuardState {
  bool SwappedOut = false;
};
SwapGuardState SwapGuard;

}  // namespace

void SetProgramSwappedOut(bool swapped) { SwapGuard.SwappedOut = swapped; }

bool ProgramSwappedOut() { return SwapGuard.SwappedOut; }

void StopSwappedAccess(uint16_t offset, size_t size) {
  std::fprintf(stderr,
               "access to the program's record at data offset %04X (%zu bytes) while the program "
               "is swapped out: only the resident part may run then\n",
               offset, size);
  std::abort();
}

}  // namespace dos
