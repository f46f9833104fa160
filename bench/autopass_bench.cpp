// What the automatic pass costs as users run it: zyklos /AUTO as a whole
// process with drive C: the host root (no drive setting), the benchmark's
// own environment and PATH, and the program in a folder of its own, as
// make install puts it; each beside what a user would run instead. Then
// how that cost grows with the PATH, with a large PATH directory, with a
// large current directory and with a deep program directory among many
// siblings; and the processor time of a countdown on the real clock.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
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
#include "tests/support/tablefile.h"

using namespace dos;

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t TableEntries = 15;
constexpr const char* DueLine = "echo k";
constexpr const char* Shell = "/bin/sh";
// The PATH of the growth series starts as most do.
constexpr const char* SystemPath = "/usr/bin:/bin";

fs::path BenchFolder(std::string_view name) {
  const fs::path folder = ProcessTemporaryDirectory() / name;
  fs::create_directories(folder);
  return folder;
}

// Empty files by the count, named by a pattern with one number in it.
void MakeFiles(const fs::path& directory, size_t count, const char* pattern) {
  fs::create_directories(directory);
  for (size_t i = 0; i < count; ++i) {
    char name[128];
    std::snprintf(name, sizeof name, pattern, unsigned(i));
    const int fd = open((directory / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    close(fd);
  }
}

// The benchmark's environment without machine settings, with no terminal
// for the console, and PATH replaced when one is given.
std::vector<std::string> UserEnvironment(const std::string& path = {}) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("DOS_") || (!path.empty() && text.starts_with("PATH="))) continue;
    environment.emplace_back(text);
  }
  environment.push_back("DOS_CONSOLE=headless");
  if (!path.empty()) environment.push_back("PATH=" + path);
  return environment;
}

// The table: the first entries due (never run, every day, no countdown),
// the rest empty.
std::string TableWithDue(size_t due) {
  std::vector<Entry> entries(due, Entry{.command = DueLine, .interval = 1, .abort = 0});
  return TableFile(entries);
}

// zyklos and its command processor in a folder of their own, with a table.
struct ProgramFolder {
  fs::path Directory;
  std::string Table;

  ProgramFolder(fs::path directory, size_t due) : Directory(std::move(directory)) {
    fs::create_directories(Directory);
    for (const char* name : {"zyklos", "COMMAND.COM"})
      fs::copy_file(fs::path(PROGRAM_DIR) / name, Directory / name,
                    fs::copy_options::overwrite_existing);
    Table = TableWithDue(due);
    WriteTable();
  }

  std::string Program() const { return (Directory / "zyklos").string(); }
  // A pass records its runs; the next one starts from the same table.
  void WriteTable() const { std::ofstream(Directory / "ZYKLOS.DAT", std::ios::binary) << Table; }
};

// One whole pass; the table written anew before it, outside the time.
double Pass(const ProgramFolder& folder, const std::vector<std::string>& environment,
            const std::string& directory = {}) {
  folder.WriteTable();
  bool ok = false;
  const double seconds = RunProcessSeconds({folder.Program(), "/AUTO"}, ok,
                                           {.Environment = &environment, .Directory = directory});
  if (!ok) std::abort();
  return seconds;
}

// A set-up that does not do what it claims must not be timed: the pass ran
// every due command (the table counts each run once) and each printed its k.
bool RanEveryDueCommand(const ProgramFolder& folder, const std::vector<std::string>& environment,
                        size_t due, const std::string& directory = {}) {
  folder.WriteTable();
  const std::string output = (folder.Directory / "output.txt").string();
  bool ok = false;
  RunProcessSeconds({folder.Program(), "/AUTO"}, ok,
                    {.Environment = &environment, .Directory = directory, .Output = output});
  std::ifstream stored(folder.Directory / "ZYKLOS.DAT", std::ios::binary);
  const std::string table((std::istreambuf_iterator<char>(stored)), {});
  // The pass's own lines about its commands come between theirs.
  std::ifstream printed(output);
  size_t lines = 0;
  for (std::string line; std::getline(printed, line);) lines += line == "k";
  bool counted = ok && table.size() == TableBytes;
  for (size_t k = 1; counted && k <= due; ++k)
    counted = WordAt(StoredEntry(table, k), offsetof(CommandEntry, RunCount)) == 1;
  return counted && lines == due;
}

