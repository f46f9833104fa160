// zyklos as a real process on a temporary drive C:, with its table and
// screens in the stored and dumped forms.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "scheduler/tablelayouts.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"
#include "tests/support/tablefile.h"

namespace fs = std::filesystem;

using Outcome = ProcessOutcome;

// How a run starts besides its arguments.
struct RunOptions {
  bool alongPath = false;                   // by name along the host PATH
  std::vector<std::string> settings;        // further DOS_* settings
  fs::path program;                         // another program file; empty: the one in PROG
  std::string startDirectory = "C:\\WORK";  // DOS_CWD; empty: the host's current directory
  fs::path hostDirectory = "/";             // the host's current directory
  std::optional<uid_t> user;                // run as this user (needs root)
  std::optional<mode_t> umask;              // its file mode creation mask
  std::optional<std::string> path;          // the host PATH; default /usr/bin:/bin
};

// The interactive program driven by a key script; the screens kept with
// {DUMP} and the one at the end come back from the screen dump.
struct Screen {
  std::vector<std::string> rows;        // 25 rows of 80 characters (UTF-8)
  std::vector<std::string> attributes;  // 25 rows of 80 two-digit hex attributes

  // The characters of a row from a column on.
  std::string At(size_t column, size_t row, size_t length) const {
    std::string text;
    size_t pos = 0, index = 0;
    const std::string& line = rows[row];
    while (pos < line.size() && index < column + length) {
      const size_t start = pos;
      DecodeUtf8(line, pos);
      if (index++ >= column) text += line.substr(start, pos - start);
    }
    return text;
  }
  bool Shows(std::string_view text) const {
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
  std::string Attribute(size_t column, size_t row) const {
    return attributes[row].substr(column * 2, 2);
  }
};

// The screens of a dump file, each 25 rows of text, an empty line and 25
// rows of attributes.
inline std::vector<Screen> ReadScreens(const fs::path& dump) {
  std::vector<std::string> lines;
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<Screen> screens;
  for (size_t at = 0; at + 51 <= lines.size(); at += 51)
    screens.push_back({{lines.begin() + long(at), lines.begin() + long(at) + 25},
                       {lines.begin() + long(at) + 26, lines.begin() + long(at) + 51}});
  return screens;
}

// Fifteen entries of the 960-byte layout, each with a command; with an
// interval, each ran on the day of the runs (1995-06-15, a Thursday) and
// is due again after the interval.
inline std::string Layout960File(uint8_t interval = 0) {
  std::string file(sizeof(Entry64) * CommandCount, '\0');
  for (size_t k = 0; k < CommandCount; ++k) {
    const size_t at = k * sizeof(Entry64);
    const std::string command = "CMD" + std::to_string(k + 1);
    file[at + offsetof(Entry64, Fields.Command.length)] = char(command.size());
    file.replace(at + offsetof(Entry64, Fields.Command.chars), command.size(), command);
    if (interval == 0) continue;
    file.replace(at + offsetof(Entry64, Fields.LastRun), sizeof(DateStamp),
                 DateBytes(1995, 6, 15, 4));
    file[at + offsetof(Entry64, Fields.IntervalDays)] = char(interval);
  }
  return file;
}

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

  // COMMAND.COM beside the program, where COMSPEC then names it.
  void AddCommandProcessor() const {
    fs::copy_file(fs::path(PROGRAM_DIR) / "COMMAND.COM", drive.Path() / "PROG" / "COMMAND.COM");
  }
  // A file of the text in PROG.
  void Script(const std::string& name, const std::string& text) const {
    std::ofstream(drive.Path() / "PROG" / name) << text;
  }

  // The names in PROG, sorted.
  std::vector<std::string> ProgramDirectory() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive.Path() / "PROG"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  StartedProcess Start(const std::vector<std::string>& arguments,
                       const RunOptions& options = {}) const {
    const fs::path file = options.program.empty() ? program : options.program;
    std::vector<std::string> environment = {
        "DOS_DRIVE_C=" + drive.Path().string() + driveOptions,
        "DOS_CONSOLE=headless",
        "DOS_DATE=1995-06-15",
        "PATH=" + (options.alongPath ? file.parent_path().string() + ":" : std::string()) +
            options.path.value_or("/usr/bin:/bin"),
        "DOS_CLOCK=virtual",
        "DOS_KEY_TIMEOUT=1",
    };
    if (!options.startDirectory.empty()) environment.push_back("DOS_CWD=" + options.startDirectory);
    environment.insert(environment.end(), options.settings.begin(), options.settings.end());
    std::vector<std::string> argv = {options.alongPath ? file.filename().string() : file.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return StartHostProcess(argv, environment,
                            {.directory = options.hostDirectory, .user = options.user, .umask = options.umask});
  }

  Outcome Run(const std::vector<std::string>& arguments, const RunOptions& options) const {
    StartedProcess process = Start(arguments, options);
    return WaitHostProcess(process);
  }

  // Runs the program by its host path, or by name along the host PATH;
  // settings are further DOS_* settings.
  Outcome Run(const std::vector<std::string>& arguments, bool alongPath = false,
              const std::vector<std::string>& settings = {}) const {
    return Run(arguments, RunOptions{.alongPath = alongPath, .settings = settings});
  }

  // Runs the program with a key script and a screen dump: the screens
  // kept with {DUMP} and the one at the end.
  Outcome RunWithScreens(std::vector<std::string> arguments, const std::string& keys,
                         std::vector<Screen>& screens,
                         std::vector<std::string> settings = {}) const {
    const fs::path dump = scratch.Path() / "screen.txt";
    settings.push_back("DOS_KEYS=" + keys);
    settings.push_back("DOS_SCREEN=" + dump.string());
    const Outcome outcome = Run(std::move(arguments), false, settings);
    screens = ReadScreens(dump);
    fs::remove(dump);
    EXPECT_FALSE(screens.empty()) << "no screen dump";
    return outcome;
  }

  TempDir drive;
  TempDir scratch;  // off the drive, so what a test keeps counts against no quota
  fs::path program;
  std::string driveOptions;
};
