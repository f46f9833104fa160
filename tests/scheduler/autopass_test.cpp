/*
 * Checks the countdown screen, the swap notice and the warning windows by what they leave in text
 * video memory and by the BIOS ticks they take. The fixture supplies one command entry, which the
 * tests alter before they call ShowCountdown, and helpers that turn screen rows into UTF-8
 * strings. Those calls block, so the keys they are to meet are queued beforehand. A window that is
 * gone by the time its call returns is checked through screens dumped while it was open; reading
 * that dump shuts the machine down and therefore comes last.
 */
#include "scheduler/autopass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "dos/bios/speaker.h"
#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "dos/machine.h"
#include "launcher/swap.h"
#include "scheduler/appearance.h"
#include "tests/screen/screen_fixture.h"

using namespace dos;

namespace {

// The count advances about 18.2 times a second. The hardware is polled first so that the value
// read is current.
uint32_t Ticks() {
  PollHardware();
  return PeekDWord({BiosDataSegment, Bda::TickCount});
}

class CountdownTest : public ScreenTest {
 protected:
  void Configure(MachineConfig& c) override { c.ScreenDump = (dumps.Path() / "dump").string(); }
  void SetUp() override {
    ScreenTest::SetUp();
    if (HasFatalFailure()) return;
    PlaceAppearanceRecords();
    SetSchedulerColors();
    entry.Command.Assign("BACKUP.BAT /F");
    entry.LastRun = {1995, 6, 8, 4};
    entry.RunCount = 7;
    entry.AbortAllowed = 1;
  }

  // The result is UTF-8, so byte offsets match screen columns only as far as the row holds ASCII:
  // a frame glyph such as │ takes three bytes.
  static std::string Row(unsigned y) {
    uint8_t line[TextColumns];
    for (unsigned x = 0; x < TextColumns; ++x) line[x] = CharAt(x, y);
    return Cp437GlyphsToUtf8(line);
  }
  static bool RowInColor(unsigned y, unsigned x1, unsigned x2, uint8_t attribute) {
    for (unsigned x = x1; x <= x2; ++x)
      if (AttrAt(x, y) != attribute) return false;
    return true;
  }

  // The screens kept with {DUMP}, text rows only; ends the machine.
  std::vector<std::vector<std::string>> KeptScreens() {
    ShutdownMachine();
    std::ifstream in(config.ScreenDump);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::vector<std::string>> screens;
    // A kept screen takes 51 lines of the dump, and the first 25 are its text rows. A block cut
    // short at the end of the file is left out.
    for (size_t at = 0; at + 51 <= lines.size(); at += 51)
      screens.emplace_back(lines.begin() + long(at), lines.begin() + long(at) + 25);
    return screens;
  }