double Seconds(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               const std::string& directory = {}) {
  bool ok = false;
  const double seconds =
      RunProcessSeconds(argv, ok, {.Environment = &environment, .Directory = directory});
  if (!ok) std::abort();
  return seconds;
}

size_t PathEntries(const std::string& path) {
  return path.empty() ? 0 : size_t(std::count(path.begin(), path.end(), ':')) + 1;
}

// anacron, which a user would run the same jobs with, from a table of its
// own: 15 jobs of the same line, each every day.
class AnacronJobs {
 public:
  // With done, each job ran today already, so that nothing is due.
  AnacronJobs(std::string_view name, bool done) {
    const fs::path folder = BenchFolder(name);
    table_ = folder / "anacrontab";
    spool_ = folder / "spool";
    fs::create_directories(spool_);
    std::ofstream table(table_);
    table << "SHELL=/bin/sh\nMAILTO=\n";
    for (size_t k = 1; k <= TableEntries; ++k) {
      table << "1 0 " << JobName(k) << ' ' << DueLine << '\n';
      if (done) std::ofstream(spool_ / JobName(k)) << Today() << '\n';
    }
  }

  // Debian keeps it in /usr/sbin, which a user's PATH may leave out; empty
  // when it is not installed.
  static std::string Program() {
    if (access("/usr/sbin/anacron", X_OK) == 0) return "/usr/sbin/anacron";
    return std::system("command -v anacron >/dev/null 2>&1") == 0 ? "anacron" : "";
  }

  // In the foreground, at once, one job after the other; forced, every job
  // runs whatever its time stamp says.
  std::vector<std::string> Command(const std::string& program, bool forced) const {
    std::vector<std::string> argv = {program, "-d", "-q", "-n", "-s"};
    if (forced) argv.push_back("-f");
    argv.insert(argv.end(), {"-t", table_.string(), "-S", spool_.string()});
    return argv;
  }

  // A set-up where anacron runs nothing must not be timed as running the
  // jobs: a forced run stamps each job with today as it starts it.
  bool RunsEveryJob(const std::string& program, const std::vector<std::string>& environment) const {
    for (size_t k = 1; k <= TableEntries; ++k) fs::remove(spool_ / JobName(k));
    bool ok = false;
    RunProcessSeconds(Command(program, true), ok, {.Environment = &environment});
    for (size_t k = 1; ok && k <= TableEntries; ++k) {
      std::ifstream stamp(spool_ / JobName(k));
      std::string day;
      ok = std::getline(stamp, day) && day == Today();
    }
    return ok;
  }

 private:
  static std::string JobName(size_t k) { return "job" + std::to_string(k); }
  static std::string Today() {
    const std::time_t now = std::time(nullptr);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d", std::localtime(&now));
    return day;
  }

  fs::path table_, spool_;
};

void NothingDueBesideTrueAndAnacron(benchmark::State& state) {
  const ProgramFolder folder(BenchFolder("nothing-due"), 0);
  const std::vector<std::string> environment = UserEnvironment();
  const AnacronJobs jobs("anacron-done", true);
  const std::string anacron = AnacronJobs::Program();
  Samples pass, truth, scheduled;
  for (auto _ : state) {
    pass.Add(Pass(folder, environment));
    truth.Add(Seconds({"/bin/true"}, environment));
    if (!anacron.empty()) scheduled.Add(Seconds(jobs.Command(anacron, false), environment));
  }
  state.counters["pass_ms"] = pass.MedianMs();
  state.counters["true_ms"] = truth.MedianMs();
  // Without anacron its row reads "not measured".
  if (!anacron.empty()) state.counters["anacron_ms"] = scheduled.MedianMs();
  const char* path = std::getenv("PATH");
  state.counters["path_entries"] = double(PathEntries(path ? path : ""));
}
BENCHMARK(NothingDueBesideTrueAndAnacron)->Iterations(200)->Unit(benchmark::kMillisecond);

