/*
 * Runs the installation as one fixed sequence: start the layers, read the configuration, prompt
 * until a target passes, run the package, report success. The entry in TargetDirectory is
 * completed into TargetPath, which the checks and the package run then use. The configuration has
 * to be read before the windows that show its texts. Windows form a stack that stays open across
 * functions, so a step that opens or closes one affects the closing count in InstallerMain.
 */
#include "installer/flow.h"

#include <optional>
#include <span>

#include "dos/core/cp437.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/pathsearch.h"
#include "dos/runtime/runtime.h"
#include "installer/installer.h"
#include "installer/package.h"
#include "installer/packagerun.h"
#include "screen/dialogs.h"
#include "screen/library.h"
#include "screen/screen.h"

namespace {

constexpr auto BackgroundTitle = "PROGRAMM - INSTALLATION"_cp437;
constexpr auto EscapeHint = "ESC = ABBRUCH"_cp437;
constexpr auto InfoHeading = "┤ PROGRAMM-INFO ├"_cp437;
constexpr auto TargetLabel = "ZIEL-VERZEICHNIS :"_cp437;
constexpr auto StartQuestion = "INSTALLATION STARTEN ?"_cp437;
constexpr auto CheckingText = "DATEN WERDEN ÜBERPRÜFT ..."_cp437;
constexpr auto SuccessHeading = "┤ INFO ├"_cp437;
constexpr auto SuccessText = "INSTALLATION ERFOLGREICH !"_cp437;

constexpr uint8_t BackgroundCharacter = 178;
// 49 characters from column 25 end at column 73, inside the target window's right edge at 76, and
// fit the 50 that TargetDirectory holds.
constexpr uint8_t TargetLength = 49, TargetColumn = 25, TargetRow = 21;

// Signed like the run time's DiskFree: -1 for a drive that is not there.
int32_t FreeSpaceOfCurrentDrive() {
  const DiskFree free = DosGetFreeSpace(0);
  // DOS answers 0xFFFF sectors per cluster for an invalid drive. The -1 is below any required
  // space of 0 or more, so the comparison in EnterTarget fails.
  if (free.SectorsPerCluster == 0xFFFF) return -1;
  // Sectors times bytes times clusters: 8 * 512 * 1000 gives 4,096,000 bytes. The cast makes the
  // whole product unsigned 32-bit.
  return int32_t(uint32_t(free.SectorsPerCluster) * free.BytesPerSector * free.FreeClusters);
}

// The target made current, or the message that tells why not.
std::optional<InstallError> EnterTarget() {
  const std::span<const uint8_t> target = Installer->TargetPath.Text();
  // Being able to enter the target proves that it exists, which is refused. An empty entry ends
  // here too, because it completes to the start directory. The target is then already current, and
  // CheckTarget has to go back.
  if (EnterDirectory(target) == DosError::None) return InstallError::TargetExists;
  if (!DosMakeDirectory(InstallerName(target)).Ok()) return InstallError::TargetNotCreated;
  if (EnterDirectory(target) != DosError::None) return InstallError::TargetNotEntered;
  // The free space is asked of the current drive, so this has to follow the successful entry into
  // the target.
  if (FreeSpaceOfCurrentDrive() < InstallerConfig->Space()) return InstallError::NotEnoughSpace;
  return std::nullopt;
}

}  // namespace

void StartInstaller() {
  StartPathSearch();
  StartInstallerRecords();
  StartPackageRun();
}

void InstallerMain() {
  StartCrt();
  StartScreenLibrary();
  StartInstaller();
  ClrScr();
  CursorHidden();
  DrawInstallerBackground();
  ReadInstallerConfig();
  ShowProgramInfo();
  OpenTargetWindow();
  PromptForTarget();
  RunPackage();
  // Four windows are open here. The title window, opened first by ShowProgramInfo, stays behind
  // the success window until FinishInstaller closes it.
  for (int window = 0; window < 3; ++window) CloseWindow(true);  // running, target, information
  ShowInstallSuccess();
  FinishInstaller();
}

void DrawInstallerBackground() {
  FillArea(0, 0, 79, 24, InstallColor::Background, BackgroundCharacter);
  FillArea(0, 0, 79, 0, InstallColor::Background, ' ');
  FillArea(0, 24, 79, 24, InstallColor::Background, ' ');
  WriteAt(28, 0, InstallColor::Background, BackgroundTitle);
  WriteAt(66, 24, InstallColor::Background, EscapeHint);
}

