// What the kernel answers about itself: its version (function 30h) and
// today's date (function 2Ah).
#pragma once

#include "dos/kernel/calls.h"

void SetDosVersion(DosVersion version);
DosVersion DosServicesVersion();
// Today with its day of week (0 = Sunday).
DosDate DosToday();
