#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "tests/support/test_config.h"

namespace {

std::filesystem::path driveRoot;

void RemoveDrive() {
  std::error_code error;
  std::filesystem::remove_all(driveRoot, error);
}

}  // namespace

void FuzzRequire(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

const std::filesystem::path& FuzzDriveRoot() {
  if (driveRoot.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zyk-fuzz-XXXXXX").string();
    FuzzRequire(mkdtemp(pattern.data()) != nullptr, "no temporary directory");
    driveRoot = pattern;
    std::atexit(RemoveDrive);
  }
  return driveRoot;
}

MachineConfig FuzzMachineConfig() { return TestConfig(FuzzDriveRoot()); }

bool FuzzBootOnce(const char* dosPath) {
  static bool booted = false;
  if (booted) return false;
  booted = true;
  BootMachine(FuzzMachineConfig());
  FuzzRequire(StartProgram(dosPath, {}, {}, ProgramLayout{}), "the program does not load");
  return true;
}
