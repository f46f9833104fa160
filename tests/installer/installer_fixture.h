// A booted machine with the installer's records, the screen library and
// the launcher's environment started, and a spy on the BIOS wait for a key
// that keeps the screen of every wait and answers it with Enter, or, for
// a test that types keys, passes the wait on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dos/bios/keyboard.h"
#include "dos/console/console.h"
#include "dos/console/screendump.h"
#include "dos/core/cp437.h"
#include "dos/core/interrupts.h"
#include "installer/flow.h"
#include "installer/installer.h"
#include "tests/screen/screen_fixture.h"

// The texts of the messages 1 to 7, as the message window shows them.
inline constexpr const char* MessageTexts[] = {
    "      ZIEL-VERZEICHNIS EXISTIERT BEREITS !",
    "  ZIEL-VERZEICHNIS KANN NICHT ERSTELLT WERDEN !",
    "ZIEL-VERZEICHNIS KANN NICHT ANGESPROCHEN WERDEN !",
    "  NICHT GENÜGEND SPEICHERPLATZ ZUR VERFÜGUNG !",
    " FEHLER AUFGETRETEN - INSTALLATION ABGEBROCHEN !",
    "   DIE DATEI 'INSTALL.DAT' WURDE VERÄNDERT !",
    " DATEI 'INSTALL.CFG' KANN NICHT GELESEN WERDEN !",
};

inline std::vector<std::string> KeyWaitScreens;
inline FarPtr KeyboardVectorBefore;
inline bool KeyWaitAnswersEnter = true;

inline void KeyWaitSpy(Regs& regs) {
  if (regs.ah() == 0x00) KeyWaitScreens.push_back(ScreenDump());
  if (regs.ah() == 0x00 && KeyWaitAnswersEnter) {
    regs.ax = 0x1C0D;  // Enter
    return;
  }
  const FarPtr spy = dos::GetVector(dos::KeyboardVector);
  SetVector(dos::KeyboardVector, KeyboardVectorBefore);
  Interrupt(dos::KeyboardVector, regs);
  SetVector(dos::KeyboardVector, spy);
}

class InstallerTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure()) return;
    StartInstaller();
    KeyWaitScreens.clear();
    KeyWaitAnswersEnter = true;
    KeyboardVectorBefore = dos::GetVector(dos::KeyboardVector);
    SetVector(dos::KeyboardVector, HostEntry(KeyWaitSpy));
  }

  // Line y of a screen dump (characters in UTF-8, then attributes in hex).
  static std::string Row(const std::string& dump, unsigned y) {
    size_t start = 0;
    for (unsigned i = 0; i < y; ++i) start = dump.find('\n', start) + 1;
    return dump.substr(start, dump.find('\n', start) - start);
  }
  // count characters of the dump's screen from column x of row y, as UTF-8.
  static std::string Cells(const std::string& dump, unsigned x, unsigned y, size_t count) {
    const std::string row = Row(dump, y);
    size_t from = 0;
    for (unsigned column = 0; column < x; ++column) DecodeUtf8(row, from);
    size_t to = from;
    for (size_t k = 0; k < count && to < row.size(); ++k) DecodeUtf8(row, to);
    return row.substr(from, to - from);
  }
  static std::string Attributes(const std::string& dump, unsigned x, unsigned y) {
    return Row(dump, 26 + y).substr(2 * x, 2);
  }
};

// The installer started in C:\SETUP with C:\TOOLS on PATH; drive D: is a
// host directory of its own with a quota.
class SetupDirectoryTest : public InstallerTest {
 protected:
  static constexpr uint64_t DriveDQuota = 65536;

  void Configure(MachineConfig& machine) override {
    machine.StartDirectory = "C:\\SETUP";
    machine.Drives[3] =
        dos::DriveConfig{dos::DriveState::Mapped, driveD.Path().string(), false, DriveDQuota};
  }
  std::vector<std::string> Environment() const override { return {"PATH=C:\\TOOLS"}; }
  void SetUp() override {
    std::filesystem::create_directories(root.Path() / "SETUP");
    std::filesystem::create_directories(root.Path() / "TOOLS");
    InstallerTest::SetUp();
    if (HasFatalFailure()) return;
    Installer->StartDirectory.Assign("C:\\SETUP");
  }

  TempDir driveD;
};
