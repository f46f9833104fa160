#include "dos/console/terminfo.h"

#include <curses.h>
#include <term.h>

namespace {

// tputs calls back with each byte and no context: the text being expanded.
std::string* expanded = nullptr;
int AppendExpanded(int c) {
  *expanded += char(c);
  return c;
}

// The capability with its padding expanded; the fallback when the terminal lacks it.
void TakeCapability(const char* name, std::string& into) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  std::string text;
  expanded = &text;
  tputs(value, 1, AppendExpanded);
  expanded = nullptr;
  into = text;
}

}  // namespace

bool TerminfoCanDrive(int descriptor, CursorStrings& cursor) {
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) return false;
  const char* move = tigetstr("cup");
  const bool usable = move != nullptr && move != reinterpret_cast<char*>(-1);
  TakeCapability("civis", cursor.Hide);
  TakeCapability("cnorm", cursor.Show);
  TakeCapability("cvvis", cursor.Emphasize);
  del_curterm(cur_term);
  return usable;
}
