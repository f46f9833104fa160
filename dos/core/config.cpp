#include "dos/core/config.h"

MachineConfig DefaultConfig() {
  MachineConfig config;
  config.drives[2].state = DriveState::Mapped;  // C: on the host root
  return config;
}
