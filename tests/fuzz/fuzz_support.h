// What the fuzz targets share: a stop that names the broken property, and
// a test machine whose C: is a temporary host directory removed at exit.
#pragma once

#include <filesystem>

#include "dos/core/config.h"

void FuzzRequire(bool condition, const char* what);

// Makes the temporary directory once; the configuration maps it as C:.
MachineConfig FuzzMachineConfig();
const std::filesystem::path& FuzzDriveRoot();

// Boots the test machine and loads a program once per process; true on
// that first call, when the caller starts what it needs.
bool FuzzBootOnce(const char* dosPath);
