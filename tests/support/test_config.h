// The configuration of a test machine, shared by unit tests and fuzz targets.
#pragma once

#include <filesystem>

#include "dos/core/config.h"

// C: = root (current directory C:\), headless console without keys,
// virtual clock, date 1995-06-15.
MachineConfig TestConfig(const std::filesystem::path& root);
