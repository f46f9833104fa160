// The integrity check of the package INSTALL.DAT against its trailer.
#pragma once

#include <cstdint>
#include <span>

// Finds the file by its name, then along PATH; true when it opens and its
// trailer equals the checksum of everything in front of it. Every problem
// answers false.
bool VerifyPackage(std::span<const uint8_t> name);
