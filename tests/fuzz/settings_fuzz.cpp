// Any value of any DOS_* setting either configures the machine within its
// limits or gives one printable error line and changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/core/trace.h"
#include "dos/settings.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/test_config.h"

using namespace dos;

namespace {

// The first input byte modulo 19 picks the name, so 20 picks DOS_DRIVE_D. Adding or moving a name
// changes which setting a saved input reaches.
constexpr const char* Names[] = {
    "DOS_DRIVE_C", "DOS_DRIVE_D", "DOS_CWD",         "DOS_VERSION", "DOS_MEMORY",
    "DOS_EMS",     "DOS_XMS",     "DOS_VIDEO",       "DOS_CONSOLE", "DOS_KEYS",
    "DOS_KEYFILE", "DOS_SCREEN",  "DOS_KEY_TIMEOUT", "DOS_CLOCK",   "DOS_DATE",
    "DOS_TIME",    "DOS_SPEAKER", "DOS_TRACE",       "DOS_FAIL",
};

// Accepts only 0x20 to 0x7E, so a line end or any byte of a multi-byte UTF-8 character fails. An
// empty line passes, which is why the callers also test the prefix or that the text is not empty.
bool Printable(std::string_view line) {
  for (const char c : line)
    if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) return false;
  return true;
}

void CheckLimits(const MachineConfig& config) {
  FuzzRequire(config.MemoryKb >= 64 && config.MemoryKb <= 640, "memory size");
  // Expanded memory comes in pages of 16 KB, so the size must be a whole number of them; 0 passes
  // as well.
  FuzzRequire(config.EmsKb <= 32768 && config.EmsKb % 16 == 0, "EMS size");
  FuzzRequire(config.XmsKb <= 65535, "XMS size");
  FuzzRequire(config.VersionMajor >= 2 && config.VersionMinor <= 99, "version");
  FuzzRequire(config.KeyTimeoutSeconds >= 0 && config.KeyTimeoutSeconds <= 86400, "key timeout");
  // The date and the time are optional and are checked only when a setting has given them.
  if (config.Date) FuzzRequire(config.Date->Year >= 1980 && config.Date->Year <= 2099, "date");
  if (config.Time)
    FuzzRequire(config.Time->Hour < 24 && config.Time->Minute < 60 && config.Time->Second < 60,
                "time");
  // An unset drive has an empty root. Any other root must be absolute and must not end in a slash,
  // so a lone "/" fails too.
  for (const DriveConfig& drive : config.Drives) {
    FuzzRequire(
        drive.HostRoot.empty() || (drive.HostRoot.front() == '/' && drive.HostRoot.back() != '/'),
        "host directory");
  }
  // The shortest start directory that passes is a root such as C:\, with three characters.
  if (!config.StartDirectory.empty())
    FuzzRequire(config.StartDirectory.size() >= 3 && config.StartDirectory.substr(1, 2) == ":\\",
                "start directory");
}

}  // namespace

// The checks of the files the machine writes write a byte and take it
// back, or make a file and remove it: relative names land in a directory
// of the fuzzer's own, not in the tree it was started in.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::current_path(ProcessTemporaryDirectory());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The byte that picks the setting must be there; the value after it may be empty.
  if (size == 0) return 0;
  const std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  // An environment string ends at its NUL, so the entry is cut there. Without a NUL, find gives
  // npos and substr keeps the whole value. ParseFailures below still gets the uncut value.
  std::string entry =
      std::string(Names[data[0] % std::size(Names)]) + "=" + value.substr(0, value.find('\0'));
  // The list ends with a null pointer, as a process environment does, and points into entry, which
  // has to outlive the call.
  char* environment[] = {entry.data(), nullptr};

  std::vector<std::string> errors;
  const MachineConfig config = ConfigFromEnvironment(environment, errors);
  FuzzRequire(errors.size() <= 1, "one error line at most");
  for (const std::string& line : errors)
    FuzzRequire(Printable(line) && line.starts_with("DOS_"), "error line");
  if (!errors.empty()) FuzzRequire(config == DefaultConfig(), "a bad setting keeps the default");
  // The limits are checked after an error too, so the default configuration has to keep them as
  // well.
  CheckLimits(config);

  // One entry is there beforehand, so the checks can tell what ParseFailures adds: after success
  // the new entries start at index 1, and after a bad list this one must be the only entry left.
  std::vector<PlannedFailure> failures{{{Service::Dos, 0x4000}, 1, 5}};
  std::string problem;
  if (ParseFailures(value, failures, &problem)) {
    for (size_t i = 1; i < failures.size(); ++i) {
      const PlannedFailure& failure = failures[i];
      FuzzRequire(failure.Nth >= 1, "call number");
      // Error 0 is accepted only for functions 0x3F00 and 0x4000, the DOS read and write calls.
      FuzzRequire(
          failure.Error != 0 || failure.Call.Function == 0x3F00 || failure.Call.Function == 0x4000,
          "error 0");
      FuzzRequire(failure.Call.Service == Service::Dos || failure.Error <= 0xFF,
                  "EMS and XMS errors are bytes");
    }
  } else {
    // A size of 1 shows that a list whose first items are good and whose later one is bad adds
    // nothing at all.
    FuzzRequire(failures.size() == 1 && !problem.empty() && Printable(problem), "a bad list");
  }
  return 0;
}
