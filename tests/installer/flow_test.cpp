/*
 * Drives the installer's dialogue with scripted keys and checks what it shows, creates and leaves
 * behind. Prompt stores an entry, queues the keys and runs the dialogue as a program; the tests
 * then read the screens saved at each key wait, the current directory and the host directories
 * behind drives C: and D:. Other tests call the path completion, the success window and the window
 * openers directly. The saved screens add up within a test, so a test that prompts several times
 * clears them before it looks for messages again.
 */
#include "installer/flow.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dos/console/console.h"
#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/runtime.h"
#include "installer/packagerun.h"
#include "screen/dialogs.h"
#include "tests/installer/installer_fixture.h"
#include "tools/mkinstall/hostfiles.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// The top row must start with this text once the installer has ended.
constexpr auto Banner = "ZYKLO-INSTALL 1.00  (C) 1995 ZYKLO-SOFT";

// A sealed package in the start directory, a configuration in memory and
// keys typed from scripts.
class FlowTest : public SetupDirectoryTest {
 protected:
  void SetUp() override {
    SetupDirectoryTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this one has to stop by
    // itself instead of working on a fixture that is half set up.
    if (HasFatalFailure()) return;
    WriteHostFile("SETUP/INSTALL.DAT", Sealed("the package program"));
    // Key waits must take the scripted keys here; TheSuccessWindow turns the automatic Enter on
    // again for itself.
    KeyWaitAnswersEnter = false;
    InstallerConfig->ProgramTitle.Assign("EIN PROGRAMM");
    for (size_t i = 1; i <= InfoLineCount; ++i)
      InstallerConfig->InfoLine(i).Assign("Zeile " + std::to_string(i));
    InstallerConfig->ClosingLine.Assign("Viel Spass");
    InstallerConfig->RequiredSpace = 1000;
  }

  // The dialogue from the start screen, the target window open, then the
  // prompt with the keys; answers the exit code (0 too when the checks
  // passed and the prompt returned).
  static int Prompt(const std::string& entry, const std::string& keys) {
    Installer->TargetDirectory.Assign(entry);
    // The keys are queued before the run starts. In "{ENTER}jx{ESC}", Enter confirms the field, j
    // accepts the question, x answers the message and Escape ends the prompt.
    EXPECT_TRUE(PushKeys(keys)) << keys;
    return RunAsProgram([] {
      DrawInstallerBackground();
      ShowProgramInfo();
      OpenTargetWindow();
      PromptForTarget();
    });
  }

  // The codes of the message windows the key waits showed, in order.
  static std::vector<int> MessagesShown() {
    std::vector<int> codes;
    for (const std::string& screen : KeyWaitScreens) {
      // A message window is known by its title at column 31 of row 9; screens of other key waits
      // are skipped.
      if (Cells(screen, 31, 9, 18) != "┤ FEHLER-MELDUNG ├") continue;
      for (int code = 1; code <= 7; ++code) {
        const std::string text = MessageTexts[code - 1];
        // The width is taken from the CP437 form, which has one byte for each screen cell; in
        // UTF-8 an umlaut would count twice. Codes start at 1 and the table at 0.
        if (Cells(screen, 16, 11, Utf8ToCp437(text).size()) == text) codes.push_back(code);
      }
    }
    return codes;
  }

  // The field on the screen of the last key wait.
  static std::string FieldShown() {
    // There must have been at least one key wait, since back() on an empty list is undefined.
    const std::string& screen = KeyWaitScreens.back();
    std::string field = Cells(screen, 25, 21, 49);
    // For a field of blanks find_last_not_of gives npos, and adding 1 wraps to 0, so the result is
    // an empty string.
    return field.substr(0, field.find_last_not_of(' ') + 1);
  }

  static std::string CurrentDirectory() { return std::string(CurrentDirectoryPath().View()); }

  bool Ended() const {
    // An ended installer has closed all its windows and shows the banner at the start of row 0.
    return Screen->WindowStack.Count == 0 &&
           Row(ScreenDump(), 0).substr(0, std::strlen(Banner)) == Banner;
  }
};

// Each entry, typed over the default, confirmed, then the message is
// answered and Escape ends the prompt.
struct PromptCase {
  const char* entry;
  int message;
};

