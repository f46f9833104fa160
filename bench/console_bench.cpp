// What the console costs: bytes a present sends to the terminal, and the
// processor time a wait for ticks takes on the real clock.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "dos/bios/video.h"
#include "dos/console/painter.h"
#include "dos/core/cp437.h"
#include "dos/kernel/loader.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "screen/screen.h"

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

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// About five seconds, as a countdown waits.
void WaitOf91TicksOnTheRealClock(benchmark::State& state) {
  BootScreenMachine(ClockKind::Real);
  double share = 0;
  for (auto _ : state) {
    const double cpuBefore = ProcessorSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    WaitTicks(91);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    share = (ProcessorSeconds() - cpuBefore) / wall;
  }
  state.counters["cpu_percent"] = share * 100;
  ShutdownMachine();
}
BENCHMARK(WaitOf91TicksOnTheRealClock)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
