#include "tests/support/test_config.h"

MachineConfig TestConfig(const std::filesystem::path& root) {
  MachineConfig config = DefaultConfig();
  config.Drives[2] = DriveConfig{DriveState::Mapped, root.string(), false, std::nullopt};
  config.StartDirectory = "C:\\";
  config.Console = ConsoleKind::Headless;
  config.Clock = ClockKind::Virtual;
  config.Date = CivilDate{1995, 6, 15};
  return config;
}
