#include "tests/support/test_config.h"

#include <stdlib.h>

#include <cstdio>
#include <string>

using namespace dos;

std::filesystem::path MakeTemporaryDirectory() {
  // A valid 8.3 name, so DOS names it by its own spelling: an alias would
  // follow the sorted listing of the temporary directory and move when
  // another test's directory there comes or goes.
  std::string pattern = (std::filesystem::temp_directory_path() / "zkXXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "no temporary directory\n");
    std::abort();
  }
  return pattern;
}

const std::filesystem::path& ProcessTemporaryDirectory() {
  static std::filesystem::path directory;
  if (directory.empty()) {
    directory = MakeTemporaryDirectory();
    std::atexit([] {
      std::error_code error;
      std::filesystem::remove_all(directory, error);
    });
  }
  return directory;
}

MachineConfig TestConfig(const std::filesystem::path& root) {
  MachineConfig config = DefaultConfig();
  config.Drives[2] = DriveConfig{DriveState::Mapped, root.string(), false, std::nullopt};
  config.StartDirectory = "C:\\";
  config.Console = ConsoleKind::Headless;
  config.Clock = ClockKind::Virtual;
  config.Date = CivilDate{1995, 6, 15};
  return config;
}
