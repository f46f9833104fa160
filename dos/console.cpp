/*
 * Ties the emulated devices to a terminal or headless backend. StartConsole starts the devices and
 * then the backend; while it runs, ServiceHardware is the heartbeat that updates the tick count,
 * moves typed and scripted keys into the keyboard ring and presents the screen. The waiting
 * functions call it in a loop and yield between rounds. All of them share the Console state, where
 * an empty backend pointer means that the console is not running.
 */
#include "dos/console.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "dos/biosvideo.h"
#include "dos/clock.h"
#include "dos/consolebackend.h"
#include "dos/cp437.h"
#include "dos/keyboard.h"
#include "dos/keyscript.h"
#include "dos/memory.h"
#include "dos/speaker.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr uint8_t Tab = 9;
constexpr unsigned TabWidth = 8;
// How long the rest of an escape sequence may take to arrive.
constexpr uint64_t SequenceWait = 30'000;
constexpr unsigned IdleYield = 4'000;
constexpr unsigned LongestYield = 5'000;

struct ConsoleState {
  // Owned here; StopConsole resets it, and most functions below test it before use.
  std::unique_ptr<ConsoleBackend> backend;
  bool terminal = false;
  bool liveInput = false;
  std::string input;  // terminal bytes not decoded yet
  // When the last new bytes arrived, on the machine clock; the wait for the rest of a sequence
  // counts from here.
  uint64_t inputSince = 0;
  std::deque<uint16_t> typed;  // keys the ring had no room for
  uint64_t keyTimeout = 0;     // microseconds
  uint8_t pendingScan = 0;  // CON input owes this scan code
};
ConsoleState Console;

// A script with an error queues nothing; origin, if given, names the
// script in the complaint.
bool QueueScriptText(std::string_view script, const char* origin) {
  std::vector<ScriptKey> keys;
  std::string problem;
  // The whole script is parsed before the first key is queued, so an error near the end leaves
  // nothing half typed.
  if (!ParseKeyScript(script, keys, problem)) {
    if (origin) std::fprintf(stderr, "%s: %s; no keys typed from it\n", origin, problem.c_str());
    return false;
  }
  QueueScriptKeys(keys);
  return true;
}

void QueueConfiguredKeys(const MachineConfig& config) {
  QueueScriptText(config.keys, "DOS_KEYS");
  if (config.keyFile.empty()) return;
  std::ifstream file(config.keyFile, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "DOS_KEYFILE: cannot read %s\n", config.keyFile.c_str());
    return;
  }
  const std::string script{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  QueueScriptText(script, "DOS_KEYFILE");
}

std::unique_ptr<ConsoleBackend> StartBackend(const MachineConfig& config) {
  const bool wanted = config.console == ConsoleKind::Terminal ||
                      (config.console == ConsoleKind::Automatic && isatty(STDOUT_FILENO));
  if (wanted) {
    // If no terminal starts, control falls through to the headless backend. Only an explicit
    // request for a terminal gets a message; the automatic choice changes over silently.
    if (auto backend = StartTerminalBackend()) {
      Console.terminal = true;
      return backend;
    }
    if (config.console == ConsoleKind::Terminal)
      std::fprintf(stderr, "DOS_CONSOLE=terminal: there is no terminal; the console runs headless\n");
  }
  return StartHeadlessBackend(config.screenDump);
}

// Terminal input decoded into the ring; what does not fit waits its turn.
bool TakeTypedKeys() {
  const size_t before = Console.input.size();
  Console.liveInput = Console.backend->ReadInput(Console.input);
  const uint64_t now = ClockMicroseconds();
  if (Console.input.size() != before) Console.inputSince = now;
  // True once 30 ms have passed without a new byte; the decoder is then told that no more of the
  // sequence is coming.
  const bool complete = now - Console.inputSince >= SequenceWait;
  size_t used = 0;
  while (used < Console.input.size()) {
    std::optional<uint16_t> code;
    const size_t length = DecodeTerminalKey(std::string_view(Console.input).substr(used), complete, code);
    // Length 0 leaves the bytes from here on for a later call. Bytes that were used but gave no
    // code are dropped.
    if (length == 0) break;
    used += length;
    if (code) Console.typed.push_back(*code);
  }
  Console.input.erase(0, used);
  bool stored = false;
  // Stops at the first key the ring refuses, so keys keep their order and the rest wait for the
  // next call.
  while (!Console.typed.empty() && StoreKey(Console.typed.front())) {
    Console.typed.pop_front();
    stored = true;
  }
  return stored;
}

// No keyboard to read and no script keys still to come.
bool NobodyTypes() { return !Console.liveInput && TypistDone() && Console.typed.empty(); }

void Idle() {
  if (ClockIsVirtual()) {
    // With nothing to do, virtual time jumps a whole tick, so waits end without real time passing.
    // Headless runs return at once; with a terminal the process still yields.
    AdvanceVirtualClock(MicrosecondsPerTick);
    if (!Console.terminal) return;
  }
  Console.backend->Yield(IdleYield);
}

// Caught rather than ignored, so that children start with the default.
void NoteBrokenPipe(int) {}

}  // namespace

