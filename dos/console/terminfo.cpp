/*
 * Looks the terminal named by TERM up in terminfo and copies its cursor and line-drawing strings
 * into the caller's description. The lookups work on the current terminal that setupterm sets, so
 * they sit between that call and del_curterm. Padding is expanded through a file-wide pointer, so
 * two expansions must not overlap.
 */
#include "dos/console/terminfo.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

#include "dos/core/text.h"

namespace dos {

namespace {

// tputs calls back with each byte and no context: the text being expanded.
std::string* expanded = nullptr;
int AppendExpanded(int c) {
  *expanded += char(c);
  return c;
}

// tigetstr answers null for a capability the terminal lacks and (char*)-1 for a name that is no
// string capability.
bool Present(const char* value) { return value != nullptr && value != reinterpret_cast<char*>(-1); }

// The capability with its padding expanded; the fallback when the terminal lacks it.
void TakeCapability(const char* name, std::string& into) {
  const char* value = tigetstr(name);
  // Leaves the caller's string untouched, so whatever it held before serves as the fallback.
  if (!Present(value)) return;
  std::string text;
  expanded = &text;
  tputs(value, 1, AppendExpanded);
  expanded = nullptr;
  into = text;
}

}  // namespace

bool DescribeTerminal(int descriptor, TerminalDescription& description, std::string& whyNot) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    whyNot = "TERM is not set";
    return false;
  }
  const std::string setting = "TERM=" + QuotedText(term);
  int error = 0;
  if (setupterm(nullptr, descriptor, &error) != OK) {
    // An error of 1 means the entry exists but describes a hardcopy terminal.
    whyNot = setting + (error == 1 ? " cannot place the cursor" : " is unknown to terminfo");
    return false;
  }
  const bool usable = Present(tigetstr("cup"));
  // The strings are still collected after this, so the description is filled even when the answer
  // is false.
  if (!usable) whyNot = setting + " cannot place the cursor";
  TakeCapability("civis", description.Cursor.Hide);
  TakeCapability("cnorm", description.Cursor.Show);
  TakeCapability("cvvis", description.Cursor.Emphasize);
  TakeCapability("acsc", description.LineDrawing.Map);
  TakeCapability("smacs", description.LineDrawing.Enter);
  TakeCapability("rmacs", description.LineDrawing.Leave);
  TakeCapability("enacs", description.LineDrawing.Enable);
  del_curterm(cur_term);
  return usable;
}

}  // namespace dos
