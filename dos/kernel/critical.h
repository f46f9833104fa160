// Critical errors: a drive that is not ready raises INT 24h through
// whatever its vector names, as DOS does: AH = flags (bit 0 writing, bits
// 1-2 the disk area, bits 3-5 fail, retry and ignore allowed), AL = drive
// (0 = A:), DI = 2 (drive not ready). The handler answers in AL.
//
// The answers: retry asks the drive again (a handler that keeps answering
// retry is taken as fail after a bound, so a run never hangs); fail makes
// the call answer error 83; ignore makes the call answer the drive's own
// error, 21 (not ready), without asking again; abort ends the program like
// a critical-error abort (exit code 255, as no termination type reaches the
// host). A drive that is not ready while a handler runs answers 83 without
// a nested call.
#pragma once

#include <cstdint>

namespace dos {

inline constexpr uint8_t CriticalVector = 0x24;
enum class CriticalAnswer : uint8_t { Ignore = 0, Retry = 1, Abort = 2, Fail = 3 };
enum class DiskArea : uint8_t { System = 0, Fat = 1, Directory = 2, Data = 3 };
enum class DiskAccess : uint8_t { Read, Write };
// The bits of AH in the call, but the disk area, and the error in DI.
inline constexpr uint8_t CriticalWriting = 0x01, CriticalAllowFail = 0x08,
                         CriticalAllowRetry = 0x10, CriticalAllowIgnore = 0x20;
inline constexpr uint16_t CriticalDriveNotReady = 2;

// Asks the handler the vector names about a drive that is not ready (drive
// 0 = A:). Anything beyond the four answers counts as fail, and so does a
// call while a handler runs, which asks nothing.
CriticalAnswer AskCriticalHandler(uint8_t drive, DiskAccess access, DiskArea area);

// The personality's own handler: no prompt, answers fail; counts its runs.
void InstallDefaultCriticalHandler();
uint32_t DefaultCriticalHandlerRuns();

inline constexpr uint8_t CriticalExitCode = 255;

}  // namespace dos

// What the programs use of this header.
using dos::CriticalAnswer;
using dos::CriticalVector;