  TempDir dumps;
  CommandEntry entry{};
};

// Takes a string because the frame glyphs are several bytes long in UTF-8.
std::string Repeat(std::string_view glyph, size_t n) {
  std::string line;
  for (size_t i = 0; i < n; ++i) line += glyph;
  return line;
}

std::string Blanks(size_t n) { return std::string(n, ' '); }

TEST_F(CountdownTest, TheScreenOfACommandThatRunsWithoutSwapping) {
  // The x pattern makes a cell that the countdown fails to clear show up in the row comparisons.
  FillScreen('x', 0x07);
  const uint32_t start = Ticks();
  EXPECT_TRUE(ShowCountdown(entry, 7));
  // At about 18.2 ticks a second, 90 to 100 ticks are roughly five seconds.
  EXPECT_GE(Ticks() - start, 90u);
  EXPECT_LE(Ticks() - start, 100u);
  EXPECT_EQ(Row(0), "┌" + Repeat("─", 78) + "┐");
  EXPECT_EQ(Row(1), "│ ZYKLO-STAR V1.50" + Blanks(37) + "(C) 1995 ZYKLO-SOFT" + Blanks(5) + "│");
  EXPECT_EQ(Row(2), "╞" + Repeat("═", 78) + "╡");
  // The 13 characters of the command are centred in the 78 inside the frame: 32 blanks before and,
  // as 65 is odd, 33 after.
  EXPECT_EQ(Row(4), "│" + Blanks(32) + "BACKUP.BAT /F" + Blanks(33) + "│");
  EXPECT_EQ(Row(6), "│ LETZTE AUSFüHRUNG : 08.06.1995" + Blanks(20) + "AUSFÜHRUNGEN GESAMT :    7" +
                        Blanks(1) + "│");
  EXPECT_EQ(Row(8), "├" + Repeat("─", 78) + "┤");
  // The blocks are gone; the notice is centred in columns 9 to 68.
  EXPECT_EQ(Row(9), "│" + Blanks(21) + "- SPEICHER WIRD NICHT AUSGELAGERT -" + Blanks(22) + "│");
  EXPECT_EQ(Row(10), "└" + Repeat("─", 78) + "┘");
  EXPECT_EQ(Row(11), Blanks(80)) << "the whole screen was cleared";
  EXPECT_TRUE(RowInColor(1, 0, 79, 0x1F) && RowInColor(6, 0, 79, 0x1F) &&
              RowInColor(9, 0, 79, 0x1F));
  // The window is off the stack while its rows are still on the screen, and the cursor waits below
  // the frame in column 0 of row 12.
  EXPECT_EQ(Screen->WindowStack.Count, 0) << "closed without restoring";
  ReadCursor(0);
  EXPECT_EQ(Screen->CursorColumn, 0);
  EXPECT_EQ(Screen->CursorRow, 12);
}

// The key arrives in the second second of the countdown. ShowCountdown completes that second
// before it gives up, then holds the notice for another, which makes three seconds of about 18
// ticks.
TEST_F(CountdownTest, EscapeSkipsAfterTheBlocksOfItsSecond) {
  ASSERT_TRUE(PushKeys("{WAIT 30}{ESC}"));
  const uint32_t start = Ticks();
  EXPECT_FALSE(ShowCountdown(entry, 7));
  // Two seconds of countdown and one to read the notice.
  EXPECT_GE(Ticks() - start, 54u);
  EXPECT_LE(Ticks() - start, 60u);
  // Three blocks remain at either end, in columns 2 to 4 and 75 to 77, with the notice centred
  // between them.
  EXPECT_EQ(Row(9), "│ ■■■" + Blanks(13) + "         - AUSFÜHRUNG ABGEBROCHEN -         " +
                        Blanks(13) + "■■■ │");
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(Screen->WindowStack.Count, 0);
}

// F1 arrives as a zero followed by its scan code. Reading just the zero would leave the second
// half pending, so KeyPressed is checked besides KeyWaiting.
TEST_F(CountdownTest, OtherKeysAreReadAndIgnored) {
  ASSERT_TRUE(TypeAhead("x{F1}"));
  EXPECT_TRUE(ShowCountdown(entry, 7));
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyPressed()) << "the scan code of F1 was read too";
}

TEST_F(CountdownTest, WithoutEscapeThereIsNoCountdownAndSwappingLeavesTheLineEmpty) {
  entry.AbortAllowed = 0;
  const uint32_t start = Ticks();
  EXPECT_TRUE(ShowCountdown(entry, 7));
  // One tick is allowed because the counter may advance between the two readings even without a
  // wait.
  EXPECT_LE(Ticks() - start, 1u) << "no wait";
  EXPECT_EQ(Row(9), "│" + Blanks(21) + "- SPEICHER WIRD NICHT AUSGELAGERT -" + Blanks(22) + "│");
  entry.SwapOut = 1;
  EXPECT_TRUE(ShowCountdown(entry, 7));
  EXPECT_EQ(Row(9), "│" + Blanks(78) + "│");
}

// The day count is compared as a signed 16-bit number: 40000 days wrap to -25536, which is below
// 1000, so the date is shown. From 1001 on, dashes padded to the ten characters of a date replace
// it.
TEST_F(CountdownTest, LastRunShownUpTo1000DaysAndCountsRightAligned) {
  struct Case {
    int16_t days;
    uint16_t count;
    const char* shown;
  };
  const Case cases[] = {
      {1000, 0, "LETZTE AUSFüHRUNG : 08.06.1995"},
      {-1, 65535, "LETZTE AUSFüHRUNG : 08.06.1995"},
      {1001, 1234, "LETZTE AUSFüHRUNG : ------    "},
      {int16_t(-25536), 12, "LETZTE AUSFüHRUNG : 08.06.1995"},
  };
  entry.AbortAllowed = 0;
  for (const Case& c : cases) {
    entry.RunCount = c.count;
    EXPECT_TRUE(ShowCountdown(entry, c.days));
    // Offset 4 skips the three bytes of the frame glyph and one blank.
    EXPECT_EQ(Row(6).substr(4, std::string(c.shown).size()), c.shown) << c.days;
    const std::string count = std::to_string(c.count);
    // Counts are padded to four places, so 12 gets two blanks; 65535 has five digits and takes the
    // extra place. The size test keeps the unsigned subtraction from wrapping.
    const std::string shownCount = Blanks(count.size() < 4 ? 4 - count.size() : 0) + count;
    EXPECT_NE(Row(6).find("AUSFÜHRUNGEN GESAMT : " + shownCount), std::string::npos) << c.count;
  }
}

