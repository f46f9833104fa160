#include "dos/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "dos/biosvideo.h"
#include "dos/clock.h"
#include "dos/consolebackend.h"
#include "dos/keyboard.h"
#include "dos/keyscript.h"
#include "dos/speaker.h"

namespace {

constexpr uint8_t Tab = 9;
constexpr unsigned TabWidth = 8;
// How long the rest of an escape sequence may take to arrive.
constexpr uint64_t SequenceWait = 30'000;
constexpr unsigned IdleYield = 4'000;
constexpr unsigned LongestYield = 5'000;
// A longer pause between two polls means the program did something else;
// a new wait begins.
constexpr uint64_t WaitGap = 1'000'000;

struct ConsoleState {
  std::unique_ptr<ConsoleBackend> backend;
  bool terminal = false;
  bool liveInput = false;
  std::string input;  // terminal bytes not decoded yet
  uint64_t inputSince = 0;
  std::deque<uint16_t> typed;  // keys the ring had no room for
  uint64_t keyTimeout = 0;     // microseconds
  std::optional<uint64_t> idleSince;
  uint64_t lastPoll = 0;
  uint8_t pendingScan = 0;  // CON input owes this scan code
};
ConsoleState Console;

void QueueScriptText(std::string_view script, const char* origin) {
  std::vector<ScriptKey> keys;
  std::string problem;
  if (!ParseKeyScript(script, keys, problem)) {
    std::fprintf(stderr, "%s: %s; no keys typed from it\n", origin, problem.c_str());
    return;
  }
  QueueScriptKeys(keys);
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
  const bool complete = now - Console.inputSince >= SequenceWait;
  size_t used = 0;
  while (used < Console.input.size()) {
    std::optional<uint16_t> code;
    const size_t length = DecodeTerminalKey(std::string_view(Console.input).substr(used), complete, code);
    if (length == 0) break;
    used += length;
    if (code) Console.typed.push_back(*code);
  }
  Console.input.erase(0, used);
  bool stored = false;
  while (!Console.typed.empty() && StoreKey(Console.typed.front())) {
    Console.typed.pop_front();
    stored = true;
  }
  return stored;
}

// Without a keyboard and without script keys, a wait for a key that has
// lasted the key timeout is answered with Escape.
bool AnswerUnattendedWait() {
  const uint64_t now = ClockMicroseconds();
  const bool gap = now - Console.lastPoll > WaitGap && !ClockIsVirtual();
  Console.lastPoll = now;
  if (Console.liveInput || !TypistDone() || !Console.typed.empty() || KeyInRing()) {
    Console.idleSince.reset();
    return false;
  }
  if (!Console.idleSince || gap) Console.idleSince = now;
  if (now - *Console.idleSince < Console.keyTimeout) return false;
  Console.idleSince.reset();
  return StoreKey(Key::Escape);
}

void Idle() {
  if (ClockIsVirtual()) {
    AdvanceVirtualClock(MicrosecondsPerTick);
    if (!Console.terminal) return;
  }
  Console.backend->Yield(IdleYield);
}

}  // namespace

void StartConsole(const MachineConfig& config) {
  if (Console.backend) StopConsole();
  Console = ConsoleState{};
  StartClock(config);
  StartBiosVideo(config.video);
  StartKeyboard();
  StartSpeaker(config);
  ResetTypist();
  QueueConfiguredKeys(config);
  Console.keyTimeout = uint64_t(config.keyTimeoutSeconds * 1e6);
  Console.lastPoll = ClockMicroseconds();
  Console.backend = StartBackend(config);
}

void StopConsole() {
  if (!Console.backend) return;
  ConsolePresent();
  StopSpeaker();
  Console.backend->Stop();
  Console.backend.reset();
  Console.terminal = false;
}

bool ServiceHardware() {
  if (!Console.backend) return false;
  bool news = UpdateTickCount();
  news |= TakeTypedKeys();
  news |= TypeNextKey();
  news |= AnswerUnattendedWait();
  ConsolePresent();
  return news;
}

void PollHardware() {
  if (!ServiceHardware() && Console.backend) Idle();
}

void WaitMicroseconds(uint64_t microseconds) {
  const uint64_t until = ClockMicroseconds() + microseconds;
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
    do TeletypeCharacter(' ', std::nullopt);
    while (CursorOfPage0().column % TabWidth != 0);
  }
}

uint8_t ConsoleReadChar() { return ReadKeyByte(Console.pendingScan); }

bool ConsoleOwnsStandardHandles() { return Console.terminal && isatty(STDOUT_FILENO); }

void ConsoleSuspendForChild() {
  if (!Console.backend) return;
  ConsolePresent();
  Console.backend->Suspend();
}

void ConsoleResumeAfterChild() {
  if (!Console.backend) return;
  Console.backend->Resume();
  Console.idleSince.reset();
}
