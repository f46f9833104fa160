#include "dos/console/console.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "dos/bios/clock.h"
#include "dos/bios/keyboard.h"
#include "dos/bios/speaker.h"
#include "dos/bios/video.h"
#include "dos/console/backend.h"
#include "dos/console/headless.h"
#include "dos/console/keyfile.h"
#include "dos/console/keyscript.h"
#include "dos/console/terminal.h"
#include "dos/console/terminalkeys.h"
#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/core/text.h"

namespace dos {

namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr uint64_t SequenceWait = 30'000;
// Nothing new: the processor is given away briefly after a look at the
// keyboard and while script keys are still to come; otherwise until the
// next tick, and no longer than that (input ends a terminal's yield early).
constexpr uint64_t BriefYield = 4'000;
constexpr uint64_t LongestYieldToTick = 60'000;
constexpr unsigned LongestYield = 5'000;

struct ConsoleState {
  std::unique_ptr<ConsoleBackend> Backend;
  bool Terminal = false;
  TerminalCharset Charset = TerminalCharset::Utf8;  // of the terminal's output and input
  bool LiveInput = false;
  std::string Input;  // terminal bytes not decoded yet
  uint64_t InputSince = 0;
  std::deque<uint16_t> Typed;  // keys the ring had no room for
  uint64_t KeyTimeout = 0;     // microseconds
  // The run of looks at the keyboard going on, and the screen it began on.
  bool KeyPolling = false;
  uint64_t KeyPollingSince = 0;
  ScreenFrame KeyPollingFrame{};
};
ConsoleState Console;

// A script with an error queues nothing; origin, if given, names the
// script in the complaint.
bool QueueScriptText(std::string_view script, const char* origin) {
  std::vector<ScriptKey> keys;
  std::string problem;
  if (!ParseKeyScript(script, keys, problem)) {
    if (origin)
      std::fprintf(stderr, "%s: %s; no keys typed from it\n", origin, EscapedText(problem).c_str());
    return false;
  }
  QueueScriptKeys(keys);
  return true;
}

void QueueConfiguredKeys(const MachineConfig& config) {
  QueueScriptText(config.Keys, "DOS_KEYS");
  if (config.KeyFile.empty()) return;
  KeyFileKind kind;
  std::string script, problem;
  if (!ReadKeyFileText(config.KeyFile, kind, script, problem)) {
    std::fprintf(stderr, "DOS_KEYFILE: %s\n", problem.c_str());
    return;
  }
  if (kind == KeyFileKind::Pipe)
    OpenKeyPipe(config.KeyFile);
  else
    QueueScriptText(script, "DOS_KEYFILE");
}

// What a key pipe's writer sent since the last poll.
bool TakePipedKeys() {
  std::string script;
  return TakePipedText(script) && QueueScriptText(script, "DOS_KEYFILE");
}

std::unique_ptr<ConsoleBackend> StartBackend(const MachineConfig& config) {
  const bool wanted = config.Console == ConsoleKind::Terminal ||
                      (config.Console == ConsoleKind::Automatic && isatty(STDOUT_FILENO));
  if (wanted) {
    Console.Charset = LocaleCharset();
    std::string whyNot;
    if (auto backend = StartTerminalBackend(Console.Charset, whyNot)) {
      Console.Terminal = true;
      return backend;
    }
    if (!whyNot.empty())
      std::fprintf(stderr, "%s: nothing is drawn, the console runs headless\n", whyNot.c_str());
    else if (config.Console == ConsoleKind::Terminal)
      std::fprintf(stderr,
                   "DOS_CONSOLE=terminal: there is no terminal; the console runs headless\n");
  }
  return StartHeadlessBackend(config.ScreenDump);
}

// Terminal input decoded into the ring; what does not fit waits its turn.
bool TakeTypedKeys() {
  const size_t before = Console.Input.size();
  Console.LiveInput = Console.Backend->ReadInput(Console.Input);
  const uint64_t now = ClockMicroseconds();
  if (Console.Input.size() != before) Console.InputSince = now;
  const bool complete = now - Console.InputSince >= SequenceWait;
  size_t used = 0;
  while (used < Console.Input.size()) {
    std::optional<uint16_t> code;
    const size_t length = DecodeTerminalKey(std::string_view(Console.Input).substr(used), complete,
                                            Console.Charset, code);
    if (length == 0) break;
    used += length;
    if (code) Console.Typed.push_back(*code);
  }
  Console.Input.erase(0, used);
  bool stored = false;
  while (!Console.Typed.empty() && StoreKey(Console.Typed.front())) {
    Console.Typed.pop_front();
    stored = true;
  }
  return stored;
}

// No keyboard to read and no script keys still to come.
bool NobodyTypes() { return !Console.LiveInput && TypistDone() && Console.Typed.empty(); }

void Idle(uint64_t microseconds) {
  if (ClockIsVirtual()) {
    AdvanceVirtualClock(MicrosecondsPerTick);
    if (!Console.Terminal) return;
  }
  Console.Backend->Yield(unsigned(microseconds));
}

uint64_t YieldToTick() {
  if (!TypistDone()) return BriefYield;
  return std::min(MicrosecondsToNextTick(), LongestYieldToTick);
}

void PresentScreen() {
  if (Console.Backend) Console.Backend->Present(CaptureScreen());
}

// Caught rather than ignored, so that children start with the default.
void NoteBrokenPipe(int) {}

}  // namespace