void StartConsole(const MachineConfig& config) {
  if (Console.backend) StopConsole();
  Console = ConsoleState{};
  // A write to a closed pipe answers an error instead of ending the
  // process without a word.
  std::signal(SIGPIPE, NoteBrokenPipe);
  // The clock comes first, since the parts started after it may read the time.
  StartClock(config);
  StartBiosVideo(config.video);
  StartKeyboard();
  StartSpeaker(config);
  ResetTypist();
  QueueConfiguredKeys(config);
  Console.keyTimeout = uint64_t(config.keyTimeoutSeconds * 1e6);
  Console.backend = StartBackend(config);
  // Assumed until the first read says otherwise. StartBackend sets the terminal flag, so this has
  // to follow it.
  Console.liveInput = Console.terminal;
}

void StopConsole() {
  if (!Console.backend) return;
  // The last screen must be presented while the backend still exists.
  ConsolePresent();
  StopSpeaker();
  Console.backend->Stop();
  Console.backend.reset();
  Console.terminal = false;
}

bool ServiceHardware() {
  if (!Console.backend) return false;
  bool news = UpdateTickCount();
  // The |= form evaluates its right side even when there is news already, so each source is served
  // on every call.
  news |= TakeTypedKeys();
  news |= TypeNextKey();
  ConsolePresent();
  return news;
}

void PollHardware() {
  if (!ServiceHardware() && Console.backend) Idle();
}

void WaitForKey() {
  // Only a blocking wait is answered, and only for its own length: polls
  // and delays before it do not count.
  uint64_t idleSince = ClockMicroseconds();
  for (;;) {
    if (KeyInRing()) return;
    // The request is taken before the backend is tested, so it is used up even when there is none.
    if (TakeDumpRequest() && Console.backend) Console.backend->KeepScreen();
    const uint64_t now = ClockMicroseconds();
    if (!NobodyTypes()) idleSince = now;
    else if (now - idleSince >= Console.keyTimeout && StoreKey(Key::Escape)) return;
    PollHardware();
  }
}

void WaitMicroseconds(uint64_t microseconds) {
  const uint64_t until = ClockMicroseconds() + microseconds;
  // On the virtual clock this covers the whole wait, so the loop below serves the hardware once
  // and returns. On the real clock it does nothing and the loop sleeps in slices of up to 5 ms,
  // which keeps keys, ticks and screen going.
  AdvanceVirtualClock(microseconds);
  for (;;) {
    ServiceHardware();
    const uint64_t now = ClockMicroseconds();
    if (now >= until || !Console.backend) return;
    Console.backend->Yield(unsigned(std::min<uint64_t>(until - now, LongestYield)));
  }
}

void RingBell() {
  if (Console.backend) Console.backend->Bell();
}

void ConsolePresent() {
  if (Console.backend) Console.backend->Present(CaptureScreen());
}

void ConsoleTeletype(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    if (byte != Tab) {
      TeletypeCharacter(byte, std::nullopt);
      continue;
    }
    // Writes before it tests, so a tab on a stop moves a full 8 columns; from column 78 two spaces
    // wrap to column 0.
    do TeletypeCharacter(' ', std::nullopt);
    while (CursorOfPage0().column % TabWidth != 0);
  }
}

// The owed scan code lives in Console between calls: F1 (3B00h) reads as 0 and then as 3Bh.
uint8_t ConsoleReadChar() { return ReadKeyByte(Console.pendingScan); }

bool ConsoleOwnsDescriptor(int descriptor) { return Console.backend && Console.backend->Shows(descriptor); }


void ConsoleSuspendForChild() {
  if (!Console.backend) return;
  ConsolePresent();
  Console.backend->Suspend();
}

void ConsoleResumeAfterChild() {
  if (!Console.backend) return;
  Console.backend->Resume();
}

bool PushKeys(std::string_view script) { return QueueScriptText(script, nullptr); }

bool TypeAhead(std::string_view script) {
  std::vector<ScriptKey> keys;
  std::string problem;
  if (!ParseKeyScript(script, keys, problem)) return false;
  // Unlike PushKeys, the keys go straight into the ring, so a script with a wait or a dump in it
  // is refused, as is one that does not fit. Putting the old tail back drops the keys stored so
  // far.
  const RingPointers before = ReadRingPointers();
  for (const ScriptKey& key : keys) {
    if (key.waitTicks == 0 && !key.dump && StoreKey(key.code)) continue;
    PokeBiosWord(Bda::KeyboardTail, before.tail);  // all or nothing
    return false;
  }
  return true;
}

std::string ScreenDump() {
  // Both halves come from one capture, so characters and attributes belong to the same screen.
  const ScreenFrame frame = CaptureScreen();
  std::string dump;
  for (size_t row = 0; row < TextRows; ++row) {
    uint8_t line[TextColumns];
    for (size_t column = 0; column < TextColumns; ++column)
      line[column] = frame.cells[row * TextColumns + column].character;
    dump += Cp437GlyphsToUtf8(line) + "\n";
  }
  dump += "\n";
  for (size_t row = 0; row < TextRows; ++row) {
    for (size_t column = 0; column < TextColumns; ++column) {
      const uint8_t a = frame.cells[row * TextColumns + column].attribute;
      // High half first: attribute 1Eh becomes the two digits 1E, which makes 160 digits a row.
      dump += HexDigits[a >> 4];
      dump += HexDigits[a & 15];
    }
    dump += "\n";
  }
  return dump;
}