// Message 1 stands for a target that exists, which includes the empty entry and a bare drive, as
// both lead to a current directory. Message 2 covers a target that cannot be created, such as
// C:\NO\SUB without its parent or a drive that is not there.
TEST_F(FlowTest, MessagesOneToFourReturnToThePromptWithTheEntryKept) {
  fs::create_directories(root.Path() / "EXIST");
  fs::create_directories(root.Path() / "SETUP" / "HIER");
  fs::create_directories(driveD.Path() / "VOLL");
  const PromptCase cases[] = {
      {"C:\\EXIST", 1}, {"", 1},        {"C:", 1},          {"C:\\", 1},    {"D:", 1},
      {"HIER", 1},      {"\\EXIST", 1}, {"C:\\NO\\SUB", 2}, {"Q:\\NEU", 2}, {"C:\\SETUP\\", 1},
      {"1:\\X", 2},
  };
  for (const PromptCase& c : cases) {
    KeyWaitScreens.clear();
    EXPECT_EQ(Prompt(c.entry, "{ENTER}jx{ESC}"), 0) << c.entry;
    EXPECT_EQ(MessagesShown(), std::vector<int>{c.message}) << c.entry;
    EXPECT_EQ(FieldShown(), c.entry) << "the entry stays for correction";
    EXPECT_EQ(CurrentDirectory(), "C:\\SETUP") << c.entry;
    EXPECT_TRUE(Ended()) << c.entry;
  }
  // The failed C:\NO\SUB must not have created the missing parent on the way.
  EXPECT_FALSE(fs::exists(root.Path() / "NO"));
}

TEST_F(FlowTest, ANewDirectoryThatCannotBeEnteredGivesMessage3AndStays) {
  // The first change of directory finds no target; the second, after the
  // creation, fails.
  PlanFailure({{Service::Dos, uint16_t(DosFunction::ChangeDirectory) << 8}, 2, 5});
  EXPECT_EQ(Prompt("C:\\NEU", "{ENTER}jx{ESC}"), 0);
  EXPECT_EQ(MessagesShown(), std::vector<int>{3});
  EXPECT_TRUE(fs::is_directory(root.Path() / "NEU"));
  EXPECT_EQ(CurrentDirectory(), "C:\\SETUP");
}

TEST_F(FlowTest, FreeSpaceEqualToTheNeedPassesOneByteMoreGivesMessage4) {
  // The need is one byte above the free space of D:, whose new directory takes nothing from the
  // quota; below, the need equals the quota and passes.
  InstallerConfig->RequiredSpace = uint32_t(DriveDQuota + 1);
  EXPECT_EQ(Prompt("D:\\KNAPP", "{ENTER}jx{ESC}"), 0);
  EXPECT_EQ(MessagesShown(), std::vector<int>{4});
  EXPECT_TRUE(fs::is_directory(driveD.Path() / "KNAPP")) << "the new directory stays";
  EXPECT_EQ(CurrentDirectory(), "C:\\SETUP") << "back on drive C:";

  InstallerConfig->RequiredSpace = uint32_t(DriveDQuota);
  // Without this the message of the first prompt would still be found after the second.
  KeyWaitScreens.clear();
  EXPECT_EQ(Prompt("D:\\GENAU", "{ENTER}j"), 0);
  EXPECT_TRUE(MessagesShown().empty());
  EXPECT_EQ(CurrentDirectory(), "D:\\GENAU") << "the target is current for the run";
  EXPECT_EQ(Screen->WindowStack.Count, 3) << "title, information and target stay open";
}

// The need is compared as a signed number: 0x80000000 counts as negative and passes, while as an
// unsigned number it would be over two billion bytes and give message 4.
TEST_F(FlowTest, ANeedOfZeroOrBelowAlwaysPasses) {
  // The package is made large so that its copy alone takes up more than the quota of D:.
  WriteHostFile("SETUP/INSTALL.DAT", Sealed(std::string(70000, 'x')));
  // D: holds more than its quota: no free space at all.
  fs::copy_file(root.Path() / "SETUP" / "INSTALL.DAT", driveD.Path() / "FULL");
  for (const int32_t need : {0, -1, int32_t(0x80000000)}) {
    InstallerConfig->RequiredSpace = uint32_t(need);
    // The remainders 0, 295 and 648 give the targets N0, N295 and N648, so each round creates a
    // directory that is not there yet.
    const std::string target = "D:\\N" + std::to_string(uint32_t(need) % 1000);
    EXPECT_EQ(Prompt(target, "{ENTER}j"), 0) << need;
    EXPECT_TRUE(MessagesShown().empty()) << need;
    EXPECT_EQ(CurrentDirectory(), target);
    // A prompt that passes leaves its target current, so the next round needs the way back to the
    // start directory.
    ReturnToDirectory(Installer->StartDirectory.Text());
  }
}