bool ServiceHardware() {
  if (!Console.Backend) return false;
  bool news = UpdateTickCount();
  news |= TakeTypedKeys();
  news |= TakePipedKeys();
  news |= TypeNextKey();
  PresentScreen();
  return news;
}

namespace {

void Poll() {
  if (!ServiceHardware() && Console.Backend) Idle(YieldToTick());
}

// A {DUMP} of the key script is taken where the program looks for keys.
void KeepScreenWhenAsked() {
  if (TakeDumpRequest() && Console.Backend) Console.Backend->KeepScreen();
}

// Escape for a run of looks at the keyboard that nobody can answer (see
// PollForKey); anything else the program does between the looks but
// waiting and sounding shows on the screen or ends the run.
void LookForKey() {
  KeepScreenWhenAsked();
  if (!ServiceHardware() && Console.Backend) Idle(BriefYield);
  const uint64_t now = ClockMicroseconds();
  if (KeyInRing() || !NobodyTypes()) {
    Console.KeyPolling = false;
    return;
  }
  const ScreenFrame frame = CaptureScreen();
  if (!Console.KeyPolling || frame != Console.KeyPollingFrame) {
    Console.KeyPolling = true;
    Console.KeyPollingSince = now;
    Console.KeyPollingFrame = frame;
  } else if (now - Console.KeyPollingSince >= Console.KeyTimeout && StoreKey(Key::Escape)) {
    Console.KeyPolling = false;
  }
}

void AwaitKey() {
  // Only a blocking wait is answered, and only for its own length: polls
  // and delays before it do not count.
  Console.KeyPolling = false;
  uint64_t idleSince = ClockMicroseconds();
  for (;;) {
    if (KeyInRing()) return;
    KeepScreenWhenAsked();
    const uint64_t now = ClockMicroseconds();
    if (!NobodyTypes())
      idleSince = now;
    else if (now - idleSince >= Console.KeyTimeout && StoreKey(Key::Escape))
      return;
    Poll();
  }
}

void Wait(uint64_t microseconds) {
  const uint64_t until = ClockMicroseconds() + microseconds;
  AdvanceVirtualClock(microseconds);
  for (;;) {
    ServiceHardware();
    const uint64_t now = ClockMicroseconds();
    if (now >= until || !Console.Backend) return;
    Console.Backend->Yield(unsigned(std::min<uint64_t>(until - now, LongestYield)));
  }
}

void Bell() {
  if (Console.Backend) Console.Backend->Bell();
}

bool Owns(int descriptor) { return Console.Backend && Console.Backend->Shows(descriptor); }

void HandTerminalToChild() {
  if (!Console.Backend) return;
  PresentScreen();
  Console.Backend->Suspend();
}

void TakeTerminalBack() {
  if (Console.Backend) Console.Backend->Resume();
}

void MarkTeletypeStart() {
  if (Console.Backend) Console.Backend->BeforeTeletype();
}

void MarkTeletypeEnd(uint8_t character) {
  if (Console.Backend) Console.Backend->AfterTeletype(character);
}

bool TerminalShown() { return Console.Backend && Console.Terminal; }

constexpr PumpHooks ConsolePump{.PollHardware = Poll,
                                .PollKeyboard = LookForKey,
                                .WaitForKey = AwaitKey,
                                .WaitMicroseconds = Wait,
                                .Present = PresentScreen,
                                .RingBell = Bell,
                                .OwnsDescriptor = Owns,
                                .SuspendForChild = HandTerminalToChild,
                                .ResumeAfterChild = TakeTerminalBack,
                                .BeforeTeletype = MarkTeletypeStart,
                                .AfterTeletype = MarkTeletypeEnd,
                                .ShowsScreen = TerminalShown};

}  // namespace

ConsoleKind StartConsole(const MachineConfig& config) {
  if (Console.Backend) StopConsole();
  Console = ConsoleState{};
  // A write to a closed pipe answers an error instead of ending the
  // process without a word.
  std::signal(SIGPIPE, NoteBrokenPipe);
  StartClock(config);
  StartBiosVideo(config.Video);
  StartKeyboard();
  StartSpeaker(config);
  ResetTypist();
  QueueConfiguredKeys(config);
  Console.KeyTimeout = uint64_t(config.KeyTimeoutSeconds * 1e6);
  Console.Backend = StartBackend(config);
  Console.LiveInput = Console.Terminal;
  InstallPump(ConsolePump);
  return Console.Terminal ? ConsoleKind::Terminal : ConsoleKind::Headless;
}

void StopConsole() {
  if (!Console.Backend) return;
  PresentScreen();
  StopSpeaker();
  CloseKeyPipe();
  Console.Backend->Stop();
  Console.Backend.reset();
  Console.Terminal = false;
  ResetPump();
}

bool PushKeys(std::string_view script) { return QueueScriptText(script, nullptr); }

bool TypeAhead(std::string_view script) {
  std::vector<ScriptKey> keys;
  std::string problem;
  if (!ParseKeyScript(script, keys, problem)) return false;
  const RingPointers before = ReadRingPointers();
  for (const ScriptKey& key : keys) {
    if (key.WaitTicks == 0 && !key.Dump && StoreKey(key.Code)) continue;
    PokeBiosWord(Bda::KeyboardTail, before.Tail);  // all or nothing
    return false;
  }
  return true;
}

}  // namespace dos