void ShowProgramInfo() {
  OpenShadowWindowOrAbort(10, 2, 69, 4, InstallColor::Yellow, FrameStyle::Single,
                          InstallColor::Yellow);
  WriteAt(11, 3, InstallColor::Cyan, InstallerConfig->ProgramTitle);
  OpenShadowWindowOrAbort(3, 7, 76, 17, InstallColor::Cyan, FrameStyle::Single,
                          InstallColor::Green);
  WriteAt(31, 7, InstallColor::Green, InfoHeading);
  for (size_t i = 1; i <= InfoLineCount; ++i)
    WriteAt(5, uint8_t(8 + i), InstallColor::White, InstallerConfig->InfoLine(i));
}

void OpenTargetWindow() {
  OpenWindowOrStop(3, 20, 76, 22, InstallColor::Yellow, InstallColor::Green);
  WriteAt(5, TargetRow, InstallColor::Yellow, TargetLabel);
}

// A refused start question or a failed check goes round again without resetting TargetDirectory.
// The loop is left by a passed CheckTarget or by ending the program.
void PromptForTarget() {
  for (;;) {
    EditOptions->UpperCase = 1;
    EditFieldColored(Installer->TargetDirectory, TargetLength, TargetLength, TargetColumn,
                     TargetRow, InstallColor::Message);
    if (EditExitFlags->ExitEsc) {
      CursorNormal();
      FinishInstaller();
    }
    if (!AskYesNo(StartQuestion, 10, InstallColor::Background, InstallColor::Yellow, true))
      continue;
    if (CheckTarget()) return;
  }
}

CountedString<255> CompleteTargetPath(const CountedString<50>& entry) {
  std::span<const uint8_t> text = entry.Text();
  CountedString<255> path;
  path.Clear();
  // With D:\TOOLS current on drive D, "D:GAMES" becomes "D:\TOOLS" plus "GAMES", so
  // "D:\TOOLS\GAMES". "D:" alone becomes "D:\TOOLS".
  if (text.size() >= 2 && text[1] == ':') {
    const uint8_t letter = UpCaseChar(text[0]);
    CountedString<80> directory;
    // The order of the tests matters: the drive is looked up only for a letter, which keeps its
    // number within 1 to 26. "D:\GAMES" is already complete and returns unchanged.
    if ((text.size() > 2 && text[2] == '\\') || letter < 'A' || letter > 'Z' ||
        DriveDirectoryPath(uint8_t(letter - 'A' + 1), directory) != DosError::None) {
      path.Assign(text);
      return path;
    }
    path.Assign(directory);
    text = text.subspan(2);
  } else if (!text.empty() && text[0] == '\\') {
    // A rooted entry without a drive takes only the letter and colon of the start directory:
    // "\GAMES" becomes "C:\GAMES" when the installer started on C.
    path.Assign(Installer->StartDirectory.Text().first(2));
  } else {
    path.Assign(Installer->StartDirectory);
  }
  // A root such as "C:\" already ends in a backslash and gets no second one. An empty rest adds
  // nothing.
  if (!text.empty() && text[0] != '\\' && path.At(path.Length()) != '\\') path.Append('\\');
  path.Append(text);
  return path;
}

bool CheckTarget() {
  Installer->TargetPath = CompleteTargetPath(Installer->TargetDirectory);
  OpenBusyWindow(CheckingText, 28);
  // Taken before EnterTarget can change the directory or drive.
  const CountedString<80> returnPoint = CurrentDirectoryPath();
  // This has to come before EnterTarget, since the package name has no path and the search begins
  // in the current directory. AbandonInstallation closes the checking window itself.
  if (!VerifyPackage(PackageName)) AbandonInstallation(InstallError::PackageChanged);
  const std::optional<InstallError> failure = EnterTarget();
  CloseWindow(true);
  // On success the target stays current, and RunPackage relies on that to start its copy by
  // relative name.
  if (!failure) return true;
  // Without the way back, the next attempt would look for the package from the wrong directory.
  ReturnToDirectory(returnPoint.Text());
  ShowInstallError(*failure);
  return false;
}

void ShowInstallSuccess() {
  OpenShadowWindowOrAbort(4, 9, 75, 14, InstallColor::Cyan, FrameStyle::Single, InstallColor::Cyan);
  WriteAt(34, 9, InstallColor::Cyan, SuccessHeading);
  WriteAt(26, 11, InstallColor::Yellow, SuccessText);
  WriteAt(5, 12, InstallColor::Yellow, InstallerConfig->ClosingLine);
  WriteAt(6, 13, InstallColor::Yellow, KeyPrompt);
  WaitKey();
  CloseWindow(true);
}