// The same lines run as a user would run them without zyklos: a shell
// script starting each as a process of its own, and anacron from a table.
void FifteenDueBesideOthers(benchmark::State& state) {
  const ProgramFolder folder(BenchFolder("fifteen-due"), TableEntries);
  const std::vector<std::string> environment = UserEnvironment();
  const fs::path script = BenchFolder("script") / "lines.sh";
  {
    std::ofstream lines(script);
    for (size_t k = 1; k <= TableEntries; ++k) lines << Shell << " -c '" << DueLine << "'\n";
  }
  const AnacronJobs jobs("anacron-due", false);
  if (!RanEveryDueCommand(folder, environment, TableEntries)) {
    state.SkipWithError("the pass did not run every command");
    return;
  }
  const std::string anacron = AnacronJobs::Program();
  if (!anacron.empty() && !jobs.RunsEveryJob(anacron, environment)) {
    state.SkipWithError("anacron did not run every job");
    return;
  }
  Samples pass, scripted, scheduled;
  for (auto _ : state) {
    pass.Add(Pass(folder, environment));
    scripted.Add(Seconds({Shell, script.string()}, environment));
    if (!anacron.empty()) scheduled.Add(Seconds(jobs.Command(anacron, true), environment));
  }
  state.counters["pass_ms"] = pass.MedianMs();
  state.counters["script_ms"] = scripted.MedianMs();
  // Without anacron its row reads "not measured".
  if (!anacron.empty()) state.counters["anacron_ms"] = scheduled.MedianMs();
}
BENCHMARK(FifteenDueBesideOthers)->Iterations(20)->Unit(benchmark::kMillisecond);

// A PATH of n entries: the system's two, then tools/NNNN/bin, each tool a
// directory of its own as under /opt; the tools of each length apart, so
// that a short PATH does not pay for the listing of a long one.
// With holders, the directories that hold the PATH's directories made here.
std::string PathOf(size_t entries, std::vector<std::string>* holders = nullptr) {
  const fs::path tools = BenchFolder("path" + std::to_string(entries));
  std::string path = SystemPath;
  for (size_t i = PathEntries(SystemPath); i < entries; ++i) {
    const fs::path tool = tools / ("tool" + std::to_string(1000 + i));
    fs::create_directories(tool / "bin");
    path += ":" + (tool / "bin").string();
    if (holders) holders->push_back(tool.string());
  }
  return path;
}

void NothingDueAlongPathsOf10To1000(benchmark::State& state) {
  const ProgramFolder folder(BenchFolder("path-growth"), 0);
  // The DOS name of each of those directories needs the listing of the
  // one that holds it: one process listing them all is the floor.
  std::vector<std::string> listing = {"ls", "-f"};
  const std::vector<std::string> ten = UserEnvironment(PathOf(10)),
                                 hundred = UserEnvironment(PathOf(100)),
                                 thousand = UserEnvironment(PathOf(1000, &listing));
  Samples s10, s100, s1000, listed;
  for (auto _ : state) {
    s10.Add(Pass(folder, ten));
    s100.Add(Pass(folder, hundred));
    s1000.Add(Pass(folder, thousand));
    listed.Add(Seconds(listing, ten));
  }
  state.counters["path10_ms"] = s10.MedianMs();
  state.counters["path100_ms"] = s100.MedianMs();
  state.counters["path1000_ms"] = s1000.MedianMs();
  state.counters["listing_ms"] = listed.MedianMs();
}
BENCHMARK(NothingDueAlongPathsOf10To1000)->Iterations(60)->Unit(benchmark::kMillisecond);

constexpr size_t FewEntries = 100, ManyEntries = 50'000;

// Where and how one pass of one due command starts.
struct PassSetUp {
  std::vector<std::string> Environment;
  std::string Directory;
};

