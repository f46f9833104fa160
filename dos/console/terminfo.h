// The terminal's description from terminfo (kept apart: its header defines
// macros named like common words).
#pragma once

#include <string>

#include "dos/console/painter.h"
#include "dos/console/terminalcharset.h"

namespace dos {

struct TerminalDescription {
  CursorStrings Cursor;            // the terminal's visibility strings where it has them
  LineDrawingStrings LineDrawing;  // empty where it has no alternate set
};

// True when the terminal type (TERM) is known and can place the cursor;
// otherwise whyNot says which of the two it is not.
bool DescribeTerminal(int descriptor, TerminalDescription& description, std::string& whyNot);

}  // namespace dos
