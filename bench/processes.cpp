/*
 * Starts a command with posix_spawnp, its output redirected first, and times it on the steady
 * clock until waitpid has collected it.
 */
#include "bench/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>

#include "bench/bench_support.h"

using namespace dos;

extern char** environ;

namespace {

// The pointers lead into the strings themselves, so the strings must outlive them unchanged; the
// closing null marks the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

double RunProcessSeconds(const std::vector<std::string>& argv, bool& ok,
                         const ProcessOptions& options) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> entries =
      options.Environment ? *options.Environment : std::vector<std::string>{};
  std::vector<char*> args = Pointers(arguments);
  std::vector<char*> env = Pointers(entries);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, options.Output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order added, so standard error copies descriptor 1 after it has been
  // opened on the output file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!options.Directory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.Directory.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  int status = 0;
  // A failed spawn skips waitpid, as there is no child; death by a signal also gives false. The
  // seconds are returned either way.
  ok = posix_spawnp(&child, args[0], &actions, nullptr, args.data(),
                    options.Environment ? env.data() : environ) == 0 &&
       waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const double seconds = SecondsSince(start);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}
