/*
 * Checks the installer's run of a package: the copy into the target directory, the start of that
 * copy, and the redirection of standard output to a file and back. CheckAndRun performs the target
 * check and the run inside one program, as the run depends on what the check prepared. Its exit
 * code is 0 for good and failed runs alike, so the tests judge by the kept screens, the open
 * windows, the current directory and the host directory behind drive D:. A failed run shows
 * message 5, closes its windows and returns to C:\SETUP.
 */
#include "installer/packagerun.h"

#include <filesystem>
#include <string>
#include <vector>

#include "dos/console/console.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/fs/sharing.h"
#include "dos/runtime/runtime.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/otherprogram.h"
#include "tools/mkinstall/hostfiles.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// What DOS answers for handle 1 while it stands for the console; any other word means the output
// is still redirected.
constexpr uint16_t ConsoleDeviceInfo = 0x80D3;

// Screens at the opens and creations of files, when the checking and the
// running window are up.
inline std::vector<std::string> FileOpenScreens;
// Must be set before FileOpenSpy is put on the vector, as the spy passes every call on through it.
inline FarPtr DosVectorBefore;

// Keeps the screen before an open or creation is carried out, then lets DOS do the call. The
// earlier vector is in place meanwhile, since raising the interrupt with the spy still on it would
// call the spy again without end.
void FileOpenSpy(Regs& regs) {
  if (regs.ah() == uint8_t(DosFunction::Open) || regs.ah() == uint8_t(DosFunction::Create))
    FileOpenScreens.push_back(ScreenDump());
  const FarPtr spy = GetVector(DosVector);
  SetVector(DosVector, DosVectorBefore);
  Interrupt(DosVector, regs);
  SetVector(DosVector, spy);
}

CountedString<255> Text(const std::string& text) {
  CountedString<255> counted;
  counted.Assign(text);
  return counted;
}

class PackageRunTest : public SetupDirectoryTest {
 protected:
  void SetUp() override {
    SetupDirectoryTest::SetUp();
    // The list is global and outlives a test, and the base fixture clears only its own.
    FileOpenScreens.clear();
  }

  // The checks for the target, then the run; answers the exit code.
  static int CheckAndRun(const std::string& target) {
    // The function run as a program captures nothing, so the target reaches it through the
    // installer's record.
    Installer->TargetDirectory.Assign(target);
    return RunAsProgram([] {
      if (CheckTarget()) RunPackage();
    });
  }

  bool EndedWithMessage5() const {
    // Guards the access to the first screen and also rules out a second message.
    if (KeyWaitScreens.size() != 1) return false;
    // Message 5 is 48 cells wide and has no umlaut, so its text can be compared directly.
    return Cells(KeyWaitScreens[0], 16, 11, 48) == MessageTexts[4] &&
           Screen->WindowStack.Count == 0 && CurrentDirectoryPath() == "C:\\SETUP";
  }
};

TEST_F(PackageRunTest, ASuccessfulRunReturnsWithTheRunningWindowOpenInTheTarget) {
  // The script ends itself with exit 0, so the shell does not reach the trailer behind it. It
  // writes to a relative name, which shows that the child runs in the target directory, and the
  // "0" it writes shows that it got no arguments.
  WriteHostFile("SETUP/INSTALL.DAT", Sealed("#!/bin/sh\necho $# > ARGS.TXT\nexit 0\n"));
  EXPECT_EQ(CheckAndRun("D:\\NEU"), 0);
  EXPECT_TRUE(KeyWaitScreens.empty()) << "no message";
  EXPECT_EQ(Screen->WindowStack.Count, 1) << "the running window";
  EXPECT_EQ(CurrentDirectoryPath(), "D:\\NEU");
  EXPECT_EQ(ReadWholeFile(driveD.Path() / "NEU" / "ARGS.TXT"), "0\n");
  EXPECT_FALSE(fs::exists(driveD.Path() / "NEU" / "QMV$INST.EXE"));
  EXPECT_EQ(PackageRun->OutputRedirected, 0);
}

TEST_F(PackageRunTest, APackageFoundOnlyAlongPathPassesTheCheckAndFailsTheCopy) {
  // The check searches PATH and finds the package there, but the copy does not, so the failure
  // comes only after the target directory was created.
  WriteHostFile("TOOLS/INSTALL.DAT", Sealed("program"));
  EXPECT_EQ(CheckAndRun("D:\\NEU"), 0);
  EXPECT_TRUE(EndedWithMessage5());
  EXPECT_TRUE(fs::is_directory(driveD.Path() / "NEU")) << "the target stays";
  EXPECT_TRUE(fs::is_empty(driveD.Path() / "NEU"));
}

