// Key scripts: keys typed for a run without a person at the keyboard
// (DOS_KEYS, DOS_KEYFILE, and tests in the same process).
//
// The format: UTF-8 text whose characters are typed as they stand (umlauts
// too), and key names in braces, case ignored:
//   {ENTER} {ESC} {TAB} {SHIFT+TAB} {BKSP} {UP} {DOWN} {LEFT} {RIGHT}
//   {HOME} {END} {INS} {DEL} {PGUP} {PGDN} {F1} .. {F10} {CTRL+A} .. {CTRL+Z}
//   {SPACE}  a blank, for the end of a line
//   {{       a '{'
//   {WAIT n} n timer ticks (about 18.2 a second) pass before the next key
//   {DUMP}   the screen as it is when the program next waits for a key is
//            kept for the screen dump (headless, DOS_SCREEN)
// Line breaks are ignored, so a script may be laid out over lines; other
// control characters are errors (name the key instead).
//
// Keys are typed one at a time: the next one arrives when the program has
// taken the previous one and looks for a key again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

struct ScriptKey {
  uint16_t Code;       // key code (scan code, character); unused for a wait
  uint16_t WaitTicks;  // > 0: a pause, no key
  bool Dump = false;   // a screen dump, no key
  friend bool operator==(ScriptKey, ScriptKey) = default;
};

// Parses the whole script; on an error keys is left alone and problem says
// what and where.
bool ParseKeyScript(std::string_view script, std::vector<ScriptKey>& keys, std::string& problem);

// The typist: queued script keys handed to the BIOS ring as the program
// waits for them.
void ResetTypist();
void QueueScriptKeys(const std::vector<ScriptKey>& keys);
bool TypistDone();
// Called at each poll; true when it put a key into the ring. Keys behind
// a dump wait until the dump is taken.
bool TypeNextKey();
// Called while the program waits for a key: true (once) when the next
// entry is a dump and the keys before it are taken.
bool TakeDumpRequest();

}  // namespace dos
