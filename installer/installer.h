// The installer's state for the whole run, its configuration, its message
// window and its way out.
#pragma once

#include <cstdint>

#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "installer/installconfig.h"

struct InstallerRecord {
  CountedString<255> StartDirectory;  // full path, current at start
  CountedString<50> TargetDirectory;  // the entry at the prompt
  uint8_t DirectoryBuffer[64];        // what DOS answers for a current directory
  uint8_t NameBuffer[256];            // names handed to DOS, zero-terminated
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

// The text as a zero-terminated name in the installer's name buffer.
FarPtr InstallerName(std::span<const uint8_t> text);
// Drive letter, colon and directory of the current drive's current directory.
CountedString<80> CurrentDirectoryPath();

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
