#include "tests/support/test_config.h"

MachineConfig TestConfig(const std::filesystem::path& root) {
  MachineConfig config = DefaultConfig();
  config.drives[2] = DriveConfig{DriveState::Mapped, root.string(), false, std::nullopt};
  config.startDirectory = "C:\\";
  config.console = ConsoleKind::Headless;
  config.clock = ClockKind::Virtual;
  config.date = CivilDate{1995, 6, 15};
  return config;
}
