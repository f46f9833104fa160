// The installer's state for the whole run, its configuration, its message
// window and its way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/core/cp437.h"
#include "dos/kernel/errors.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "installer/installconfig.h"

inline constexpr size_t InstallerNameSlots = 2;

// The package, and the prompt of every window that waits for a key.
inline constexpr auto PackageName = "INSTALL.DAT"_cp437;
inline constexpr auto KeyPrompt = "<TASTE>"_cp437;

struct InstallerRecord {
  CountedString<255> StartDirectory;  // full path, current at start
  CountedString<50> TargetDirectory;  // the entry at the prompt
  CountedString<255> TargetPath;  // the entry completed to a full path for the checks and the run
  uint8_t DirectoryBuffer[64];    // what DOS answers for a current directory
  uint8_t NameBuffers[InstallerNameSlots][256];  // names handed to DOS, zero-terminated
};
static_assert(PlainRecord<InstallerRecord>);

extern Global<InstallerRecord> Installer;
extern Global<InstallerConfigRecord> InstallerConfig;

enum class InstallError : uint8_t {
  TargetExists = 1,
  TargetNotCreated = 2,
  TargetNotEntered = 3,
  NotEnoughSpace = 4,
  InstallationFailed = 5,
  PackageChanged = 6,
  ConfigUnreadable = 7,
};

// Places the installer's records and the file layer.
void StartInstallerRecords();

// Text attributes of the installer's screens, the same on every adapter.
namespace InstallColor {
inline constexpr uint8_t Background = 0x1F;  // bright white on blue
inline constexpr uint8_t Yellow = 0x0E;
inline constexpr uint8_t Cyan = 0x0B;
inline constexpr uint8_t Green = 0x0A;
inline constexpr uint8_t White = 0x0F;
inline constexpr uint8_t Message = 0x4F;  // bright white on red
inline constexpr uint8_t Blinking = 0x8E;
}  // namespace InstallColor

// A window that is missing for lack of memory ends the installer at once
// with this code, the screen and the cursor left as they are.
inline constexpr uint8_t ExitWindowMissing = 1;

// The text as a zero-terminated name in one of the installer's name buffers.
FarPtr InstallerName(std::span<const uint8_t> text, size_t slot = 0);
// Opens a file for reading only, as the run-time does with its file mode
// switched to read for the one open: compatibility sharing, so a holder
// that denies writing or allows only deny-none opens keeps it out.
DosAnswer OpenForReading(FarPtr path);
// Drive letter, colon and directory of a drive's current directory (drive
// 0 = the current one, 1 = A:); InvalidDrive (15) for a drive that is not there.
DosError DriveDirectoryPath(uint8_t drive, CountedString<80>& path);
// The current drive's; a failure is the fatal stop.
CountedString<80> CurrentDirectoryPath();
// Makes a directory current: with a drive letter and colon in front, that
// drive becomes the current drive too; a drive alone only changes the
// drive, an empty text changes nothing.
DosError EnterDirectory(std::span<const uint8_t> path);
// EnterDirectory of a place the installer has been in before; a failure is
// the fatal stop.
void ReturnToDirectory(std::span<const uint8_t> path);

// Opens a window of the installer's layout with the single frame; without
// the memory for it the installer ends with ExitWindowMissing.
void OpenWindowOrStop(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t fill, uint8_t frame);
// The checking and running windows: the text blinks in the middle row.
void OpenBusyWindow(std::span<const uint8_t> text, uint8_t column);

// Records StartDirectory, reads and unscrambles INSTALL.CFG from the
// current directory and offers its default target. A file that cannot be
// opened or holds less than one record: message 7 and the end.
void ReadInstallerConfig();
void UnscrambleConfig();

// The message window with the code's text; waits for a key and closes it.
void ShowInstallError(InstallError code);
// Closes every window, clears the screen, writes the banner line and ends
// with exit code 0.
[[noreturn]] void FinishInstaller();
// Closes the checking or running window, shows the code's message and
// finishes in the start directory.
[[noreturn]] void AbandonInstallation(InstallError code);
