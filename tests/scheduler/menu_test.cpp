/*
 * Feeds key strings to MenuSelect on a test screen and checks the answer, the bar drawn and the
 * position remembered. Keys are queued with PushKeys before the menu runs and reads them. The
 * remembered position outlasts a call, so the order of calls within a test matters.
 */
#include "scheduler/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console/console.h"
#include "tests/screen/screen_fixture.h"

using namespace dos;

namespace {

constexpr uint8_t Highlight = 0x4F, Normal = 0x1F;

class MenuTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so it is checked here before
    // the menu starts.
    if (HasFatalFailure()) return;
    StartMenu();
  }

  // The main menu's call.
  static uint16_t MainMenu(const char* keys) {
    EXPECT_TRUE(PushKeys(keys));
    return MenuSelect(MainMenuGrid, Highlight, Normal, false);
  }
};

struct MenuCase {
  const char* keys;
  uint16_t answer;
};

TEST_F(MenuTest, ArrowsMoveTheBarAndOnlyEnterAndEscapeAnswer) {
  const MenuCase cases[] = {
      {"{ENTER}", 'a'},
      {"{DOWN}{ENTER}", 'b'},
      {"{DOWN}{DOWN}{DOWN}{ENTER}", 'a'},
      {"{UP}{ENTER}", 'c'},
      {"{LEFT}{RIGHT}{ENTER}", 'a'},
      {"abcJ {TAB}{BKSP}{F1}{F10}{HOME}{ENTER}", 'a'},
      {"{DOWN}{ESC}", 27},
  };
  // Without the reset a case would start where the last one left the bar: after the second it
  // stands on 'b', and three downs round the three items would answer 'b', not 'a'.
  for (const MenuCase& c : cases) {
    *MenuMemory = MenuMemoryRecord{'a', 0, 0, 0};
    EXPECT_EQ(MainMenu(c.keys), c.answer) << c.keys;
    EXPECT_FALSE(KeyWaiting()) << c.keys << ": every key was read";
  }
}

TEST_F(MenuTest, TheBarComesBackOnTheItemChosenLast) {
  EXPECT_EQ(MainMenu("{DOWN}{ENTER}"), 'b');
  EXPECT_EQ(MainMenu("{ENTER}"), 'b');
  EXPECT_EQ(MainMenu("{DOWN}{ESC}"), 27);
  EXPECT_EQ(MainMenu("{ENTER}"), 'c') << "Escape keeps where the bar was";
}

TEST_F(MenuTest, ALayoutSumOf256OrMoreAlwaysStartsOnTheFirstItem) {
  const auto wide = [](const char* keys) {
    EXPECT_TRUE(PushKeys(keys));
    constexpr MenuGrid Wide{
        .X = 100, .Y = 2, .Rows = 3, .Columns = 2, .RowStep = 2, .ColumnStep = 60, .BarWidth = 90};
    return MenuSelect(Wide, Highlight, Normal, false);  // sum 257
  };
  EXPECT_EQ(wide("{DOWN}{ENTER}"), 'b');
  EXPECT_EQ(wide("{ENTER}"), 'a');
  EXPECT_EQ(MainMenu("{ENTER}"), 'a') << "another layout starts anew";
}

TEST_F(MenuTest, AGridNumbersItsItemsDownEachColumnAndFunctionKeysAnswerWhenAllowed) {
  constexpr MenuGrid Grid{
      .X = 2, .Y = 2, .Rows = 3, .Columns = 2, .RowStep = 1, .ColumnStep = 30, .BarWidth = 20};
  // Right goes from 'a' to 'd', the second Right finds no further column and Down gives 'e'. F2
  // answers with its scan code 0x3C in the high byte and the item in the low one.
  PushKeys("{RIGHT}{RIGHT}{DOWN}{F2}");
  EXPECT_EQ(MenuSelect(Grid, Highlight, Normal, true), 0x3C00 + 'e');
  PushKeys("{LEFT}{LEFT}{F10}");
  EXPECT_EQ(MenuSelect(Grid, Highlight, Normal, true), 0x4400 + 'b');
}

TEST_F(MenuTest, TheBarHighlightsItsRowAndIsGoneAfterTheAnswer) {
  FillScreen(' ', Normal);
  // Static because the hook is a plain function pointer, whose lambda can capture nothing.
  static std::vector<std::vector<uint8_t>> rows;
  rows.clear();
  Screen->ReadKeyHook = +[] {
    std::vector<uint8_t> highlighted;
    // A cell is stored as its column plus 100 for each row below 9: row 11, column 52 gives 252,
    // which still fits a byte.
    for (unsigned y = 9; y <= 13; ++y)
      for (unsigned x = 0; x < 80; ++x)
        if (AttrAt(x, y) == Highlight) highlighted.push_back(uint8_t(y * 100 + x - 900));
    rows.push_back(highlighted);
    return ReadKey();
  };
  EXPECT_EQ(MainMenu("{DOWN}{ENTER}"), 'b');
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 26u);
  EXPECT_EQ(rows[0].front(), 27) << "row 9 from column 27";
  EXPECT_EQ(rows[0].back(), 52);
  ASSERT_EQ(rows[1].size(), 26u);
  EXPECT_EQ(rows[1].front(), 200 + 27) << "row 11";
  for (unsigned x = 0; x < 80; ++x) EXPECT_EQ(AttrAt(x, 11), Normal) << x;
}

}  // namespace
