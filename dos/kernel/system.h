// What the kernel answers about itself: its version (function 30h),
// today's date (function 2Ah) and the time of day (function 2Ch).
#pragma once

#include "dos/kernel/calls.h"

namespace dos {

void SetDosVersion(DosVersion version);
DosVersion DosServicesVersion();
// Today with its day of week (0 = Sunday).
DosDate DosToday();
DosTime DosTimeNow();

}  // namespace dos
