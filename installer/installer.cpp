/*
 * Keeps the state shared by the installer's modules, with the path, configuration, message and
 * exit routines that work on it. Text bound for DOS goes through the name buffers in Installer,
 * because the calls take far pointers to zero-terminated names. StartInstallerRecords must have
 * placed the records before paths or configuration are handled. ShowInstallError returns to its
 * caller, while FinishInstaller and AbandonInstallation end the program.
 */
#include "installer/installer.h"

#include <array>
#include <span>

#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "installer/filelayer.h"
#include "screen/screen.h"

Global<InstallerRecord> Installer;
Global<InstallerConfigRecord> InstallerConfig;

namespace {

using NameBuffer = uint8_t[256];
// InstallerName steps through the buffers by sizeof(NameBuffer), so the record's array must have
// exactly that layout.
static_assert(sizeof(InstallerRecord::NameBuffers) == InstallerNameSlots * sizeof(NameBuffer));

constexpr auto ConfigFileName = "INSTALL.CFG"_cp437;
constexpr auto Banner = "ZYKLO-INSTALL 1.00  (C) 1995 ZYKLO-SOFT"_cp437;

constexpr auto MessageHeading = "┤ FEHLER-MELDUNG ├"_cp437;

constexpr auto Message1 = "      ZIEL-VERZEICHNIS EXISTIERT BEREITS !"_cp437;
constexpr auto Message2 = "  ZIEL-VERZEICHNIS KANN NICHT ERSTELLT WERDEN !"_cp437;
constexpr auto Message3 = "ZIEL-VERZEICHNIS KANN NICHT ANGESPROCHEN WERDEN !"_cp437;
constexpr auto Message4 = "  NICHT GENÜGEND SPEICHERPLATZ ZUR VERFÜGUNG !"_cp437;
constexpr auto Message5 = " FEHLER AUFGETRETEN - INSTALLATION ABGEBROCHEN !"_cp437;
constexpr auto Message6 = "   DIE DATEI 'INSTALL.DAT' WURDE VERÄNDERT !"_cp437;
constexpr auto Message7 = " DATEI 'INSTALL.CFG' KANN NICHT GELESEN WERDEN !"_cp437;
// The order follows the InstallError codes, as code 1 picks element 0. A new code needs its text
// at the matching place.
constexpr std::array<std::span<const uint8_t>, 7> MessageTexts = {
    Message1.Span(), Message2.Span(), Message3.Span(), Message4.Span(),
    Message5.Span(), Message6.Span(), Message7.Span(),
};

// The file is read straight into InstallerConfig with its texts still scrambled. A short file
// fails, while a longer one passes because only the first 684 bytes are requested. A failing close
// is the fatal stop.
bool ReadConfigRecord() {
  const DosAnswer opened = OpenForReading(InstallerName(ConfigFileName));
  if (!opened.Ok()) return false;
  const DosAnswer read =
      DosRead(opened.Value, InstallerConfig.Address(), sizeof(InstallerConfigRecord));
  CheckIo(DosClose(opened.Value).Error);
  return read.Ok() && read.Value == sizeof(InstallerConfigRecord);
}

}  // namespace

void StartInstallerRecords() {
  PlaceGlobal(Installer);
  PlaceGlobal(InstallerConfig);
  StartFileLayer();
}

// Slot 0 or 1; slot 1 starts 256 bytes after slot 0. The name lasts until the next call with the
// same slot, so two names needed at once must use different slots, as in CopyPackage.
FarPtr InstallerName(std::span<const uint8_t> text, size_t slot) {
  const FarPtr at = Installer.Address() +
                    uint16_t(offsetof(InstallerRecord, NameBuffers) + slot * sizeof(NameBuffer));
  return PokeAsciiz(at, text, sizeof(NameBuffer));
}

DosAnswer OpenForReading(FarPtr path) { return DosOpen(path, OpenRead); }

