// What several benchmarks share: wall and processor time, and a drive of
// their own.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "tests/support/test_config.h"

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

// A host directory for drive C: with an empty TMP, made once and removed
// when the benchmark ends.
inline const std::filesystem::path& BenchDrive() {
  static const std::filesystem::path& drive = []() -> const std::filesystem::path& {
    const std::filesystem::path& made = ProcessTemporaryDirectory();
    std::filesystem::create_directories(made / "TMP");
    return made;
  }();
  return drive;
}
