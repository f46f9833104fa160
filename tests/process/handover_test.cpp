// What zyklos /AUTO hands on to its commands, as real processes: the
// command line to the shell, redirections to host paths, the environment
// to the child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process/zyklos_fixture.h"
#include "tests/support/probe.h"

using namespace dos;

namespace {

// Today is 1995-06-15; every entry is due and runs without a countdown.
// COMSPEC names the command processor beside the program; PROBE.EXE there
// reports what it was given (tests/child/probe.cpp).
class HandOver : public ZyklosProcess {
 protected:
  void SetUp() override {
    ZyklosProcess::SetUp();
    AddCommandProcessor();
    fs::copy_file(CHILDPROBE_PATH, drive.Path() / "PROG" / "PROBE.EXE");
  }

  static Entry Due(const std::string& command) {
    return {.command = command, .year = 1995, .month = 6, .day = 1, .interval = 1, .abort = 0};
  }

  Outcome Pass(const std::vector<std::string>& commands, RunOptions options = {}) const {
    std::vector<Entry> entries;
    for (const std::string& command : commands) entries.push_back(Due(command));
    WriteWholeFile(DataFile(), TableFile(entries));
    return Run({"/AUTO"}, options);
  }

  fs::path Report() const { return scratch.Path() / "report.txt"; }
};

// Each command prints its line into \OUT on the drive (the pass has its
// own lines on standard error); the table holds them as a user types them.
TEST_F(HandOver, TheShellGetsEachCommandLineExactlyAsWritten) {
  for (const char* name : {"a.txt", "b.txt"}) WriteWholeFile(drive.Path() / "WORK" / name, "");
  const struct {
    const char* command;
    const char* printed;
  } cases[] = {
      {"echo \"*\"", "*"},                // a glob in quotes stays a star
      {"echo *", "a.txt b.txt"},          // the shell's own glob
      {"echo \"don't\"", "don't"},        // a single quote inside double
      {"printf '%s\\n' x\\\"y", "x\"y"},  // an escaped double quote
      {"printf '%s|' 'C:\\DOS\\' \"a\\\\b\"; echo", "C:\\DOS\\|a\\b|"},  // backslashes
      {"echo $GREETING '$GREETING' \"$GREETING\"", "hallo $GREETING hallo"},
      {"echo one; echo two", "one\ntwo"},
      {"true && echo and && false || echo or", "and\nor"},
      {"printf '[%s]' 'a   b'  \"c \t d\"; echo", "[a   b][c \t d]"},  // blanks and a TAB
  };
  std::vector<std::string> commands;
  std::string expected;
  for (const auto& c : cases) {
    commands.push_back(std::string(c.command) + " >>\\OUT");
    expected += std::string(c.printed) + "\n";
  }
  const Outcome outcome = Pass(commands, {.settings = {"GREETING=hallo"}});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(drive.Path() / "OUT"), expected);
}

// A host path runs to the next blank, '<' or '>', keeps its spelling and
// needs no DOS name; one outside every drive is a failed launch.
TEST_F(HandOver, RedirectionsNameHostPathsAsWritten) {
  const fs::path logs = drive.Path() / "Protokolle";
  fs::create_directories(logs);
  WriteWholeFile(logs / "Eingabe-Daten.txt", "von der Platte\n");
  const std::string log = (logs / "Nächtliches-Backup.Log").string();
  const fs::path outside = scratch.Path() / "x.log";
  const Outcome outcome =
      Pass({"echo eins >>" + log, "echo zwei >> " + log + " ",
            "read x; echo \"$x\" >>\\OUT <" + (logs / "Eingabe-Daten.txt").string(),
            "echo drei >" + outside.string()});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(drive.Path() / "OUT"), "von der Platte\n");
  EXPECT_EQ(ReadWholeFile(log), "eins\nzwei\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 2)
      << "no file under a DOS name beside it";
  EXPECT_FALSE(fs::exists(outside));
  const std::string table = ReadWholeFile(DataFile());
  EXPECT_EQ(WordAt(StoredEntry(table, 4), offsetof(CommandEntry, RunCount)), 1)
      << "the failed launch counts as run";
}

struct EnvironmentCase {
  const char* name;
  size_t pathLength;  // 0: the home directory of another user
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class ChildEnvironment : public HandOver, public ::testing::WithParamInterface<EnvironmentCase> {
 protected:
  // A PATH of directories outside the drive C:, for the drive D: that
  // holds the host root; in DOS form each is two characters longer.
  static std::string PathOfLength(size_t length) {
    std::string path = "/usr/bin:/bin";
    for (int n = 0; path.size() < length; ++n) path = "/opt/t" + std::to_string(n) + "/bin:" + path;
    return path;
  }

  // A home directory that can be entered but not listed, holding the tools
  // on PATH; the run is another user's, who may use the rest.
  std::string HomeWithToolsForAnotherUser() const {
    const fs::path home = drive.Path() / "home", tools = home / ".tools" / "bin";
    fs::create_directories(tools);
    chmod(home.c_str(), 0711);
    for (const fs::path& folder : {drive.Path(), drive.Path() / "PROG", drive.Path() / "WORK",
                                   scratch.Path(), home / ".tools", tools})
      chmod(folder.c_str(), 0777);
    for (const char* file : {"zyklos", "PROBE.EXE"})
      chmod((drive.Path() / "PROG" / file).c_str(), 0755);
    chmod(DataFile().c_str(), 0666);
    return tools.string() + ":/usr/bin:/bin";
  }
};

TEST_P(ChildEnvironment, ThePathReachesTheChildByteForByte) {
  const EnvironmentCase& c = GetParam();
  constexpr uid_t Nobody = 65534;
  if (c.pathLength == 0 && geteuid() != 0)
    GTEST_SKIP() << "needs root to run the pass as a user who cannot list the directory";
  WriteWholeFile(DataFile(), TableFile({Due("C:\\PROG\\PROBE.EXE")}));
  // The report's name comes behind PATH, so it goes with PATH where the
  // DOS side leaves the rest out.
  RunOptions options{.settings = {"PROBE_REPORT=" + Report().string()}};
  if (c.pathLength == 0) {
    options.path = HomeWithToolsForAnotherUser();
    options.user = Nobody;
  } else {
    options.path = PathOfLength(c.pathLength);
    options.settings.push_back("DOS_DRIVE_D=/");
  }
  const Outcome outcome = Run({"/AUTO"}, options);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  const std::vector<std::string> path = [&] {
    std::vector<std::string> found;
    for (const std::string& entry : ProbeReported(Report(), "env"))
      if (entry.starts_with("PATH=")) found.push_back(entry.substr(5));
    return found;
  }();
  ASSERT_EQ(path.size(), 1u) << "the child ran and had one PATH";
  EXPECT_EQ(path[0], *options.path);
}

const EnvironmentCase EnvironmentCases[] = {
    {"ThroughADirectoryThatCannotBeListed", 0},
    {"Of300Characters", 300},
    {"Of40KB", 40 * 1024},
};
INSTANTIATE_TEST_SUITE_P(Paths, ChildEnvironment, ::testing::ValuesIn(EnvironmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