// The pass of one due command with a directory of 100 entries and with one
// of 50,000, and the one listing of the large one that a search that
// misses needs.
void OneDueBesideFewAndMany(benchmark::State& state, const ProgramFolder& folder,
                            const PassSetUp& few, const PassSetUp& many, const fs::path& large) {
  if (!RanEveryDueCommand(folder, many.Environment, 1, many.Directory)) {
    state.SkipWithError("the pass did not run its command");
    return;
  }
  Samples fewPass, manyPass, listing;
  for (auto _ : state) {
    fewPass.Add(Pass(folder, few.Environment, few.Directory));
    manyPass.Add(Pass(folder, many.Environment, many.Directory));
    listing.Add(Seconds({"ls", "-f", large.string()}, few.Environment));
  }
  state.counters["few_ms"] = fewPass.MedianMs();
  state.counters["many_ms"] = manyPass.MedianMs();
  state.counters["listing_ms"] = listing.MedianMs();
}

// The benchmark's own PATH with one more directory at its end, where a
// user's own tools go.
std::string RealPathAnd(const fs::path& directory) {
  const char* path = std::getenv("PATH");
  return (path && *path ? std::string(path) + ":" : std::string()) + directory.string();
}

// The program searched for along the real PATH and a directory of 100 and
// of 50,000 files.
void OneDueBesideAPathDirectoryOf50000(benchmark::State& state) {
  const fs::path few = BenchFolder("big-path-dirs") / "few", many = few.parent_path() / "many";
  MakeFiles(few, FewEntries, "c%05u");
  MakeFiles(many, ManyEntries, "c%05u");
  OneDueBesideFewAndMany(state, ProgramFolder(BenchFolder("big-path"), 1),
                         {UserEnvironment(RealPathAnd(few)), {}},
                         {UserEnvironment(RealPathAnd(many)), {}}, many);
}
BENCHMARK(OneDueBesideAPathDirectoryOf50000)->Iterations(15)->Unit(benchmark::kMillisecond);

// A current directory of 100 and of 50,000 long names, where the program
// is looked for first.
void OneDueInACurrentDirectoryOf50000(benchmark::State& state) {
  const fs::path few = BenchFolder("big-current-dirs") / "few", many = few.parent_path() / "many";
  constexpr const char* LongName = "a file with a long name, number %05u.text";
  MakeFiles(few, FewEntries, LongName);
  MakeFiles(many, ManyEntries, LongName);
  OneDueBesideFewAndMany(state, ProgramFolder(BenchFolder("big-current"), 1),
                         {UserEnvironment(), few.string()}, {UserEnvironment(), many.string()},
                         many);
}
BENCHMARK(OneDueInACurrentDirectoryOf50000)->Iterations(15)->Unit(benchmark::kMillisecond);

// zyklos four levels deep, the levels long names among 1,000 long-named
// siblings each, beside the same depth alone.
void NothingDueFromADeepProgramDirectory(benchmark::State& state) {
  constexpr int Levels = 4;
  constexpr size_t Siblings = 1000;
  fs::path crowded = BenchFolder("deep-crowded"), alone = BenchFolder("deep-alone");
  // The DOS name of each level needs the listing of the one above it: one
  // process listing those is the floor.
  std::vector<std::string> listing = {"ls", "-f"};
  for (int level = 1; level <= Levels; ++level) {
    const std::string name = "program level " + std::to_string(level);
    for (size_t i = 0; i < Siblings; ++i)
      fs::create_directories(crowded / ("a sibling directory, number " + std::to_string(i)));
    listing.push_back(crowded.string());
    crowded /= name;
    alone /= name;
  }
  const ProgramFolder crowdedFolder(crowded, 0), aloneFolder(alone, 0);
  const std::vector<std::string> environment = UserEnvironment();
  Samples crowdedPass, alonePass, listed;
  for (auto _ : state) {
    alonePass.Add(Pass(aloneFolder, environment));
    crowdedPass.Add(Pass(crowdedFolder, environment));
    listed.Add(Seconds(listing, environment));
  }
  state.counters["alone_ms"] = alonePass.MedianMs();
  state.counters["crowded_ms"] = crowdedPass.MedianMs();
  state.counters["listing_ms"] = listed.MedianMs();
}
BENCHMARK(NothingDueFromADeepProgramDirectory)->Iterations(60)->Unit(benchmark::kMillisecond);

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

