// What the console costs: bytes a present sends to the terminal (also for
// one key typed in a field, with the time from its arrival to the end of
// the present), and the processor time a wait for ticks takes on the real
// clock.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_support.h"
#include "bench/figures.h"
#include "dos/bios/keyboard.h"
#include "dos/bios/video.h"
#include "dos/console/painter.h"
#include "dos/core/cp437.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "screen/dialogs.h"
#include "screen/library.h"
#include "screen/screen.h"

using namespace dos;

namespace {

constexpr TerminalSize Size{80, 25};

void BootScreenMachine(ClockKind clock) {
  MachineConfig config = DefaultConfig();
  config.Console = ConsoleKind::Headless;
  config.Clock = clock;
  BootMachine(config);
  StartProgram("C:\\BENCH.EXE", {}, {}, ProgramLayout{});
  StartCrt();
  StartScreenLibrary();
  // A screen with something on it, as a menu would have.
  FillArea(0, 0, 79, 24, 0x17, 0xB0);
  OpenFramedWindow(2, 1, 77, 23, 0x1F, FrameStyle::Double, 0x1E);
  for (uint8_t row = 3; row < 22; row += 2)
    WriteAt(5, row, 0x1F, "Eintrag  Intervall  Letzter Lauf"_cp437);
}

void PresentWithNothingChanged(benchmark::State& state) {
  BootScreenMachine(ClockKind::Virtual);
  TerminalPainter painter;
  painter.Paint(CaptureScreen(), Size);
  size_t bytes = 0;
  for (auto _ : state) bytes = painter.Paint(CaptureScreen(), Size).size();
  state.counters["bytes"] = double(bytes);
  ShutdownMachine();
}
BENCHMARK(PresentWithNothingChanged);

void PresentOfOneWindowOpened(benchmark::State& state) {
  BootScreenMachine(ClockKind::Virtual);
  TerminalPainter painter;
  size_t bytes = 0;
  for (auto _ : state) {
    painter.Paint(CaptureScreen(), Size);
    OpenShadowWindow(15, 8, 64, 15, 0x4F, FrameStyle::Single, 0x4E);
    WriteAt(18, 10, 0x4F, "Achtung: Der Befehl endete mit Fehler !"_cp437);
    bytes = painter.Paint(CaptureScreen(), Size).size();
    state.PauseTiming();
    CloseWindow(true);
    state.ResumeTiming();
  }
  state.counters["bytes"] = double(bytes);
  ShutdownMachine();
}
BENCHMARK(PresentOfOneWindowOpened);

void FullRepaint(benchmark::State& state) {
  BootScreenMachine(ClockKind::Virtual);
  TerminalPainter painter;
  size_t bytes = 0;
  for (auto _ : state) {
    painter.Invalidate();
    bytes = painter.Paint(CaptureScreen(), Size).size();
  }
  state.counters["bytes"] = double(bytes);
  ShutdownMachine();
}
BENCHMARK(FullRepaint);

// A character typed at the end of the editor's command field: the key
// arrives in the keyboard ring, the field editor takes and shows it, and
// the next present sends the change. The key stream per edit is End, the
// timed character, then Escape.
struct TypingBench {
  TerminalPainter painter;
  unsigned keysGiven = 0;
  std::chrono::steady_clock::time_point arrival;
  double seconds = 0;
  size_t bytes = 0;
};
TypingBench* typing = nullptr;

uint8_t NextBenchKey() {
  const size_t sent = typing->painter.Paint(CaptureScreen(), Size).size();
  if (typing->keysGiven == 2) {
    typing->seconds = SecondsSince(typing->arrival);
    typing->bytes = sent;
  }
  constexpr uint16_t keys[] = {Key::End, 0x2D78, Key::Escape};  // End, 'x', Escape
  StoreKey(keys[typing->keysGiven++ % 3]);
  typing->arrival = std::chrono::steady_clock::now();
  return ReadKey();
}

void TypedCharacterInTheCommandField(benchmark::State& state) {
  BootScreenMachine(ClockKind::Virtual);
  OpenShadowWindow(2, 7, 77, 17, 0x4F, FrameStyle::Single, 0x4F);
  WriteAt(5, 9, 0x4F, "Kommando :"_cp437);
  TypingBench bench;
  typing = &bench;
  Screen->ReadKeyHook = NextBenchKey;
  bench.painter.Paint(CaptureScreen(), Size);
  for (auto _ : state) {
    CountedString<70> command;
    command.Assign("COPY C:\\AUTOEXEC.BAT C:\\SICHER\\AUTOEXEC.BAK"_cp437);
    bench.keysGiven = 0;
    EditFieldColored(command, 70, 70, 5, 10, 0x1F);
    state.SetIterationTime(bench.seconds);
  }
  state.counters["bytes"] = double(bench.bytes);
  typing = nullptr;
  ShutdownMachine();
}
BENCHMARK(TypedCharacterInTheCommandField)->UseManualTime()->Unit(benchmark::kMicrosecond);

// About five seconds, as a countdown waits.
void WaitOf91TicksOnTheRealClock(benchmark::State& state) {
  BootScreenMachine(ClockKind::Real);
  double share = 0;
  for (auto _ : state) share = ProcessorShare([] { WaitTicks(91); });
  state.counters["cpu_percent"] = share * 100;
  ShutdownMachine();
}
BENCHMARK(WaitOf91TicksOnTheRealClock)->Iterations(1)->Unit(benchmark::kSecond);

BENCH_FIGURES({.Name = "Present with nothing changed, bytes sent",
               .Value = {"PresentWithNothingChanged", "bytes", "bytes"},
               .AgainstName = "a full repaint",
               .Against = {"FullRepaint", "bytes", "bytes"},
               .Goal = {GoalKind::ValueAtMost, 0}},
              {.Name = "Present of one window opened, bytes sent",
               .Value = {"PresentOfOneWindowOpened", "bytes", "bytes"},
               .AgainstName = "a full repaint",
               .Against = {"FullRepaint", "bytes", "bytes"},
               .Goal = {GoalKind::RatioBelow, 0.5}},
              {.Name = "A character typed in the command field, bytes sent",
               .Value = {"TypedCharacterInTheCommandField", "bytes", "bytes"},
               .AgainstName = "a full repaint",
               .Against = {"FullRepaint", "bytes", "bytes"},
               .Goal = {GoalKind::RatioBelow, 0.02}},
              {.Name = "A character typed in the command field, arrival to end of present",
               .Value = {"TypedCharacterInTheCommandField"},
               .AgainstName = "a full repaint",
               .Against = {"FullRepaint"}},
              {.Name = "Processor time of a wait of 91 ticks, real clock",
               .Value = {"WaitOf91TicksOnTheRealClock", "cpu_percent", "%"},
               .Goal = {GoalKind::ValueBelow, 0.5}});

}  // namespace
