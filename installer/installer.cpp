#include "installer/installer.h"

#include <algorithm>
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

constexpr auto ConfigFileName = "INSTALL.CFG"_cp437;
constexpr auto Banner = "ZYKLO-INSTALL 1.00  (C) 1995 ZYKLO-SOFT"_cp437;

constexpr uint8_t MessageColor = 0x4F;  // bright white on red
constexpr auto MessageHeading = "┤ FEHLER-MELDUNG ├"_cp437;
constexpr auto KeyPrompt = "<TASTE>"_cp437;

constexpr auto Message1 = "      ZIEL-VERZEICHNIS EXISTIERT BEREITS !"_cp437;
constexpr auto Message2 = "  ZIEL-VERZEICHNIS KANN NICHT ERSTELLT WERDEN !"_cp437;
constexpr auto Message3 = "ZIEL-VERZEICHNIS KANN NICHT ANGESPROCHEN WERDEN !"_cp437;
constexpr auto Message4 = "  NICHT GENÜGEND SPEICHERPLATZ ZUR VERFÜGUNG !"_cp437;
constexpr auto Message5 = " FEHLER AUFGETRETEN - INSTALLATION ABGEBROCHEN !"_cp437;
constexpr auto Message6 = "   DIE DATEI 'INSTALL.DAT' WURDE VERÄNDERT !"_cp437;
constexpr auto Message7 = " DATEI 'INSTALL.CFG' KANN NICHT GELESEN WERDEN !"_cp437;
constexpr std::array<std::span<const uint8_t>, 7> MessageTexts = {
    Message1.Span(), Message2.Span(), Message3.Span(), Message4.Span(),
    Message5.Span(), Message6.Span(), Message7.Span(),
};

// Opens read-only with the sharing mode of the run-time's file mode 0.
bool ReadConfigRecord() {
  const DosAnswer opened = DosOpen(InstallerName(ConfigFileName), OpenRead);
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

FarPtr InstallerName(std::span<const uint8_t> text) {
  const FarPtr at = Installer.Address() + uint16_t(offsetof(InstallerRecord, NameBuffer));
  const size_t length = std::min(text.size(), sizeof InstallerRecord::NameBuffer - 1);
  const std::span<uint8_t> buffer = MemoryBytesAt(at, uint32_t(length + 1));
  std::copy_n(text.begin(), length, buffer.begin());
  buffer[length] = 0;
  return at;
}

CountedString<80> CurrentDirectoryPath() {
  const FarPtr buffer = Installer.Address() + uint16_t(offsetof(InstallerRecord, DirectoryBuffer));
  CheckIo(DosGetCurrentDirectory(0, buffer).Error);
  CountedString<80> path;
  path.Clear();
  path.Append(uint8_t('A' + DosGetCurrentDrive()));
  path.Append(":\\");
  path.Append(MemoryBytesAt(buffer, AsciizLength(buffer, sizeof InstallerRecord::DirectoryBuffer)));
  return path;
}

void ReadInstallerConfig() {
  Installer->StartDirectory.Assign(CurrentDirectoryPath());
  if (!ReadConfigRecord()) {
    ShowInstallError(InstallError::ConfigUnreadable);
    FinishInstaller();
  }
  UnscrambleConfig();
  Installer->TargetDirectory.Assign(InstallerConfig->DefaultTarget);
}

void UnscrambleConfig() { DescrambleConfigTexts(*InstallerConfig); }

void ShowInstallError(InstallError code) {
  if (!OpenShadowWindow(4, 9, 75, 13, MessageColor, FrameStyle::Single, MessageColor))
    AbortLowMemory();
  WriteAt(31, 9, MessageColor, MessageHeading);
  WriteAt(16, 11, MessageColor, MessageTexts[uint8_t(code) - 1]);
  WriteAt(6, 12, MessageColor, KeyPrompt);
  WaitKey();
  CloseWindow(true);
}

void FinishInstaller() {
  while (Screen->WindowStack.Count > 0) CloseWindow(true);
  ClrScr();
  CrtWriteLn(Banner);
  CursorNormal();
  Halt(0);
}