BENCH_FIGURES(
    {.Name = "zyklos /AUTO, nothing due, C: the host root, the real PATH (whole process)",
     .Value = {"NothingDueBesideTrueAndAnacron", "pass_ms", "ms"},
     .AgainstName = "/bin/true started the same way",
     .Against = {"NothingDueBesideTrueAndAnacron", "true_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 2}},
    {.Name = "zyklos /AUTO, nothing due, C: the host root, the real PATH (whole process)",
     .Value = {"NothingDueBesideTrueAndAnacron", "pass_ms", "ms"},
     .AgainstName = "anacron -d -n -s, each of its 15 jobs run today (nothing due)",
     .Against = {"NothingDueBesideTrueAndAnacron", "anacron_ms", "ms"}},
    {.Name = "Entries of that PATH",
     .Value = {"NothingDueBesideTrueAndAnacron", "path_entries", "directories"}},
    {.Name = "zyklos /AUTO, 15 due commands `echo k` (whole process)",
     .Value = {"FifteenDueBesideOthers", "pass_ms", "ms"},
     .AgainstName = "a shell script running each line as /bin/sh -c LINE",
     .Against = {"FifteenDueBesideOthers", "script_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 2}},
    {.Name = "zyklos /AUTO, 15 due commands `echo k` (whole process)",
     .Value = {"FifteenDueBesideOthers", "pass_ms", "ms"},
     .AgainstName = "anacron -d -f -n -s running them from its own table (installed by make bench)",
     .Against = {"FifteenDueBesideOthers", "anacron_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 2}},
    {.Name = "zyklos /AUTO, nothing due, PATH of 100 directories",
     .Value = {"NothingDueAlongPathsOf10To1000", "path100_ms", "ms"},
     .AgainstName = "the same with a PATH of 10",
     .Against = {"NothingDueAlongPathsOf10To1000", "path10_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 10}},
    {.Name = "zyklos /AUTO, nothing due, PATH of 1,000 directories",
     .Value = {"NothingDueAlongPathsOf10To1000", "path1000_ms", "ms"},
     .AgainstName = "the same with a PATH of 10",
     .Against = {"NothingDueAlongPathsOf10To1000", "path10_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 3}},
    {.Name = "ls -f of the 998 directories that hold those (the listings their DOS names need)",
     .Value = {"NothingDueAlongPathsOf10To1000", "listing_ms", "ms"}},
    {.Name = "zyklos /AUTO, one due command, a PATH directory of 50,000 files",
     .Value = {"OneDueBesideAPathDirectoryOf50000", "many_ms", "ms"},
     .AgainstName = "the same with 100 files",
     .Against = {"OneDueBesideAPathDirectoryOf50000", "few_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 3}},
    {.Name = "ls -f of those 50,000 files (the one listing a search that misses needs)",
     .Value = {"OneDueBesideAPathDirectoryOf50000", "listing_ms", "ms"}},
    {.Name = "zyklos /AUTO, one due command, a current directory of 50,000 long names",
     .Value = {"OneDueInACurrentDirectoryOf50000", "many_ms", "ms"},
     .AgainstName = "the same with 100 long names",
     .Against = {"OneDueInACurrentDirectoryOf50000", "few_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 3}},
    {.Name = "ls -f of those 50,000 long names (the one listing a search that misses needs)",
     .Value = {"OneDueInACurrentDirectoryOf50000", "listing_ms", "ms"}},
    {.Name = "zyklos /AUTO, nothing due, 4 levels deep among 1,000 long-named siblings at each",
     .Value = {"NothingDueFromADeepProgramDirectory", "crowded_ms", "ms"},
     .AgainstName = "the same depth without siblings",
     .Against = {"NothingDueFromADeepProgramDirectory", "alone_ms", "ms"},
     .Goal = {GoalKind::RatioBelow, 3}},
    {.Name = "ls -f of the 4 levels that hold those (the listings their DOS names need)",
     .Value = {"NothingDueFromADeepProgramDirectory", "listing_ms", "ms"}},
    {.Name = "Processor time of a countdown, real clock",
     .Value = {"CountdownOnTheRealClock", "cpu_percent", "%"},
     .Goal = {GoalKind::ValueBelow, 0.5}});

}  // namespace
