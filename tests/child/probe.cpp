// The child the tests run: a host program that reports what it was given
// and then does what its arguments ask.
//
// Arguments: exit=N (the exit code), signal=N (ends itself with that
// signal), out=TEXT and err=TEXT (a line to standard output or error),
// readline (reads a line from standard input and writes "line: TEXT" to
// standard output), cat (copies standard input to standard output).
// The report goes to the file PROBE_REPORT names, one item a line:
// "arg I TEXT", "env NAME=value", "fd N TARGET" for each open descriptor,
// "cwd PATH", "stdin KIND" (terminal, file, pipe, device, closed), and
// "line TEXT" for a line read.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> lines;
  DIR* directory = opendir("/proc/self/fd");
  if (!directory) return lines;
  const int own = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    lines.push_back(std::string("fd ") + entry->d_name + " " +
                    (n > 0 ? std::string(target, size_t(n)) : std::string("?")));
  }
  closedir(directory);
  return lines;
}

std::string StandardInputKind() {
  struct stat info;
  if (fstat(0, &info) != 0) return "closed";
  if (isatty(0)) return "terminal";
  if (S_ISREG(info.st_mode)) return "file";
  if (S_ISFIFO(info.st_mode)) return "pipe";
  return "device";
}

bool Value(const std::string& argument, const char* key, std::string& value) {
  const size_t length = std::strlen(key);
  if (argument.compare(0, length, key) != 0 || argument.size() <= length || argument[length] != '=')
    return false;
  value = argument.substr(length + 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> report = OpenDescriptors();
  for (int i = 0; i < argc; ++i) report.push_back("arg " + std::to_string(i) + " " + argv[i]);
  for (char** entry = environ; *entry; ++entry) report.push_back(std::string("env ") + *entry);
  char directory[4096];
  report.push_back(std::string("cwd ") + (getcwd(directory, sizeof directory) ? directory : "?"));
  report.push_back("stdin " + StandardInputKind());

  int code = 0, signal = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string value;
    if (Value(argument, "exit", value)) {
      code = std::atoi(value.c_str());
    } else if (Value(argument, "signal", value)) {
      signal = std::atoi(value.c_str());
    } else if (Value(argument, "out", value)) {
      std::cout << value << std::endl;
    } else if (Value(argument, "err", value)) {
      std::cerr << value << std::endl;
    } else if (argument == "readline") {
      std::string line;
      std::getline(std::cin, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::cout << "line: " << line << std::endl;
      report.push_back("line " + line);
    } else if (argument == "cat") {
      std::cout << std::cin.rdbuf() << std::flush;
    }
  }

  if (const char* path = std::getenv("PROBE_REPORT")) {
    if (std::FILE* file = std::fopen(path, "w")) {
      for (const std::string& line : report) std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
  if (signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return code;
}
