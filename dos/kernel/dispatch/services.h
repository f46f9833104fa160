// The DOS services behind INT 21h: drives, files, directories, devices and
// the handle tables, started and stopped with the machine.
#pragma once

#include "dos/core/config.h"

namespace dos {

// Installs the INT 21h and INT 24h vectors, the drives of the
// configuration and the standard handles.
// False when the configured start directory (DOS_CWD) is no directory of
// its drive; the current directory then stays the drive's root.
bool StartDosServices(const MachineConfig& config);
// Closes every host descriptor the services hold.
void StopDosServices();

}  // namespace dos
