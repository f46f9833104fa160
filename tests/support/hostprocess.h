// Real host processes for process-level tests: a program run with a given
// environment and input, its output and how it ended.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fixture.h"

struct ProcessOutcome {
  int exitCode = -1;   // -1 when a signal ended it
  int signal = 0;      // the signal that ended it, else 0
  std::string output;  // standard output and error
};

struct HostProcessOptions {
  std::filesystem::path directory = "/";  // its current directory
  std::string_view input;                 // its standard input
  std::optional<uid_t> user;              // run as this user and group (needs root)
  std::optional<mode_t> umask;            // its file mode creation mask; else the test's
};

// A process started and not yet waited for; its input and output live in
// files of their own until the wait.
struct StartedProcess {
  pid_t pid = -1;
  std::unique_ptr<TempDir> files;
};

// Starts argv[0] (a path, or a name looked up along the PATH of
// environment) with exactly that environment, plus the sanitizers'
// options of the test itself.
StartedProcess StartHostProcess(const std::vector<std::string>& argv,
                                std::vector<std::string> environment,
                                const HostProcessOptions& options = {});
ProcessOutcome WaitHostProcess(StartedProcess& process);

// A user id of no account on this host (its group id the same), for a
// program run as another user than the tests; which picks one of several
// distinct ones. None unless the tests run as root, which may become any.
std::optional<uid_t> SpareUserId(unsigned which = 0);

// True once the process has ended (gone, or a zombie nobody reaps);
// false when it still runs after that many seconds.
bool AwaitHostProcessEnd(pid_t pid, unsigned seconds = 60);
// WaitHostProcess for one that should end by itself: killed (SIGKILL)
// when it still runs after that many seconds.
ProcessOutcome WaitHostProcessAtMost(StartedProcess& process, unsigned seconds);

ProcessOutcome RunHostProcess(const std::vector<std::string>& argv,
                              std::vector<std::string> environment,
                              const std::filesystem::path& directory = "/",
                              std::string_view input = {});
