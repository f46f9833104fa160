#include "dos/core/config.h"

namespace dos {

MachineConfig DefaultConfig() {
  MachineConfig config;
  config.Drives[2].State = DriveState::Mapped;  // C: on the host root
  return config;
}

bool IsMachineSetting(std::string_view entry) { return entry.starts_with("DOS_"); }

}  // namespace dos
