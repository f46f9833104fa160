// The terminal's description from terminfo (kept apart: its header defines
// macros named like common words).
#pragma once

#include "dos/console/painter.h"

// True when the terminal type (TERM) is known and can place the cursor;
// cursor gets the terminal's visibility strings where it has them.
bool TerminfoCanDrive(int descriptor, CursorStrings& cursor);
