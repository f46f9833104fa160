/*
 * Forks a child that runs a program with its input and output redirected to files in a temporary
 * directory, then reaps it and turns the wait status and the output file into a ProcessOutcome.
 * StartHostProcess hands the directory over inside StartedProcess; WaitHostProcess reads the
 * output from it and then deletes it. The bounded wait polls first without reaping, so the pid
 * stays the child's until waitpid.
 */
#include "tests/support/hostprocess.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace dos;

namespace {

std::string PathOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.starts_with("PATH=")) return entry.substr(5);
  return "/usr/bin:/bin";
}

}  // namespace

StartedProcess StartHostProcess(const std::vector<std::string>& argv,
                                std::vector<std::string> environment,
                                const HostProcessOptions& options) {
  StartedProcess process{-1, std::make_unique<TempDir>()};
  const std::filesystem::path inputFile = process.files->Path() / "input";
  const std::filesystem::path outputFile = process.files->Path() / "output";
  std::ofstream(inputFile, std::ios::binary)
      .write(options.input.data(), std::streamsize(options.input.size()));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);

  // execvpe wants arrays of mutable pointers, so these copies own the text. The copies must not
  // change once their pointers are taken.
  std::vector<std::string> arguments = argv, entries = environment;
  std::vector<char*> args, env;
  for (std::string& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string path = PathOf(environment);

  process.pid = fork();
  if (process.pid == 0) {
    // Opened while the child still has the test's user, since another user may have no access to
    // the temporary directory.
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open(inputFile.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(options.directory.c_str()) != 0) _exit(126);
    if (options.umask) umask(*options.umask);
    // The group goes first: after setuid has given up root, setgid would fail.
    if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) _exit(125);
    setenv("PATH", path.c_str(), 1);  // for the lookup of argv[0] alone
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  return process;
}

ProcessOutcome WaitHostProcess(StartedProcess& process) {
  int status = 0;
  waitpid(process.pid, &status, 0);
  ProcessOutcome outcome;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.output = ReadWholeFile(process.files->Path() / "output");
  // The files pointer is null from here on, so a process can be waited for once.
  process.files.reset();
  return outcome;
}

ProcessOutcome RunHostProcess(const std::vector<std::string>& argv,
                              std::vector<std::string> environment,
                              const std::filesystem::path& directory, std::string_view input) {
  StartedProcess process =
      StartHostProcess(argv, std::move(environment), {.directory = directory, .input = input});
  return WaitHostProcess(process);
}

std::optional<uid_t> SpareUserId(unsigned which) {
  if (geteuid() != 0) return std::nullopt;
  for (uid_t id = 60000; id < 65000; ++id) {
    if (getpwuid(id) || getgrgid(gid_t(id))) continue;
    // With which = 1 and 60000 taken, a free 60001 uses up the count and a free 60002 is returned.
    if (which-- == 0) return id;
  }
  return std::nullopt;
}

namespace {

bool HostProcessEnded(pid_t pid) {
  // Signal 0 sends nothing and just tests for the process. EPERM means it exists, so that is not
  // an end.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may hold one itself, so the last one counts; the
  // state letter follows after a blank.
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'Z';
}

}  // namespace

bool AwaitHostProcessEnd(pid_t pid, unsigned seconds) {
  // A hundred polls of 10 ms make a second. With 0 seconds nothing is polled and the answer is
  // false.
  for (unsigned i = 0; i < seconds * 100; ++i) {
    if (HostProcessEnded(pid)) return true;
    usleep(10'000);
  }
  return false;
}

ProcessOutcome WaitHostProcessAtMost(StartedProcess& process, unsigned seconds) {
  if (!AwaitHostProcessEnd(process.pid, seconds)) kill(process.pid, SIGKILL);
  return WaitHostProcess(process);
}