TEST_F(PackageRunTest, ADiskThatFillsDuringTheCopyLeavesNoPartialCopy) {
  // 100,000 bytes do not fit the quota of 65,536 on drive D:, so the copy starts and then runs out
  // of room.
  WriteHostFile("SETUP/INSTALL.DAT", Sealed(std::string(100000, 'p')));
  EXPECT_EQ(CheckAndRun("D:\\NEU"), 0);
  EXPECT_TRUE(EndedWithMessage5());
  EXPECT_TRUE(fs::is_directory(driveD.Path() / "NEU"));
  EXPECT_TRUE(fs::is_empty(driveD.Path() / "NEU"));
}

TEST_F(PackageRunTest, AProgramThatCannotStartGivesMessage5AndTheCopyIsDeleted) {
  // The sum is right and the copy succeeds; only the start fails, as the text is no program.
  WriteHostFile("SETUP/INSTALL.DAT", Sealed("no program at all"));
  EXPECT_EQ(CheckAndRun("D:\\NEU"), 0);
  EXPECT_TRUE(EndedWithMessage5());
  EXPECT_TRUE(fs::is_empty(driveD.Path() / "NEU"));
}

TEST_F(PackageRunTest, TheCheckingAndTheRunningWindow) {
  DosVectorBefore = GetVector(DosVector);
  SetVector(DosVector, HostEntry(FileOpenSpy));
  WriteHostFile("SETUP/INSTALL.DAT", Sealed("no program at all"));
  FillArea(0, 0, 79, 24, 0x1F, 178);
  EXPECT_EQ(CheckAndRun("D:\\NEU"), 0);
  // Opens: the package for its check, then for the copy with the copy's creation.
  ASSERT_GE(FileOpenScreens.size(), 3u);
  // The first screen belongs to the check's open, the second to the copy's open of the package and
  // the third to the creation of the copy.
  const std::string& checking = FileOpenScreens[0];
  EXPECT_EQ(Cells(checking, 28, 11, 26), "DATEN WERDEN ÜBERPRÜFT ...");
  // 8E is yellow on black with the blink bit set.
  EXPECT_EQ(Attributes(checking, 28, 11), "8E");
  EXPECT_EQ(Cells(checking, 10, 10, 1), "┌");
  EXPECT_EQ(Attributes(checking, 10, 10), "0A");
  EXPECT_EQ(Attributes(checking, 11, 11), "0B");
  EXPECT_EQ(Cells(checking, 69, 12, 1), "┘");
  const std::string& running = FileOpenScreens[2];
  EXPECT_EQ(Cells(running, 30, 11, 22), "INSTALLATION LÄUFT ...");
  EXPECT_EQ(Attributes(running, 30, 11), "8E");
  EXPECT_EQ(Attributes(running, 10, 12), "0A");
}

TEST_F(PackageRunTest, CopyPackageCopiesWholeFilesAndEmptiesAnOldDestination) {
  std::string bytes;
  for (int i = 0; i < 45000; ++i) bytes += char(i * 7);
  WriteHostFile("SETUP/INSTALL.DAT", bytes);
  // The old file is twice as long as the package, so bytes left behind it would show in the
  // comparison.
  WriteHostFile("SETUP/OLD.EXE", std::string(90000, 'o'));
  EXPECT_TRUE(CopyPackage(Text("C:\\SETUP\\INSTALL.DAT"), Text("C:\\SETUP\\OLD.EXE")));
  EXPECT_EQ(ReadHostFile("SETUP/OLD.EXE"), bytes);
  WriteHostFile("SETUP/EMPTY", "");
  EXPECT_TRUE(CopyPackage(Text("C:\\SETUP\\EMPTY"), Text("D:\\EMPTY.EXE")));
  EXPECT_TRUE(fs::exists(driveD.Path() / "EMPTY.EXE"));

  EXPECT_FALSE(CopyPackage(Text("C:\\SETUP\\MISSING"), Text("D:\\A.EXE")));
  EXPECT_FALSE(fs::exists(driveD.Path() / "A.EXE"));
  // The package opens here and only the destination fails, so the handle already open for reading
  // has to be closed.
  EXPECT_FALSE(CopyPackage(Text("C:\\SETUP\\INSTALL.DAT"), Text("D:\\NO\\A.EXE")));
  // Neither copy left a handle open.
  const DosAnswer handle = DosOpen(ScratchAsciiz("NUL"), OpenRead);
  ASSERT_TRUE(handle.Ok());
  // Handles 0 to 4 are the standard ones and DOS gives the lowest free number, so a handle left
  // open would push this above 5.
  EXPECT_EQ(handle.Value, 5);
  DosClose(handle.Value);
}

