// The launch result word of LaunchProgram and RunChild: 0-255 the child's
// exit code; the high byte says what else happened. A child ended by
// Ctrl-Break answers 0x01xx, by a critical error 0x02xx, one that stayed
// resident 0x03xx (low byte: its exit code).
#pragma once

#include <cstdint>

#include "dos/kernel/errors.h"

namespace LaunchResult {
inline constexpr uint16_t NoMedium = 0x0101;            // swapping needed, no medium
inline constexpr uint16_t Layout = 0x0102;              // launcher code in the resident area
inline constexpr uint16_t NotFound = 0x0200;            // neither where named nor along PATH
inline constexpr uint16_t NoCurrentDirectory = 0x0201;  // no such drive
inline constexpr uint16_t NoSuchDirectory = 0x0202;
inline constexpr uint16_t BadName = 0x0203;  // wildcard, no base name, bad dots
inline constexpr uint16_t BadDrive = 0x0204;
inline constexpr uint16_t DirectoryTooLong = 0x0205;
inline constexpr uint16_t CriticalError = 0x0206;  // while the name was examined
inline constexpr uint16_t NoCommandProcessor = 0x0207;
inline constexpr uint16_t ExecRefused = 0x0300;  // + DOS error code
inline constexpr uint16_t NoEnvironmentMemory = 0x0400;
inline constexpr uint16_t BlocksChanged = 0x0501;      // the blocks differ from the survey
inline constexpr uint16_t SwapWriteFailed = 0x0502;    // the swap image could not be written
inline constexpr uint16_t RedirectionSyntax = 0x0600;  // + DOS error code: opening one failed

// The words with a DOS error in the low byte: EXEC refused the program, a
// redirection file could not be opened or created.
constexpr uint16_t ExecRefusedWith(DosError error) {
  return uint16_t(ExecRefused | (Code(error) & 0xFF));
}
constexpr uint16_t RedirectionFailedWith(DosError error) {
  return uint16_t(RedirectionSyntax | (Code(error) & 0xFF));
}
}  // namespace LaunchResult
