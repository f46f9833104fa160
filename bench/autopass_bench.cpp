// What the automatic pass costs: a whole zyklos /AUTO with nothing due
// beside /bin/true, both started the same way with a PATH of ten
// directories; and the processor time of a countdown on the real clock.
#include <benchmark/benchmark.h>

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
#include "scheduler/appearance.h"
#include "scheduler/autopass.h"
#include "screen/library.h"

namespace fs = std::filesystem;

namespace {

// A program folder of its own with zyklos and a table where nothing is
// due (every entry free), on the drive C:.
struct PassFolder {
  const fs::path& root = BenchDrive();
  fs::path program = root / "PROG" / "zyklos";
  std::vector<std::string> environment;

  PassFolder() {
    fs::create_directories(root / "PROG");
    fs::copy_file(fs::path(PROGRAM_DIR) / "zyklos", program, fs::copy_options::overwrite_existing);
    // Ten directories, /usr/bin among them, as a user's PATH has.
    std::string path = "/usr/bin";
    for (int i = 0; i < 9; ++i) {
      const fs::path directory = root / ("BIN" + std::to_string(i));
      fs::create_directories(directory);
      path += ":" + directory.string();
    }
    environment = {"PATH=" + path, "DOS_DRIVE_C=" + root.string(), "DOS_CONSOLE=headless",
                   "HOME=" + root.string()};
    Run(program.string(), "/AUTO");  // writes the table of defaults once
  }

  // Seconds from the start to the end of one run.
  double Run(const std::string& file, const char* argument) const {
    bool ok = false;
    const double seconds = RunProcessSeconds({file, argument}, ok, &environment);
    if (!ok) std::abort();
    return seconds;
  }
};

void PassWithNothingDueBesideTrue(benchmark::State& state) {
  const PassFolder folder;
  double pass = 0, truth = 0;
  for (auto _ : state) {
    pass += folder.Run(folder.program.string(), "/AUTO");
    truth += folder.Run("/bin/true", "/AUTO");
  }
  const double runs = double(state.iterations());
  state.counters["pass_ms"] = pass / runs * 1e3;
  state.counters["true_ms"] = truth / runs * 1e3;
  state.counters["ratio"] = pass / truth;
}
BENCHMARK(PassWithNothingDueBesideTrue)->Unit(benchmark::kMillisecond);

void CountdownOnTheRealClock(benchmark::State& state) {
  MachineConfig config = DefaultConfig();
  config.Console = ConsoleKind::Headless;
  config.Clock = ClockKind::Real;
  BootMachine(config);
  StartProgram("C:\\BENCH.EXE", {}, {}, ProgramLayout{});
  StartCrt();
  StartScreenLibrary();
  PlaceAppearanceRecords();
  SetSchedulerColors();
  CommandEntry entry{};
  entry.Command.Assign("BACKUP.BAT /F");
  entry.AbortAllowed = 1;
  double share = 0;
  for (auto _ : state) share = ProcessorShare([&] { ShowCountdown(entry, 7); });
  state.counters["cpu_percent"] = share * 100;
  ShutdownMachine();
}
BENCHMARK(CountdownOnTheRealClock)->Iterations(1)->Unit(benchmark::kSecond);

BENCH_FIGURES({.Name = "zyklos /AUTO, nothing due, PATH of ten (whole process)",
               .Value = {"PassWithNothingDueBesideTrue", "pass_ms", "ms"},
               .AgainstName = "/bin/true started the same way",
               .Against = {"PassWithNothingDueBesideTrue", "true_ms", "ms"},
               .Goal = {GoalKind::RatioBelow, 3}},
              {.Name = "Processor time of a countdown, real clock",
               .Value = {"CountdownOnTheRealClock", "cpu_percent", "%"},
               .Goal = {GoalKind::ValueBelow, 0.5}});

}  // namespace
