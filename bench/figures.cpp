/*
 * Runs the benchmarks and turns their results into Markdown rows that set a measured value beside
 * its comparison and its goal. Declarations append figures to one shared table; the reporter fills
 * the same table's results while the benchmarks run, and main builds the rows only after that,
 * since a row built earlier would read "not measured". Figures find their results by benchmark
 * function name and counter name. Rows go to standard output and, when BENCH_FIGURES names a file,
 * to the end of that file. A missed goal shows in its row but does not change the exit status.
 */
#include "bench/figures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// What one benchmark reported: its real time per iteration in seconds and
// its counters, or that it failed.
struct Result {
  double Seconds = 0;
  std::map<std::string, double, std::less<>> Counters;
  bool Failed = false;
};

struct FigureTable {
  std::vector<Figure> Figures;
  std::map<std::string, Result, std::less<>> Results;
};
// Filled by the declarations of other files' static initialisers, so made
// on first use.
FigureTable& Table() {
  static FigureTable table;
  return table;
}

// The console's output as usual; the results kept for the figures.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Repetitions also report aggregates such as the mean under the same function name, which
      // would overwrite the measured run.
      if (run.run_type != Run::RT_Iteration) continue;
      // The function name leaves out suffixes such as the iteration count, so figures need not
      // know them. Runs that share a function share one entry, and the last one wins.
      Result& result = Table().Results[run.run_name.function_name];
      result.Failed = run.error_occurred;
      // The adjusted time is in the run's own unit: 2.5 in milliseconds, divided by 1000, is
      // stored as 0.0025.
      result.Seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [name, counter] : run.counters) result.Counters[name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Ratios and goals use the unrounded Value; Text is only for display.
struct Reading {
  double Value;
  std::string Text;
};

std::string Number(double value) {
  char text[32];
  // Whole numbers stay whole, where three significant digits would turn 1234 into 1.23e+03.
  if (value == std::floor(value) && std::fabs(value) < 1e9)
    std::snprintf(text, sizeof text, "%.0f", value);
  else
    std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

std::string Duration(double seconds) {
  struct Scale {
    double Factor;
    const char* Unit;
  };
  constexpr Scale scales[] = {{1, "s"}, {1e3, "ms"}, {1e6, "µs"}, {1e9, "ns"}};
  // The first unit that brings the value to 1 or more wins, and nanoseconds take whatever is left,
  // zero included. Rounding to hundredths first lets 0.999999 s read "1000 ms".
  for (const Scale& scale : scales)
    if (seconds * scale.Factor >= 1 || scale.Factor == 1e9)
      return Number(std::round(seconds * scale.Factor * 100) / 100) + " " + scale.Unit;
  return {};
}

// Empty when the benchmark did not run, failed, or has no such counter.
std::optional<Reading> Read(const Measure& measure) {
  const auto result = Table().Results.find(measure.Benchmark);
  if (result == Table().Results.end() || result->second.Failed) return std::nullopt;
  if (measure.Name == RealTime)
    return Reading{result->second.Seconds, Duration(result->second.Seconds)};
  const auto counter = result->second.Counters.find(measure.Name);
  if (counter == result->second.Counters.end()) return std::nullopt;
  std::string text = Number(counter->second);
  if (!measure.Unit.empty()) text += " " + std::string(measure.Unit);
  return Reading{counter->second, text};
}

std::string GoalText(const Figure& figure) {
  const std::string bound = Number(figure.Goal.Bound);
  const std::string unit = figure.Value.Unit.empty() ? "" : " " + std::string(figure.Value.Unit);
  switch (figure.Goal.Kind) {
    case GoalKind::None: return "-";
    case GoalKind::RatioBelow: return "ratio < " + bound;
    case GoalKind::RatioAtMost: return "ratio <= " + bound;
    case GoalKind::ValueBelow: return "< " + bound + unit;
    case GoalKind::ValueAtMost: return "<= " + bound + unit;
  }
  return {};
}

bool Met(GoalKind kind, double bound, double value, std::optional<double> ratio) {
  switch (kind) {
    case GoalKind::None: return true;
    case GoalKind::RatioBelow: return ratio && *ratio < bound;
    case GoalKind::RatioAtMost: return ratio && *ratio <= bound;
    case GoalKind::ValueBelow: return value < bound;
    case GoalKind::ValueAtMost: return value <= bound;
  }
  return false;
}

// One Markdown row: figure, value, what it is measured against, ratio,
// goal, met.
std::string Row(const Figure& figure) {
  const std::optional<Reading> value = Read(figure.Value);
  const bool compared = !figure.Against.Benchmark.empty();
  const std::optional<Reading> against = compared ? Read(figure.Against) : std::nullopt;
  std::string row = "| " + std::string(figure.Name) + " | ";
  row += value ? value->Text : "not measured";
  row += " | ";
  if (compared)
    row += std::string(figure.AgainstName) + ": " + (against ? against->Text : "not measured");
  else
    row += "-";
  std::optional<double> ratio;
  // A comparison of zero gives no ratio: the column shows "-", and a ratio goal counts as missed
  // while a value goal is still judged.
  if (value && against && against->Value != 0) ratio = value->Value / against->Value;
  row += " | " + (ratio ? Number(*ratio) : std::string("-"));
  row += " | " + GoalText(figure) + " | ";
  if (!value || (compared && !against))
    row += "not measured";
  else if (figure.Goal.Kind == GoalKind::None)
    row += "-";
  else
    row += Met(figure.Goal.Kind, figure.Goal.Bound, value->Value, ratio) ? "yes" : "NO";
  return row + " |";
}

}  // namespace

bool DeclareFigures(std::initializer_list<Figure> figures) {
  Table().Figures.insert(Table().Figures.end(), figures.begin(), figures.end());
  return true;
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const char* tableFile = std::getenv("BENCH_FIGURES");
  // Appending keeps the rows of earlier runs. If the file cannot be opened, the rows are still
  // printed, but the exit status is 1.
  std::FILE* table = tableFile ? std::fopen(tableFile, "a") : nullptr;
  if (tableFile && !table) std::perror(tableFile);
  std::printf("\n");
  bool failed = false;
  for (const Figure& figure : Table().Figures) {
    const std::string row = Row(figure);
    std::printf("%s\n", row.c_str());
    if (table) std::fprintf(table, "%s\n", row.c_str());
  }
  // A benchmark that was filtered out has no result here, so only one that ran and reported an
  // error fails the program.
  for (const auto& [name, result] : Table().Results) failed = failed || result.Failed;
  if (table) std::fclose(table);
  return failed || (tableFile && !table) ? 1 : 0;
}