// The package is first changed and then removed, in that order, because the loop starts with
// false. The keys hold no Escape: after message 6 the installer ends by itself and does not return
// to the prompt.
TEST_F(FlowTest, AChangedOrMissingPackageGivesMessage6AndTheEndBeforeAnythingIsCreated) {
  for (const bool missing : {false, true}) {
    KeyWaitScreens.clear();
    if (missing)
      fs::remove(root.Path() / "SETUP" / "INSTALL.DAT");
    else
      WriteHostFile("SETUP/INSTALL.DAT", "changed" + Sealed("the package program"));
    EXPECT_EQ(Prompt("D:\\NEU", "{ENTER}jx"), 0);
    EXPECT_EQ(MessagesShown(), std::vector<int>{6});
    EXPECT_TRUE(Ended());
    EXPECT_FALSE(fs::exists(driveD.Path() / "NEU"));
    EXPECT_EQ(CurrentDirectory(), "C:\\SETUP");
  }
}

TEST_F(FlowTest, EscapeInTheQuestionReturnsToThePromptEscapeInTheFieldEnds) {
  // The cursor is hidden first, so the normal shape found at the end must have been set by the
  // installer. The BIOS keeps the start line, 6, in the high byte and the end line, 7, in the low
  // byte.
  CursorHidden();
  // The first Enter opens the question and Escape leaves it; the second Enter opens it again and n
  // declines. Both ways lead back to the field, where the last Escape ends the installer.
  EXPECT_EQ(Prompt("D:\\NEU", "{ENTER}{ESC}{ENTER}n{ESC}"), 0);
  EXPECT_TRUE(MessagesShown().empty());
  EXPECT_FALSE(fs::exists(driveD.Path() / "NEU"));
  EXPECT_TRUE(Ended());
  EXPECT_EQ(PeekBios(Bda::CursorShape + 1), 6) << "the normal cursor";
  EXPECT_EQ(PeekBios(Bda::CursorShape), 7);
}

TEST_F(FlowTest, TheScreensOfTheDialogue) {
  InstallerConfig->InfoLine(3).Clear();
  // Eight deletes are more than enough for the seven characters of the default. The first Enter
  // confirms the new entry and the second accepts the question.
  EXPECT_EQ(Prompt("d:\\ziel", "{DEL}{DEL}{DEL}{DEL}{DEL}{DEL}{DEL}{DEL}c:\\neu{ENTER}{ENTER}"), 0);
  ASSERT_GE(KeyWaitScreens.size(), 2u);
  const std::string& prompt = KeyWaitScreens.front();
  EXPECT_EQ(Cells(prompt, 28, 0, 23), "PROGRAMM - INSTALLATION");
  EXPECT_EQ(Cells(prompt, 66, 24, 13), "ESC = ABBRUCH");
  EXPECT_EQ(Cells(prompt, 0, 1, 3), "▓▓▓");
  EXPECT_EQ(Attributes(prompt, 0, 1), "1F");
  EXPECT_EQ(Cells(prompt, 11, 3, 12), "EIN PROGRAMM");
  EXPECT_EQ(Attributes(prompt, 11, 3), "0B");
  EXPECT_EQ(Attributes(prompt, 10, 2), "0E") << "the title's frame";
  EXPECT_EQ(Cells(prompt, 31, 7, 17), "┤ PROGRAMM-INFO ├");
  EXPECT_EQ(Attributes(prompt, 31, 7), "0A");
  EXPECT_EQ(Cells(prompt, 5, 9, 7), "Zeile 1");
  EXPECT_EQ(Attributes(prompt, 5, 9), "0F");
  EXPECT_EQ(Cells(prompt, 5, 11, 7), "       ") << "an empty line leaves its row blank";
  EXPECT_EQ(Cells(prompt, 5, 15, 7), "Zeile 7");
  EXPECT_EQ(Cells(prompt, 5, 21, 18), "ZIEL-VERZEICHNIS :");
  EXPECT_EQ(Attributes(prompt, 5, 21), "0E");
  EXPECT_EQ(Cells(prompt, 25, 21, 7), "d:\\ziel") << "the default as stored";
  // The coloured field runs from column 24 to 74, one cell more on each side than the 49
  // characters from column 25 to 73.
  for (unsigned x : {24u, 25u, 74u}) EXPECT_EQ(Attributes(prompt, x, 21), "4F") << x;
  EXPECT_EQ(Attributes(prompt, 75, 21), "0E");
  EXPECT_EQ(Attributes(prompt, 3, 20), "0A") << "the target's frame";

  // The question over the typed entry, then the success of the checks.
  const std::string* question = nullptr;
  // The loop keeps the last screen that shows the question; the assertion after it guards the
  // dereferences below.
  for (const std::string& screen : KeyWaitScreens)
    if (Row(screen, 11).find("INSTALLATION STARTEN ?") != std::string::npos) question = &screen;
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(Cells(*question, 25, 21, 6), "C:\\NEU") << "typed letters become capitals";
  EXPECT_EQ(Attributes(*question, 24, 21), "0E") << "the field's colour is gone";
  EXPECT_TRUE(fs::is_directory(root.Path() / "NEU"));
  EXPECT_EQ(CurrentDirectory(), "C:\\NEU");
}