TEST_F(CountdownTest, TheSwapNoticeNamesThePreparedMediumForASecond) {
  struct Case {
    int16_t mode;
    int8_t medium;
    const char* notice;
  };
  const Case cases[] = {
      {0x0207, MediumEms, "- SPEICHER WIRD INS EMS AUSGELAGERT -"},
      {0x0207, MediumXms, "- SPEICHER WIRD INS XMS AUSGELAGERT -"},
      {0x0284, MediumFile, "- SPEICHER WIRD IN EINE DATEI AUSGELAGERT -"},
      {0, MediumNone, ""},
      {0x0207, MediumUnavailable, ""},
  };
  StartSwapEngine();
  for (const Case& c : cases) {
    // The c pattern shows which cells the notice writes: columns 9 to 68 are overwritten even by
    // an empty notice, while 1 to 8 and 69 to 78 keep their c.
    FillArea(1, 9, 78, 9, 0x1F, 'c');
    SwapState->SwapMedium = c.medium;
    const uint32_t start = Ticks();
    EXPECT_EQ(SwapNotice(1, c.mode, {}, {}), 0);
    EXPECT_GE(Ticks() - start, 18u);
    const std::string notice = c.notice;
    // An odd blank goes in front: the EMS notice has 37 characters, which gives (60 - 37 + 1) / 2
    // = 12 blanks before it and 11 after.
    const size_t front = (60 - notice.size() + 1) / 2;
    EXPECT_EQ(Row(9).substr(1, 78), "cccccccc" + Blanks(front) + notice +
                                        Blanks(60 - front - notice.size()) + "cccccccccc")
        << c.notice;
  }
}

TEST_F(CountdownTest, WarningWindowsNameTheCommandAndWaitForAKeyWithTheSiren) {
  CountedString<CommandLength> command;
  command.Assign("BACKUP.BAT /F");
  FillScreen('x', 0x07);
  const std::vector<uint8_t> before = VideoPage();
  // Gives the index of the first byte that differs from the page saved above, or the page size
  // when nothing differs.
  const auto firstDifference = [&] {
    const std::vector<uint8_t> now = VideoPage();
    return std::mismatch(now.begin(), now.end(), before.begin()).first - now.begin();
  };
  // One wait, dump and key for either window: the dump is taken while the window is open, and the
  // k then closes it.
  ASSERT_TRUE(PushKeys("{WAIT 40}{DUMP}k{WAIT 40}{DUMP}k"));
  ShowExitCodeWarning(3, command);
  EXPECT_EQ(firstDifference(), long(before.size())) << "the screen comes back";
  EXPECT_FALSE(RecordedTones().empty());
  command.Assign(std::string(70, 'L'));
  ShowLaunchError(command);
  // The longest command runs over both sides of the window, and what it
  // wrote there stays.
  EXPECT_EQ(Row(10).substr(0, 10), "xxxxxLLLLL");
  EXPECT_EQ(Row(10).substr(70, 10), "xxLLLxxxxx") << "the shadow is restored";
  // The 70 characters start in column 5, but the window and its shadow restore just columns 10 to
  // 71. The leftovers in 5 to 9 and 72 to 74 are painted over so that the rest of the page can be
  // compared.
  FillArea(5, 10, 9, 10, 0x07, 'x');
  FillArea(72, 10, 74, 10, 0x07, 'x');
  EXPECT_EQ(firstDifference(), long(before.size()));
  const auto screens = KeptScreens();
  ASSERT_EQ(screens.size(), 3u) << "two kept and the last";
  const auto& exit = screens[0];
  EXPECT_NE(exit[8].find("┤ ZYKLO-STAR - WARNUNG ├"), std::string::npos) << exit[8];
  EXPECT_NE(exit[10].find("│" + Blanks(22) + "BACKUP.BAT /F" + Blanks(23) + "│"), std::string::npos)
      << exit[10];
  EXPECT_NE(exit[12].find("│         AUFRUF WURDE BEENDET MIT ERRORLEVEL 3 !"), std::string::npos)
      << exit[12];
  EXPECT_NE(exit[14].find("│ < TASTE >"), std::string::npos) << exit[14];
  const auto& error = screens[1];
  // The command covers the frame at both sides, so this row is plain ASCII and byte offsets equal
  // columns.
  EXPECT_EQ(error[10].substr(0, 5 + 70 + 1), "xxxxx" + std::string(70, 'L') + "x") << error[10];
  EXPECT_NE(error[12].find("│          FEHLER BEI DER AUSFÜHRUNG AUFGETRETEN !"), std::string::npos)
      << error[12];
}

}  // namespace
