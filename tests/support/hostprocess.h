// Real host processes for process-level tests: a program run with a given
// environment and input, its output and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ProcessOutcome {
  int exitCode = -1;   // -1 when a signal ended it
  int signal = 0;      // the signal that ended it, else 0
  std::string output;  // standard output and error
};

// Runs argv[0] (a path, or a name looked up along the PATH of environment)
// in directory with exactly that environment, plus the sanitizers' options
// of the test itself; standard input is the given text.
ProcessOutcome RunHostProcess(const std::vector<std::string>& argv,
                              std::vector<std::string> environment,
                              const std::filesystem::path& directory = "/",
                              std::string_view input = {});
