#include "tests/support/hostprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/fixture.h"

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string PathOf(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment)
    if (entry.starts_with("PATH=")) return entry.substr(5);
  return "/usr/bin:/bin";
}

}  // namespace

ProcessOutcome RunHostProcess(const std::vector<std::string>& argv,
                              std::vector<std::string> environment,
                              const std::filesystem::path& directory, std::string_view input) {
  const TempDir scratch;
  const std::filesystem::path inputFile = scratch.Path() / "input";
  const std::filesystem::path outputFile = scratch.Path() / "output";
  std::ofstream(inputFile, std::ios::binary).write(input.data(), std::streamsize(input.size()));
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name))
      environment.push_back(std::string(name) + "=" + value);

  std::vector<std::string> arguments = argv, entries = environment;
  std::vector<char*> args, env;
  for (std::string& a : arguments) args.push_back(a.data());
  args.push_back(nullptr);
  for (std::string& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string path = PathOf(environment);

  const pid_t child = fork();
  if (child == 0) {
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open(inputFile.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);  // for the lookup of argv[0] alone
    execvpe(args[0], args.data(), env.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProcessOutcome outcome;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.output = ReadWhole(outputFile);
  return outcome;
}
