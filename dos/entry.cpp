#include "dos/entry.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/kernel/dispatch/hostenvironment.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/process.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "dos/settings.h"

extern char** environ;

namespace dos {

namespace {

constexpr int ExitNoMemory = 8;
constexpr int ExitBadSetting = 2;

// The program file's host path, as the kernel knows it.
std::string ProgramHostPath(const char* argv0) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) return self.string();
  return std::filesystem::absolute(argv0, error).string();
}

// The program's DOS path (code page 437); a file outside every drive is
// known by its name alone, one too deep for DOS by a drive of its own.
std::string ProgramDosPath(const std::string& hostPath) {
  std::string dosPath;
  if (DosDirectoryOf(std::filesystem::path(hostPath).parent_path().string(), dosPath) &&
      HostToDosPath(hostPath, dosPath))
    return dosPath;
  return UpCaseString(Utf8ToCp437(std::filesystem::path(hostPath).filename().string()));
}

bool IsDosForm(std::string_view value) {
  return value.size() >= 3 && value[1] == ':' && value[2] == '\\';
}

// The value as the DOS environment shows it, in code page 437; false when
// the entry has no DOS form and is left out.
bool DosValue(std::string_view name, std::string_view value, std::string& dosValue) {
  if (name == "PATH") {
    // Directories outside every drive are left out.
    dosValue = ConvertPathList(value, ':', ';', HostToDosPath);
    return true;
  }
  if (name == "TMP" || name == "TEMP") return HostToDosPath(value, dosValue);
  if (name == "COMSPEC" && !IsDosForm(value)) return false;
  dosValue = Utf8ToCp437(value);
  return true;
}

}  // namespace

std::vector<std::string> DosEnvironmentFrom(char** hostEnvironment,
                                            std::string_view programDosPath) {
  std::vector<std::string> environment;
  bool comspecInDosForm = false;
  for (char** entry = hostEnvironment; *entry; ++entry) {
    const std::string_view text = *entry;
    const size_t equals = text.find('=');
    if (IsMachineSetting(text) || equals == std::string_view::npos) continue;
    const std::string_view name = text.substr(0, equals);
    std::string dosValue;
    if (!DosValue(name, text.substr(equals + 1), dosValue)) continue;
    comspecInDosForm = comspecInDosForm || name == "COMSPEC";
    environment.push_back(Utf8ToCp437(name) + "=" + dosValue);
  }
  if (!comspecInDosForm) {
    const std::string_view directory =
        programDosPath.substr(0, DirectoryPartLength(programDosPath));
    environment.insert(environment.begin(), "COMSPEC=" + std::string(directory) + "COMMAND.COM");
  }
  // What does not fit the block is left out, from the end.
  bool dropped = false;
  while (EnvironmentBlockBytes(environment, programDosPath) > EnvironmentLimit) {
    environment.pop_back();
    dropped = true;
  }
  if (dropped)
    std::fprintf(stderr, "environment longer than 32 KB: the last strings are left out\n");
  return environment;
}

int RunDosProgram(int argc, char** argv, ProgramMain main, const ProgramLayout& layout) {
  std::vector<std::string> errors;
  const MachineConfig config = ConfigFromEnvironment(environ, errors);
  for (const std::string& error : errors) std::fprintf(stderr, "%s\n", error.c_str());
  if (!errors.empty()) return ExitBadSetting;

  if (!BootMachine(config)) {
    ShutdownMachine();
    std::fprintf(stderr, "DOS_CWD: %s is no directory of its drive\n",
                 QuotedText(Cp437ToUtf8(config.StartDirectory)).c_str());
    return ExitBadSetting;
  }
  const std::string dosPath = ProgramDosPath(ProgramHostPath(argv[0]));
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Utf8ToCp437(argv[i]));
  const std::vector<std::string> environment = DosEnvironmentFrom(environ, dosPath);
  KeepHostEnvironment(environ, environment);
  if (!StartProgram(dosPath, arguments, environment, layout)) {
    ShutdownMachine();
    std::fprintf(stderr, "not enough memory to load the program\n");
    return ExitNoMemory;
  }
  const int code = RunProgramEntry(main);
  ShutdownMachine();
  return code;
}

}  // namespace dos
