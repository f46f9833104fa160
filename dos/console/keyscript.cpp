/*
 * Turns script text into a list of entries and feeds them to the BIOS keyboard ring one at a time.
 * The parser takes a script whole or not at all; its entries join one queue, from which
 * TypeNextKey hands over a key only when the ring is empty. Pauses and dumps stand in the same
 * queue, so they hold back what follows them. Both polling functions first check whether the last
 * key was flushed unread, and put it back at the front if so.
 */
#include "dos/console/keyscript.h"

#include <charconv>
#include <deque>
#include <optional>

#include "dos/bios/clock.h"
#include "dos/bios/keyboard.h"
#include "dos/core/cp437.h"
#include "dos/runtime/countedstring.h"

namespace dos {

namespace {

struct NamedKey {
  std::string_view Name;
  uint16_t Code;
};
// Names must be in capitals, because ParseBraced raises the script's text before it compares.
constexpr NamedKey NamedKeys[] = {
    {"ENTER", Key::Enter},    {"ESC", Key::Escape},
    {"TAB", Key::Tab},        {"SHIFT+TAB", Key::ShiftTab},
    {"BKSP", Key::Backspace}, {"UP", Key::Up},
    {"DOWN", Key::Down},      {"LEFT", Key::Left},
    {"RIGHT", Key::Right},    {"HOME", Key::Home},
    {"END", Key::End},        {"INS", Key::Insert},
    {"DEL", Key::Delete},     {"PGUP", Key::PageUp},
    {"PGDN", Key::PageDown},  {"SPACE", 0x3920},
    {"F1", Key::Function(1)}, {"F2", Key::Function(2)},
    {"F3", Key::Function(3)}, {"F4", Key::Function(4)},
    {"F5", Key::Function(5)}, {"F6", Key::Function(6)},
    {"F7", Key::Function(7)}, {"F8", Key::Function(8)},
    {"F9", Key::Function(9)}, {"F10", Key::Function(10)},
};
constexpr std::string_view CtrlPrefix = "CTRL+";
constexpr std::string_view WaitPrefix = "WAIT ";
constexpr std::string_view DumpName = "DUMP";

// A name for the one-line complaint: control characters (a line break
// inside the braces) shown as '?'.
std::string Printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown)
    if (uint8_t(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

// Gets the text between the braces and tries the table, then the dump, CTRL and WAIT forms. On
// false, key is untouched and the caller words the complaint.
bool ParseBraced(std::string_view inside, ScriptKey& key) {
  const std::string name = UpCaseString(inside);
  for (const NamedKey& named : NamedKeys)
    if (name == named.Name) {
      key = {named.Code, 0};
      return true;
    }
  if (name == DumpName) {
    key = {0, 0, true};
    return true;
  }
  // The length test allows exactly one letter after the prefix: CTRL+C passes, CTRL+ and CTRL+F1
  // do not.
  if (name.size() == CtrlPrefix.size() + 1 && name.starts_with(CtrlPrefix) && name.back() >= 'A' &&
      name.back() <= 'Z') {
    key = {Key::Ctrl(name.back()), 0};
    return true;
  }
  if (name.starts_with(WaitPrefix)) {
    const char* first = name.data() + WaitPrefix.size();
    const char* last = name.data() + name.size();
    uint16_t ticks = 0;
    const auto [end, error] = std::from_chars(first, last, ticks);
    // The whole rest must be a number from 1 to 65535: "18x" stops before the end, and 65536
    // overflows the 16 bits. Zero is refused because WaitTicks of 0 marks an entry that is no
    // pause.
    if (error == std::errc() && end == last && first != last && ticks > 0) {
      key = {0, ticks};
      return true;
    }
  }
  return false;
}

struct TypistState {
  std::deque<ScriptKey> Queue;
  // Belongs to the pause at the front of the queue, and is cleared when that pause is removed.
  std::optional<uint64_t> WaitEnds;  // machine clock, while a pause runs
  // The key handed over at the last poll and the ring as it was then, to
  // notice a program that throws it away unread at once.
  std::optional<uint16_t> HandedOver;
  RingPointers RingAfterHandOver{};
};
TypistState Typist;

// A program that flushes the ring right after polling would lose a key
// the typist had just handed over; the typist types it again.
bool TakeBackFlushedKey() {
  if (!Typist.HandedOver) return false;
  const uint16_t code = *Typist.HandedOver;
  const RingPointers before = Typist.RingAfterHandOver;  // head: the key, tail: behind it
  // Cleared whatever the outcome, so each key is checked once, at the first poll after it was
  // handed over.
  Typist.HandedOver.reset();
  const RingPointers now = ReadRingPointers();
  // A key that was read moves the head up to the tail; a flush that sets the tail back leaves both
  // at the old head. With head 30 and tail 32 after the hand-over, 32/32 means read and 30/30
  // means flushed.
  if (now.Head != before.Head || now.Tail != before.Head) return false;
  Typist.Queue.push_front({code, 0});
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<ScriptKey>& keys, std::string& problem) {
  // Entries are collected here and appended only after the last character has parsed, which keeps
  // keys unchanged on an error.
  std::vector<ScriptKey> parsed;
  for (size_t pos = 0; pos < script.size();) {
    const char c = script[pos];
    if (c == '\r' || c == '\n') {
      ++pos;
      continue;
    }
    if (c == '{') {
      // Must be tested before the search for '}', or a doubled brace would be taken for the start
      // of a key name.
      if (pos + 1 < script.size() && script[pos + 1] == '{') {
        parsed.push_back({*KeyForCharacter('{'), 0});
        pos += 2;
        continue;
      }
      const size_t close = script.find('}', pos);
      if (close == std::string_view::npos) {
        problem = "a '{' at " + std::to_string(pos + 1) + " is not closed";
        return false;
      }
      const std::string_view inside = script.substr(pos + 1, close - pos - 1);
      ScriptKey key{};
      if (!ParseBraced(inside, key)) {
        problem =
            "no key is called {" + Printable(inside) + "} (at " + std::to_string(pos + 1) + ")";
        return false;
      }
      parsed.push_back(key);
      pos = close + 1;
      continue;
    }
    if (uint8_t(c) < 0x20 || c == 0x7F) {
      problem = "a control character at " + std::to_string(pos + 1) + "; name the key in braces";
      return false;
    }
    // Decoding moves pos past all bytes of the character, so its start is kept for the message.
    // Positions in messages are bytes counted from 1.
    const size_t start = pos;
    const auto character = UnicodeToCp437(DecodeUtf8(script, pos));
    const auto code = character ? KeyForCharacter(*character) : std::nullopt;
    if (!code) {
      problem = "no key types the character at " + std::to_string(start + 1);
      return false;
    }
    parsed.push_back({*code, 0});
  }
  keys.insert(keys.end(), parsed.begin(), parsed.end());
  return true;
}

void ResetTypist() { Typist = TypistState{}; }

void QueueScriptKeys(const std::vector<ScriptKey>& keys) {
  Typist.Queue.insert(Typist.Queue.end(), keys.begin(), keys.end());
}

// A key just handed over still counts as work to do until a poll has checked it for a flush, since
// it may come back into the queue.
bool TypistDone() { return Typist.Queue.empty() && !Typist.HandedOver; }

bool TypeNextKey() {
  // The flush check comes first because it needs the ring as the program left it. A key taken back
  // is not stored in this call but at a later poll.
  if (TakeBackFlushedKey() || KeyInRing()) return false;
  while (!Typist.Queue.empty() && Typist.Queue.front().WaitTicks > 0) {
    const uint64_t now = ClockMicroseconds();
    // The pause starts at the first poll that finds it in front with the ring empty, not when the
    // key before it was stored. Of two pauses in a row, the second starts when the first is seen
    // to have ended.
    if (!Typist.WaitEnds)
      Typist.WaitEnds = now + Typist.Queue.front().WaitTicks * MicrosecondsPerTick;
    if (now < *Typist.WaitEnds) return false;
    Typist.WaitEnds.reset();
    Typist.Queue.pop_front();
  }
  if (Typist.Queue.empty() || Typist.Queue.front().Dump) return false;
  const uint16_t code = Typist.Queue.front().Code;
  // A key the ring refuses stays at the front and is tried again at the next poll.
  if (!StoreKey(code)) return false;
  Typist.Queue.pop_front();
  Typist.HandedOver = code;
  Typist.RingAfterHandOver = ReadRingPointers();
  return true;
}

bool TakeDumpRequest() {
  if (Typist.Queue.empty() || !Typist.Queue.front().Dump) return false;
  // A flushed key goes back in front of the dump, so the call must end here; otherwise the pop
  // below would drop that key instead of the dump.
  if (TakeBackFlushedKey() || KeyInRing()) return false;
  Typist.Queue.pop_front();
  return true;
}

}  // namespace dos
