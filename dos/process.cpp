// The whole process of a DOS program: configuration, boot, the program's
// path, arguments and environment in DOS form, the run, the end.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "dos/config.h"
#include "dos/cp437.h"
#include "dos/dosnames.h"
#include "dos/machine.h"
#include "dos/program.h"

extern char** environ;

namespace {

constexpr int ExitNoMemory = 8;
constexpr int ExitBadSetting = 2;

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// The program file's host path, as the kernel knows it.
std::string ProgramHostPath(const char* argv0) {
  std::error_code error;
  // The link names the running binary even when argv[0] is a bare name found along the host's
  // PATH; argv[0] serves only when the link cannot be read.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.string();
  return std::filesystem::absolute(argv0, error).string();
}

// The program's DOS path; a file outside every drive is known by its name.
std::string ProgramDosPath(const std::string& hostPath) {
  std::string dosPath;
  if (HostToDosPath(hostPath, dosPath)) return dosPath;
  return UpperCase(std::filesystem::path(hostPath).filename().string());
}

// A host list of directories (a:b:c) in DOS form (C:\A;C:\B); directories
// outside every drive are left out.
std::string DosPathList(std::string_view hostList) {
  std::string out;
  size_t start = 0;
  while (start <= hostList.size()) {
    // Without a further ':' the find gives npos, which the min turns into the list's size; start
    // then becomes size + 1 and ends the loop. An empty entry, as in a::b, has end == start and is
    // skipped.
    const size_t end = std::min(hostList.find(':', start), hostList.size());
    std::string dos;
    if (end > start && HostToDosPath(hostList.substr(start, end - start), dos)) {
      if (!out.empty()) out += ';';
      out += dos;
    }
    start = end + 1;
  }
  return out;
}

bool IsDosForm(std::string_view value) {
  return value.size() >= 3 && value[1] == ':' && value[2] == '\\';
}

std::string DirectoryOf(std::string_view dosPath) {
  const size_t slash = dosPath.find_last_of('\\');
  // The closing backslash stays, so that a file name can be appended directly: C:\BIN\APP.EXE
  // gives C:\BIN\, and a bare name gives an empty string.
  return slash == std::string::npos ? std::string() : std::string(dosPath.substr(0, slash + 1));
}

}  // namespace

std::vector<std::string> DosEnvironmentFrom(char** hostEnvironment, std::string_view programDosPath) {
  std::vector<std::string> environment;
  bool comspecInDosForm = false;
  for (char** entry = hostEnvironment; *entry; ++entry) {
    std::string_view text = *entry;
    if (IsMachineSetting(text)) continue;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string name(text.substr(0, equals));
    std::string_view value = text.substr(equals + 1);
    std::string converted(value);
    if (name == "PATH") {
      converted = DosPathList(value);
    } else if (name == "TMP" || name == "TEMP") {
      // A temporary directory with no DOS path is dropped altogether, since its host path would
      // mean nothing to the program.
      if (!HostToDosPath(value, converted)) continue;
    } else if (name == "COMSPEC") {
      if (!IsDosForm(value)) continue;
      comspecInDosForm = true;
    }
    environment.push_back(Utf8ToCp437(name + "=" + converted));
  }
  if (!comspecInDosForm)
    environment.push_back("COMSPEC=" + DirectoryOf(programDosPath) + "COMMAND.COM");
  return environment;
}

int RunDosProgram(int argc, char** argv, ProgramMain main, const ProgramLayout& layout) {
  std::vector<std::string> errors;
  const MachineConfig config = ConfigFromEnvironment(environ, errors);
  for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!errors.empty()) return ExitBadSetting;

  // The boot sets up the drives and memory, so the path conversions and the load have to come
  // after it. Its answer is not needed: with the start directory missing, the machine runs at the
  // drive's root.
  BootMachine(config);
  const std::string dosPath = Utf8ToCp437(ProgramDosPath(ProgramHostPath(argv[0])));
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToCp437(argv[i]));
  if (!LoadProgram(dosPath, arguments, DosEnvironmentFrom(environ, dosPath), layout)) {
    // Shutting down first releases the terminal before the message goes to stderr.
    ShutdownMachine();
    std::fprintf(stderr, "not enough memory to load the program\n");
    return ExitNoMemory;
  }
  // This comes back both when main returns and when EndProgram throws, so either way the shutdown
  // below is reached.
  const int code = RunProgramEntry(main);
  ShutdownMachine();
  return code;
}