TEST_F(FlowTest, ADefaultOfFiftyCharactersIsCutToFortyNineForTheChecks) {
  // 49 characters name a directory that exists; the 50th would name another.
  std::string existing = "C:";
  // The length is 2 for the drive, 5 times 9 for the levels and 2 for the last part, which makes
  // 49.
  for (int level = 0; level < 5; ++level) existing += "\\ABCDEFGH";
  existing += "\\A";
  ASSERT_EQ(existing.size(), 49u);
  fs::create_directories(root.Path() / "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/A");
  InstallerConfig->DefaultTarget.Assign(existing + "B");
  EXPECT_EQ(Prompt(existing + "B", "{ENTER}jx{ESC}"), 0);
  // Message 1 proves the cut: uncut, the path would end in AB, a directory that does not exist.
  EXPECT_EQ(MessagesShown(), std::vector<int>{1});
  EXPECT_EQ(Installer->TargetPath, existing);
}

struct CompletionCase {
  const char* entry;
  const char* path;
};

TEST_F(FlowTest, RelativeEntriesAreCompletedAgainstTheStartDirectory) {
  fs::create_directories(driveD.Path() / "ARBEIT");
  // DOS keeps a current directory for each drive. This sets the one of D:, so "D:" and "d:sub" are
  // completed from D:\ARBEIT, while entries without a drive still use the start directory.
  ASSERT_EQ(DosChangeDirectory(ScratchAsciiz("D:\\ARBEIT")).Error, DosError::None);
  // Completion only joins texts: "..\X" is not resolved and "sub" keeps its small letters. Entries
  // whose drive cannot be used, such as Q:, 1: or @:, come back as typed.
  const CompletionCase cases[] = {
      {"C:\\ZIEL", "C:\\ZIEL"},
      {"NEU", "C:\\SETUP\\NEU"},
      {"A\\B", "C:\\SETUP\\A\\B"},
      {"..\\X", "C:\\SETUP\\..\\X"},
      {"\\TOP", "C:\\TOP"},
      {"", "C:\\SETUP"},
      {"D:", "D:\\ARBEIT"},
      {"d:sub", "D:\\ARBEIT\\sub"},
      {"D:\\", "D:\\"},
      {"Q:X", "Q:X"},
      {"1:X", "1:X"},
      {"@:X", "@:X"},
  };
  for (const CompletionCase& c : cases) {
    CountedString<50> entry;
    entry.Assign(c.entry);
    EXPECT_EQ(CompleteTargetPath(entry), c.path) << c.entry;
  }
  Installer->StartDirectory.Assign("C:\\");
  CountedString<50> entry;
  entry.Assign("NEU");
  EXPECT_EQ(CompleteTargetPath(entry), "C:\\NEU") << "no second backslash at the root";
}

