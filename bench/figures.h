// The figures of a benchmark program: each names the benchmark and measure
// it is read from, the comparison it is measured against in the same run,
// and its goal. The program's main (bench/figures.cpp) runs the benchmarks,
// then prints a row per figure and, when BENCH_FIGURES names a file,
// appends the rows there for make bench's one table. See bench/README.md.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

// A measure is the real time per iteration, or a counter of the benchmark.
inline constexpr std::string_view RealTime = "time";

enum class GoalKind : uint8_t {
  None,        // a figure shown for what it is
  RatioBelow,  // value / comparison < bound
  RatioAtMost,
  ValueBelow,  // value < bound, in the figure's unit
  ValueAtMost,
};

struct Goal {
  GoalKind Kind = GoalKind::None;
  double Bound = 0;
};

struct Measure {
  std::string_view Benchmark;  // the function's name, as registered
  std::string_view Name = RealTime;
  std::string_view Unit = {};  // of a counter; times carry their own
};

struct Figure {
  std::string_view Name;  // the row's text
  Measure Value;
  std::string_view AgainstName = {};  // the comparison's text; empty: none
  Measure Against = {};
  ::Goal Goal = {};
};

// Declares the program's figures, in the order of their rows; for a
// namespace-scope initialiser (BENCH_FIGURES).
bool DeclareFigures(std::initializer_list<Figure> figures);

#define BENCH_FIGURES(...) \
  [[maybe_unused]] const bool BenchFiguresDeclared = DeclareFigures({__VA_ARGS__})