// The copy opens the package as the configuration is opened: read-only in
// compatibility mode, which goes together with other compatibility opens,
// and, on a read-only file, with holders that deny only writing.
struct HolderCase {
  const char* name;
  uint8_t holderMode;
  bool readOnlyPackage = false;
  bool copies;
};

void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }

class HeldPackageCopyTest : public PackageRunTest,
                            public ::testing::WithParamInterface<HolderCase> {};

// Holders that deny writing or nothing let the package check read, as its open is deny-none, yet
// they stop this copy, so a package can pass the check and still fail here.
TEST_P(HeldPackageCopyTest, CopiesOnlyWhereTheHolderAllowsACompatibilityRead) {
  WriteHostFile("SETUP/INSTALL.DAT", "data");
  if (GetParam().readOnlyPackage)
    fs::permissions(root.Path() / "SETUP" / "INSTALL.DAT", fs::perms::owner_read);
  SetSharingRetry(2, 1);
  const OtherProgramHolding other("C:\\SETUP\\INSTALL.DAT", GetParam().holderMode);
  ASSERT_TRUE(other.Holds());
  EXPECT_EQ(CopyPackage(Text("C:\\SETUP\\INSTALL.DAT"), Text("D:\\A.EXE")), GetParam().copies);
  // A refused open of the package must not leave an empty destination behind.
  EXPECT_EQ(fs::exists(driveD.Path() / "A.EXE"), GetParam().copies);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, HeldPackageCopyTest,
    ::testing::Values(
        HolderCase{.name = "Compatibility", .holderMode = OpenReadWrite, .copies = true},
        HolderCase{
            .name = "DenyWrite", .holderMode = OpenReadWrite | ShareDenyWrite, .copies = false},
        HolderCase{.name = "DenyNone", .holderMode = OpenRead | ShareDenyNone, .copies = false},
        HolderCase{.name = "DenyWriteOnAReadOnlyFile",
                   .holderMode = OpenRead | ShareDenyWrite,
                   .readOnlyPackage = true,
                   .copies = true},
        HolderCase{.name = "DenyAllOnAReadOnlyFile",
                   .holderMode = OpenRead | ShareDenyAll,
                   .readOnlyPackage = true,
                   .copies = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageRunTest, OutputGoesToTheFileAndComesBackToCon) {
  const FarPtr text = ScratchAsciiz("written");
  EXPECT_TRUE(RedirectOutput(Text("C:\\SETUP\\OUT.TXT")));
  EXPECT_EQ(PackageRun->OutputRedirected, 1);
  ASSERT_EQ(DosWrite(1, text, 7).Value, 7);
  RestoreOutput();
  EXPECT_EQ(PackageRun->OutputRedirected, 0);
  EXPECT_EQ(ReadHostFile("SETUP/OUT.TXT"), "written");
  EXPECT_EQ(DosIoctlDeviceInfo(1).Value, ConsoleDeviceInfo);

  // A second restore changes nothing; a name that cannot be created keeps
  // the output where it is.
  EXPECT_TRUE(RedirectOutput(Text("NUL")));
  // NUL is a device too, but its information word differs from the console's, so the redirection
  // can be seen.
  EXPECT_NE(DosIoctlDeviceInfo(1).Value, ConsoleDeviceInfo);
  RestoreOutput();
  RestoreOutput();
  EXPECT_EQ(DosIoctlDeviceInfo(1).Value, ConsoleDeviceInfo);
  EXPECT_FALSE(RedirectOutput(Text("C:\\NO\\OUT.TXT")));
  EXPECT_EQ(PackageRun->OutputRedirected, 0);
  EXPECT_EQ(DosIoctlDeviceInfo(1).Value, ConsoleDeviceInfo);
}

}  // namespace
