// What a launch costs: a trivial command (a copy of /bin/true as TRUE.EXE)
// run through LaunchProgram without swapping and swapped to EMS, XMS and a
// file, each side by side with posix_spawn of the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/figures.h"
#include "bench/processes.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "launcher/launch.h"
#include "launcher/start.h"
#include "scheduler/startup.h"
#include "tests/support/test_config.h"

using namespace dos;

namespace {

// The drive, with TRUE.EXE on it.
const std::filesystem::path& LaunchDrive() {
  const std::filesystem::path& drive = BenchDrive();
  if (!std::filesystem::exists(drive / "TRUE.EXE"))
    std::filesystem::copy_file("/bin/true", drive / "TRUE.EXE");
  return drive;
}

void BootZyklos(uint32_t emsKb, uint32_t xmsKb) {
  MachineConfig config = TestConfig(LaunchDrive());
  config.Clock = ClockKind::Real;
  config.EmsKb = emsKb;
  config.XmsKb = xmsKb;
  BootMachine(config);
  const std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\BIN",
                                                "TMP=C:\\TMP"};
  if (!StartProgram("C:\\ZYKLOS.EXE", {}, environment, ZyklosLayout)) std::abort();
  StartCrt();
  InitLauncher();
}

double SpawnTrue() {
  const std::vector<std::string> noEnvironment;
  bool ok = false;
  const double seconds = RunProcessSeconds({(LaunchDrive() / "TRUE.EXE").string()}, ok,
                                           {.Environment = &noEnvironment});
  if (!ok) std::abort();
  return seconds;
}

void LaunchBesideSpawn(benchmark::State& state, SwapOptions options, uint16_t needed,
                       uint32_t emsKb, uint32_t xmsKb, int8_t medium) {
  BootZyklos(emsKb, xmsKb);
  CountedString<255> program, tail;
  program.Assign("C:\\TRUE.EXE");
  tail.Clear();
  double launched = 0, spawned = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (LaunchProgram(program, tail, options, needed, true) != 0) std::abort();
    launched += SecondsSince(start);
    spawned += SpawnTrue();
  }
  if (SwapState->SwapMedium != medium) state.SkipWithError("not the medium asked for");
  const double runs = double(state.iterations());
  state.counters["launch_ms"] = launched / runs * 1e3;
  state.counters["spawn_ms"] = spawned / runs * 1e3;
  state.counters["ratio"] = launched / spawned;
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
