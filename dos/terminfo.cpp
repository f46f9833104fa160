// Kept apart: the terminfo header defines macros named like common words.
#include "dos/terminal.h"

#include <curses.h>
#include <term.h>

bool TerminfoCanDrive(int descriptor) {
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) return false;
  const char* move = tigetstr("cup");
  const bool usable = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return usable;
}
