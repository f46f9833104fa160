// The DOS services behind INT 21h: drives, files, directories, devices and
// the handle tables, started and stopped with the machine.
#pragma once

#include "dos/core/config.h"

// Installs the INT 21h and INT 24h vectors, the drives of the
// configuration and the standard handles.
void StartDosServices(const MachineConfig& config);
// Closes every host descriptor the services hold.
void StopDosServices();
