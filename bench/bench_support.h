// What several benchmarks share: wall and processor time, and the
// machine as a user's zyklos boots it.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/entry.h"
#include "dos/kernel/dispatch/hostenvironment.h"
#include "dos/kernel/fs/paths.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "tests/support/test_config.h"

extern char** environ;

// Wall seconds since a point on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times of whole processes, one a run: their median holds on a machine
// that other work makes noisy, where a mean follows its worst runs.
class Samples {
 public:
  void Add(double seconds) { seconds_.push_back(seconds); }
  double MedianMs() {
    if (seconds_.empty()) return 0;
    const auto middle = seconds_.begin() + ptrdiff_t(seconds_.size() / 2);
    std::nth_element(seconds_.begin(), middle, seconds_.end());
    return *middle * 1e3;
  }

 private:
  std::vector<double> seconds_;
};

// User and system seconds the process used so far.
inline double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The share of its wall time that the work spent on the processor.
template <class Work>
double ProcessorShare(Work work) {
  const double cpuBefore = ProcessorSeconds();
  const auto wallBefore = std::chrono::steady_clock::now();
  work();
  const double wall = SecondsSince(wallBefore);
  return (ProcessorSeconds() - cpuBefore) / wall;
}

// The machine as a user's program boots it: drive C: the host root, the
// current directory the benchmark's, no terminal, the real clock and the
// memory given; the program (a host file) started by its DOS path with the
// DOS form of the benchmark's environment, which its host children get
// back as it is.
inline void BootAsUsersRunIt(const std::filesystem::path& program, uint32_t emsKb, uint32_t xmsKb,
                             const dos::ProgramLayout& layout) {
  dos::MachineConfig config = dos::DefaultConfig();
  config.Console = dos::ConsoleKind::Headless;
  config.Clock = dos::ClockKind::Real;
  config.EmsKb = emsKb;
  config.XmsKb = xmsKb;
  std::string dosPath;
  if (!dos::BootMachine(config) || !dos::HostToDosPath(program.string(), dosPath)) std::abort();
  const std::vector<std::string> environment = dos::DosEnvironmentFrom(environ, dosPath);
  dos::KeepHostEnvironment(environ, environment);
  if (!dos::StartProgram(dosPath, {}, environment, layout)) std::abort();
}
