// Booting the machine: memory, vectors, BIOS data, DOS data, drives,
// console. One machine per process; tests boot a fresh one per case.
#pragma once

#include "dos/core/config.h"

void BootMachine(const MachineConfig& config);
// Ends the machine: presents the console a last time and releases host
// resources (open descriptors, terminal). Safe to call twice.
void ShutdownMachine();
const MachineConfig& CurrentConfig();
