// Booting the machine: memory, vectors, BIOS data, DOS data, drives,
// console. One machine per process; tests boot a fresh one per case.
#pragma once

#include "dos/core/config.h"

namespace dos {

// False when the configured start directory is missing (the machine
// still runs, at the drive's root).
bool BootMachine(const MachineConfig& config);
// Ends the machine: presents the console a last time and releases host
// resources (open descriptors, terminal). Safe to call twice.
void ShutdownMachine();
// The configuration the machine runs with; its console kind is the one
// that started (terminal or headless).
const MachineConfig& CurrentConfig();

}  // namespace dos
