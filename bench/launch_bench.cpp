// What a launch costs: a trivial command (a copy of /bin/true as TRUE.EXE)
// run through LaunchProgram without swapping and swapped to EMS, XMS and a
// file, each side by side with posix_spawn of the same file (the floor: one
// exec). zyklos runs as a user's does: drive C: the host root, the
// benchmark's environment in DOS form, the swap file where it says.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/figures.h"
#include "bench/processes.h"
#include "dos/kernel/fs/paths.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "launcher/launch.h"
#include "launcher/start.h"
#include "scheduler/startup.h"
#include "tests/support/test_config.h"

using namespace dos;

namespace {

// The trivial command, in a folder of the host's temporary directory.
const std::filesystem::path& TrueProgram() {
  static const std::filesystem::path program = [] {
    const std::filesystem::path file = ProcessTemporaryDirectory() / "TRUE.EXE";
    std::filesystem::copy_file("/bin/true", file);
    return file;
  }();
  return program;
}

// Its DOS path on the machine that is up.
CountedString<255> TrueDosPath() {
  std::string dosPath;
  if (!HostToDosPath(TrueProgram().string(), dosPath)) std::abort();
  CountedString<255> program;
  program.Assign(dosPath);
  return program;
}

// With the benchmark's environment, which the launched command gets too.
double SpawnTrue() {
  bool ok = false;
  const double seconds = RunProcessSeconds({TrueProgram().string()}, ok);
  if (!ok) std::abort();
  return seconds;
}

// zyklos started from where make puts it, as a user runs it; the launch
// and the spawn alternate, each timed alone.
void LaunchBesideSpawn(benchmark::State& state, SwapOptions options, uint16_t needed,
                       uint32_t emsKb, uint32_t xmsKb, int8_t medium) {
  BootAsUsersRunIt(std::filesystem::path(PROGRAM_DIR) / "zyklos", emsKb, xmsKb, ZyklosLayout);
  StartCrt();
  InitLauncher();
  const CountedString<255> program = TrueDosPath();
  CountedString<255> tail;
  tail.Clear();
  Samples launched, spawned;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (LaunchProgram(program, tail, options, needed, true) != 0) std::abort();
    launched.Add(SecondsSince(start));
    spawned.Add(SpawnTrue());
  }
  if (SwapState->SwapMedium != medium) state.SkipWithError("not the medium asked for");
  state.counters["launch_ms"] = launched.MedianMs();
  state.counters["spawn_ms"] = spawned.MedianMs();
  ShutdownMachine();
}

constexpr SwapOptions AllMedia = SwapEms | SwapXms | SwapFile | SwapCheckRemote;

void Unswapped(benchmark::State& state) {
  LaunchBesideSpawn(state, AllMedia, 0, 1024, 1024, MediumNone);
}
void SwappedToEms(benchmark::State& state) {
  LaunchBesideSpawn(state, AllMedia, AlwaysSwap, 1024, 1024, MediumEms);
}
void SwappedToXms(benchmark::State& state) {
  LaunchBesideSpawn(state, AllMedia, AlwaysSwap, 0, 1024, MediumXms);
}
void SwappedToFile(benchmark::State& state) {
  LaunchBesideSpawn(state, AllMedia, AlwaysSwap, 0, 0, MediumFile);
}
BENCHMARK(Unswapped)->Unit(benchmark::kMillisecond);
BENCHMARK(SwappedToEms)->Unit(benchmark::kMillisecond);
BENCHMARK(SwappedToXms)->Unit(benchmark::kMillisecond);
BENCHMARK(SwappedToFile)->Unit(benchmark::kMillisecond);

BENCH_FIGURES({.Name = "A launch of a trivial command, unswapped",
               .Value = {"Unswapped", "launch_ms", "ms"},
               .AgainstName = "posix_spawn of the same file",
               .Against = {"Unswapped", "spawn_ms", "ms"},
               .Goal = {GoalKind::RatioBelow, 2}},
              {.Name = "A launch of a trivial command, swapped to EMS",
               .Value = {"SwappedToEms", "launch_ms", "ms"},
               .AgainstName = "posix_spawn of the same file",
               .Against = {"SwappedToEms", "spawn_ms", "ms"},
               .Goal = {GoalKind::RatioBelow, 2}},
              {.Name = "A launch of a trivial command, swapped to XMS",
               .Value = {"SwappedToXms", "launch_ms", "ms"},
               .AgainstName = "posix_spawn of the same file",
               .Against = {"SwappedToXms", "spawn_ms", "ms"},
               .Goal = {GoalKind::RatioBelow, 2}},
              {.Name = "A launch of a trivial command, swapped to a file",
               .Value = {"SwappedToFile", "launch_ms", "ms"},
               .AgainstName = "posix_spawn of the same file",
               .Against = {"SwappedToFile", "spawn_ms", "ms"},
               .Goal = {GoalKind::RatioBelow, 2}});

}  // namespace
