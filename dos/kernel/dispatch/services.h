// The DOS services behind INT 21h: drives, files, directories, devices and
// the handle tables, started and stopped with the machine.
#pragma once

#include <cstdint>

#include "dos/core/config.h"
#include "dos/kernel/calls.h"
#include "dos/core/interrupts.h"

// Installs the INT 21h and INT 24h vectors, the drives of the
// configuration and the standard handles.
void StartDosServices(const MachineConfig& config);
// Closes every host descriptor the services hold.
void StopDosServices();

// The INT 21h host routine.
void DosInterrupt(Regs& regs);

// The DOS data segment above the List of Lists: four 256-byte slots of
// host text (ScratchAsciiz), and the disk transfer area while no program runs.
inline constexpr uint16_t DosScratchOffset = 0x0800;
inline constexpr uint16_t DosIdleDtaOffset = 0x0C00;

// Function 30h: the configured version.
DosVersion DosServicesVersion();
// Function 2Ah: today with its day of week (0 = Sunday).
DosDate DosToday();

// Function 4Dh answers the last child's termination type and exit code
// once; afterwards, and before any child, 0.
void SetChildReturnCode(uint8_t type, uint8_t code);
uint16_t TakeChildReturnCode();
