// zyklos as a real process on a temporary drive C:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t TableBytes = 1283;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

struct Outcome {
  int exitCode = -1;
  std::string output;  // standard output and error
};

class ZyklosProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive.Path() / "PROG");
    fs::create_directories(drive.Path() / "WORK");
    program = drive.Path() / "PROG" / "zyklos";
    fs::copy_file(fs::path(PROGRAM_DIR) / "zyklos", program);
    fs::permissions(program, fs::perms::owner_all);
  }

  fs::path DataFile() const { return drive.Path() / "PROG" / "ZYKLOS.DAT"; }

  // Runs the program by its host path, or by name along the host PATH.
  Outcome Run(std::vector<std::string> arguments, bool alongPath = false) const {
    const fs::path outputFile = scratch.Path() / "output.txt";
    std::vector<std::string> environment = {
        "DOS_DRIVE_C=" + drive.Path().string() + driveOptions,
        "DOS_CONSOLE=headless",
        "DOS_DATE=1995-06-15",
        "DOS_CWD=C:\\WORK",
        "PATH=" + (alongPath ? (drive.Path() / "PROG").string() + ":" : std::string()) +
            "/usr/bin:/bin",
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name))
        environment.push_back(std::string(name) + "=" + value);

    std::vector<std::string> argv = {alongPath ? "zyklos" : program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args, env;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
      const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      if (chdir("/") != 0) _exit(126);
      if (alongPath) setenv("PATH", environment[4].c_str() + 5, 1);
      execvpe(args[0], args.data(), env.data());
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome outcome;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.output = ReadFile(outputFile);
    fs::remove(outputFile);
    return outcome;
  }

  TempDir drive;
  TempDir scratch;  // off the drive, so the output counts against no quota
  fs::path program;
  std::string driveOptions;
};

std::string DefaultTable() {
  std::string entry(85, '\0');
  entry.replace(1, 70, std::string(70, ' '));
  entry[71] = char(1980 & 0xFF);
  entry[72] = char(1980 >> 8);
  entry[73] = 1;
  entry[75] = 1;
  entry[84] = 1;
  std::string table;
  for (int k = 0; k < 15; ++k) table += entry;
  const char today[8] = {char(1995 & 0xFF), char(1995 >> 8), 6, 0, 15, 0, 4, 0};  // a Thursday
  return table + std::string(today, 8);
}

// Fifteen entries of the 960-byte layout, each with a command.
std::string Layout960File() {
  std::string file(960, '\0');
  for (size_t k = 0; k < 15; ++k) {
    const std::string command = "CMD" + std::to_string(k + 1);
    file[k * 64] = char(command.size());
    file.replace(k * 64 + 1, command.size(), command);
  }
  return file;
}

TEST_F(ZyklosProcess, WithoutAFileWritesTheDefaultsInBothModes) {
  for (const char* argument : {"/AUTO", "X"}) {
    fs::remove(DataFile());
    const Outcome outcome = Run({argument});
    EXPECT_EQ(outcome.exitCode, 0) << argument << ": " << outcome.output;
    EXPECT_EQ(ReadFile(DataFile()), DefaultTable()) << argument;
    EXPECT_FALSE(fs::exists(drive.Path() / "WORK" / "ZYKLOS.DAT"));
  }
}

TEST_F(ZyklosProcess, ReadOnlyFileStaysUntouched) {
  const std::string original = std::string(TableBytes, 'R');
  WriteFile(DataFile(), original);
  chmod(DataFile().c_str(), 0444);
  const Outcome outcome = Run({"/AUTO"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadFile(DataFile()), original);
  EXPECT_EQ(fs::status(DataFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.Path() / "PROG"), fs::directory_iterator()),
            2);
}

TEST_F(ZyklosProcess, StartedAlongPathUsesTheProgramsDirectory) {
  const Outcome outcome = Run({"/AUTO"}, true);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadFile(DataFile()).size(), TableBytes);
  EXPECT_FALSE(fs::exists(drive.Path() / "WORK" / "ZYKLOS.DAT"));
}

TEST_F(ZyklosProcess, OlderFileIsConverted) {
  WriteFile(DataFile(), Layout960File());
  const Outcome outcome = Run({});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  const std::string table = ReadFile(DataFile());
  ASSERT_EQ(table.size(), TableBytes);
  EXPECT_EQ(table.substr(14 * 85, 6), std::string("\x05"
                                                  "CMD15",
                                                  6));
}

TEST_F(ZyklosProcess, FullDiskDuringTheSaveStopsWithError101AndKeepsTheFile) {
  const std::string original = Layout960File();
  WriteFile(DataFile(), original);
  // Room for less than the converted table beside the old file.
  driveOptions = ",quota=" + std::to_string(fs::file_size(program) + original.size() + 500);
  const Outcome outcome = Run({"/AUTO"});
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_NE(outcome.output.find("Runtime error 101"), std::string::npos) << outcome.output;
  EXPECT_EQ(ReadFile(DataFile()), original);
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.Path() / "PROG"), fs::directory_iterator()),
            2);
}

}  // namespace
