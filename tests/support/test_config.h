// The configuration of a test machine and the host directories behind its
// drives, shared by unit tests, fuzz targets and benchmarks.
#pragma once

#include <filesystem>

#include "dos/core/config.h"

// A new, empty temporary host directory.
std::filesystem::path MakeTemporaryDirectory();
// One temporary host directory for the whole process, made on the first
// call and removed with everything in it when the process ends.
const std::filesystem::path& ProcessTemporaryDirectory();

// C: = root (current directory C:\), headless console without keys,
// virtual clock, date 1995-06-15.
MachineConfig TestConfig(const std::filesystem::path& root);