TEST_F(FlowTest, ARelativeEntryIsCreatedInTheStartDirectoryAndTheRunUsesIt) {
  WriteHostFile("SETUP/INSTALL.DAT", Sealed("the package program"));
  EXPECT_EQ(Prompt("PROG", "{ENTER}j"), 0);
  EXPECT_TRUE(MessagesShown().empty());
  EXPECT_TRUE(fs::is_directory(root.Path() / "SETUP" / "PROG"));
  // The target is made current for the package run that follows the prompt.
  EXPECT_EQ(CurrentDirectory(), "C:\\SETUP\\PROG");
  EXPECT_EQ(Installer->TargetPath, "C:\\SETUP\\PROG");
  EXPECT_EQ(Installer->TargetDirectory, "PROG") << "the field keeps what was typed";
}

TEST_F(FlowTest, TheSuccessWindow) {
  KeyWaitAnswersEnter = true;
  // The whole screen gets a pattern first, so any cell the closed window fails to restore shows up
  // in the comparison at the end.
  FillArea(0, 0, 79, 24, 0x1F, 178);
  const std::string before = ScreenDump();
  ShowInstallSuccess();
  ASSERT_EQ(KeyWaitScreens.size(), 1u);
  const std::string& shown = KeyWaitScreens[0];
  EXPECT_EQ(Cells(shown, 34, 9, 8), "┤ INFO ├");
  EXPECT_EQ(Attributes(shown, 34, 9), "0B");
  EXPECT_EQ(Cells(shown, 26, 11, 26), "INSTALLATION ERFOLGREICH !");
  EXPECT_EQ(Attributes(shown, 26, 11), "0E");
  EXPECT_EQ(Cells(shown, 5, 12, 10), "Viel Spass");
  EXPECT_EQ(Cells(shown, 6, 13, 7), "<TASTE>");
  EXPECT_EQ(Attributes(shown, 6, 13), "0E");
  EXPECT_EQ(Cells(shown, 4, 14, 1), "└");
  EXPECT_EQ(ScreenDump(), before);
}

// Windows that cannot be opened: the target, checking and running windows
// end the installer with 1 and leave the screen as it is; the others go through the
// low-memory stop with 255.
TEST_F(FlowTest, AWindowWithoutMemoryEndsWithOneOr255) {
  struct WindowCase {
    const char* name;
    // A plain function pointer suffices, since the lambdas in the table capture nothing.
    void (*open)();
    int code;
  };
  const WindowCase cases[] = {
      {"target", OpenTargetWindow, 1},
      {"checking", [] { (void)CheckTarget(); }, 1},
      {"running", RunPackage, 1},
      {"title", ShowProgramInfo, 255},
      {"success", ShowInstallSuccess, 255},
      {"message", [] { ShowInstallError(InstallError::TargetExists); }, 255},
  };
  for (const WindowCase& c : cases) {
    // The pattern is drawn anew for each case, because the stop with 255 may leave another screen
    // behind.
    FillArea(0, 0, 79, 24, 0x1F, 178);
    // The heap may hold more than one block can: take it all in pieces.
    std::vector<std::pair<FarPtr, uint16_t>> taken;
    // Each round takes the largest free block, at most 0xFFF0 bytes because a size has 16 bits,
    // until nothing is left and no window can save its background.
    while (const uint32_t room = MaxAvail()) {
      const uint16_t size = uint16_t(std::min<uint32_t>(room, 0xFFF0));
      taken.emplace_back(GetMem(size), size);
      ASSERT_FALSE(taken.back().first.IsNil());
    }
    EXPECT_EQ(RunAsProgram(c.open), c.code) << c.name;
    // The stop with 1 clears nothing and writes nothing.
    if (c.code == 1) {
      EXPECT_EQ(Cells(ScreenDump(), 0, 0, 2), "▓▓") << c.name;
    }
    // Each block goes back with the size it was taken with, so the next case starts with the heap
    // free again.
    for (const auto& [block, size] : taken) FreeMem(block, size);
  }
  EXPECT_FALSE(fs::exists(driveD.Path() / "NEU"));
}

}  // namespace