DosError DriveDirectoryPath(uint8_t drive, CountedString<80>& path) {
  const FarPtr buffer = Installer.Address() + uint16_t(offsetof(InstallerRecord, DirectoryBuffer));
  if (const DosError error = DosGetCurrentDirectory(drive, buffer).Error; error != DosError::None)
    return error;
  path.Clear();
  // Drive 3 gives 'A' + 2, which is C. DOS answers the directory without drive or leading
  // backslash, so both are put in front; a root directory, answered as empty text, becomes "C:\".
  path.Append(uint8_t('A' + (drive == 0 ? DosGetCurrentDrive() : drive - 1)));
  path.Append(":\\");
  path.Append(MemoryBytesAt(buffer, AsciizLength(buffer, sizeof InstallerRecord::DirectoryBuffer)));
  return DosError::None;
}

CountedString<80> CurrentDirectoryPath() {
  CountedString<80> path;
  CheckIo(DriveDirectoryPath(0, path));
  return path;
}

DosError EnterDirectory(std::span<const uint8_t> path) {
  const bool withDrive = path.size() >= 2 && path[1] == ':';
  // The directory first, so that a failure leaves the current drive alone.
  if (path.size() > (withDrive ? 2u : 0u)) {
    // DOS keeps a current directory for each drive, so this works on a drive that is not yet the
    // current one.
    const DosError error = DosChangeDirectory(InstallerName(path)).Error;
    if (error != DosError::None) return error;
  }
  if (!withDrive) return DosError::None;
  // 'C' becomes 2, as DOS counts drives from 0 here. A character that is no letter gives a number
  // no drive has: '1' is 49 - 65 = -16, stored as 240.
  const uint8_t drive = uint8_t(UpCaseChar(path[0]) - 'A');
  DosSelectDrive(drive);
  // Success is judged by asking which drive is current now.
  return DosGetCurrentDrive() == drive ? DosError::None : DosError::InvalidDrive;
}

void ReturnToDirectory(std::span<const uint8_t> path) { CheckIo(EnterDirectory(path)); }

void OpenWindowOrStop(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t fill, uint8_t frame) {
  if (!OpenShadowWindow(x1, y1, x2, y2, fill, FrameStyle::Single, frame)) Halt(ExitWindowMissing);
}

// The window stays open; the caller, or AbandonInstallation, closes it.
void OpenBusyWindow(std::span<const uint8_t> text, uint8_t column) {
  OpenWindowOrStop(10, 10, 69, 12, InstallColor::Cyan, InstallColor::Green);
  WriteAt(column, 11, InstallColor::Blinking, text);
}

void ReadInstallerConfig() {
  // Recorded before any directory change, since path completion, the package copy and
  // AbandonInstallation all depend on it.
  Installer->StartDirectory.Assign(CurrentDirectoryPath());
  if (!ReadConfigRecord()) {
    ShowInstallError(InstallError::ConfigUnreadable);
    FinishInstaller();
  }
  // Exactly once for each read: a second pass would scramble the texts again.
  UnscrambleConfig();
  Installer->TargetDirectory.Assign(InstallerConfig->DefaultTarget);
}

void UnscrambleConfig() { DescrambleConfigTexts(*InstallerConfig); }

void ShowInstallError(InstallError code) {
  OpenShadowWindowOrAbort(4, 9, 75, 13, InstallColor::Message, FrameStyle::Single,
                          InstallColor::Message);
  WriteAt(31, 9, InstallColor::Message, MessageHeading);
  WriteAt(16, 11, InstallColor::Message, MessageTexts[uint8_t(code) - 1]);
  WriteAt(6, 12, InstallColor::Message, KeyPrompt);
  WaitKey();
  CloseWindow(true);
}

// Callers arrive with different numbers of open windows: none after an unreadable configuration,
// three after Escape at the prompt, one after success. The loop therefore goes by the stack's own
// count.
void FinishInstaller() {
  while (Screen->WindowStack.Count > 0) CloseWindow(true);
  ClrScr();
  CrtWriteLn(Banner);
  CursorNormal();
  Halt(0);
}

// Expects the checking or running window on top, as the first CloseWindow removes whatever is
// there. The message comes before the directory change, because a failure of that change stops the
// program.
void AbandonInstallation(InstallError code) {
  CloseWindow(true);
  ShowInstallError(code);
  ReturnToDirectory(Installer->StartDirectory.Text());
  FinishInstaller();
}
