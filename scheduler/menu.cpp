/*
 * Draws the main screen and the information window, and runs the highlight bar that chooses an
 * item. StartMenu has to come first, since the bar's place lives in MenuMemory, the record that
 * MenuSelect, MoveBar and ItemLetter all work on. DrawMainScreen leaves the option window open,
 * MenuSelect colours its bar over the texts there, and ShowInfoScreen closes that window before it
 * opens its own. The banner and information texts are scrambled by Store and brought back by
 * WriteStored just before they are written.
 */
#include "scheduler/menu.h"

#include "dos/core/cp437.h"
#include "dos/runtime/crt.h"
#include "scheduler/appearance.h"
#include "screen/descramble.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

Global<MenuMemoryRecord> MenuMemory;

namespace {

// The key bytes of the texts below.
constexpr uint8_t FirstKey = 0x5A, SecondKey = 0x3C;

// A text stored scrambled, with the room its place on the screen has.
template <size_t N>
struct StoredText {
  uint8_t x, y;
  Cp437Literal<N> scrambled;
};

// Works at compile time. Room counts code page 437 characters, not UTF-8 bytes, so the ü of
// "führt" takes one place; a text of another length stops the build.
template <size_t Room, Utf8Literal S>
consteval auto Store(uint8_t x, uint8_t y) {
  constexpr auto plain = operator""_cp437<S>();
  static_assert(plain.size == Room, "the text must fill its room exactly");
  return StoredText<Room>{x, y, Scramble(plain, FirstKey, SecondKey)};
}

// Descramble takes the same two keys in the same order as Scramble in Store; a change to one call
// has to go into the other, or the screen shows garbage.
template <size_t N>
void WriteStored(const StoredText<N>& stored) {
  CountedString<N> text;
  text.Assign(stored.scrambled.Span());
  WriteAt(stored.x, stored.y, *NormalColor, Descramble(text, FirstKey, SecondKey));
}

// The banner lines under the main screen; the version follows the first.
constexpr auto BannerFirst = Store<19, "Zyklo-Star Version ">(29, 22);
constexpr auto BannerSecond = Store<31, "Befehle zum Start nach Zeitplan">(25, 23);

constexpr auto InfoTitle = Store<22, "┤ INFO ZU ZYKLO-STAR ├">(29, 4);
constexpr auto InfoLine1 =
    Store<66, "Zyklo-Star führt bis zu 15 Kommandos beim Start des Computers aus,">(7, 6);
constexpr auto InfoLine2 =
    Store<65, "jedes nach seinem eigenen Abstand von 1 bis 99 Tagen. Ein Eintrag">(7, 7);
constexpr auto InfoLine3 =
    Store<62, "mit 7 Tagen startet einmal pro Woche, einer mit 1 Tag täglich.">(7, 8);
constexpr auto InfoLine4 =
    Store<64, "Vor jedem Aufruf zählt ein Countdown, in dem ESC abbrechen kann.">(7, 9);
constexpr auto InfoLine5 =
    Store<67, "Kommandos, Abstände und Schalter trägt man im Editor des Menüs ein.">(7, 10);
constexpr auto InfoAuto =
    Store<58, "Aufruf ZYKLOS /AUTO: AUTOEXEC.BAT, unter Linux: ~/.profile">(7, 14);
constexpr auto InfoGreeting = Store<13, "Viel Erfolg !">(51, 15);
constexpr auto InfoMaker = Store<13, "ZYKLO-SOFT 95">(51, 16);
constexpr auto InfoKey = Store<7, "<TASTE>">(6, 18);

constexpr uint8_t Background = 0xB0;  // ░
constexpr uint8_t LineCharacter = 0xC4, LeftJunction = 0xC7, RightJunction = 0xB6;

// A double frame round the whole screen, the title line and the two banner
// lines parted by lines across from the patterned middle, and on it the
// window of the options, which MainMenuGrid's bar goes over.
struct MainScreenLayout {
  uint8_t UpperLine, LowerLine;  // the rows of the lines across
  ScreenPlace Title, VersionLabel;
  ScreenBox Pattern, Options;
  ScreenPlace OptionsTitle, Edit, Info, Leave;
};
// The rows of Edit, Info and Leave have to agree with MainMenuGrid, which puts its bars on rows 9,
// 11 and 13. A bar covers columns 27 to 52, round the 24 columns of the Edit text from 28 to 51.
constexpr MainScreenLayout MainScreen{
    .UpperLine = 2,
    .LowerLine = 21,
    .Title = {2, 1},
    .VersionLabel = {63, 1},
    .Pattern = {1, 3, 78, 20},
    .Options = {7, 7, 72, 15},
    .OptionsTitle = {26, 7},
    .Edit = {28, 9},
    .Info = {30, 11},
    .Leave = {30, 13},
};
constexpr auto VersionLabelText = "VERSION : "_cp437;
constexpr ScreenBox InfoWindow{4, 4, 75, 19};

// The bar's item from its row and column.
uint8_t ItemLetter(uint8_t rows) {
  // Items count down each column: with 3 rows, row 2 of column 0 is 'c' and row 0 of column 1 is
  // 'd'.
  return uint8_t('a' + MenuMemory->Row + rows * MenuMemory->Column);
}

// Rows wrap round and columns stop at the edge: with 3 rows, Down from row 2 goes to row 0 and Up
// from row 0 to row 2, while Left in column 0 changes nothing. Other scan codes leave the bar
// where it is.
void MoveBar(uint8_t scan, uint8_t rows, uint8_t columns) {
  MenuMemoryRecord& menu = *MenuMemory;
  switch (scan) {
    case Scan::Down: menu.Row = menu.Row + 1 < rows ? uint8_t(menu.Row + 1) : 0; break;
    case Scan::Up: menu.Row = menu.Row > 0 ? uint8_t(menu.Row - 1) : uint8_t(rows - 1); break;
    case Scan::Left:
      if (menu.Column > 0) --menu.Column;
      break;
    case Scan::Right:
      if (menu.Column + 1 < columns) ++menu.Column;
      break;
    default: break;
  }
}

bool IsFunctionKey(uint8_t scan) { return scan >= Scan::F1 && scan <= Scan::F10; }

}  // namespace

void StartMenu() {
  PlaceGlobal(MenuMemory);
  MenuMemory->Letter = 'a';
}

void DrawMainScreen() {
  const uint8_t normal = *NormalColor;
  DrawFrame(WholeScreen, FrameStyle::Double, normal);
  FillArea(InsideFrame(WholeScreen), normal, ' ');
  DrawCrossLine(MainScreen.UpperLine, LeftJunction, LineCharacter, RightJunction);
  DrawCrossLine(MainScreen.LowerLine, LeftJunction, LineCharacter, RightJunction);
  WriteAt(MainScreen.Title, normal, "> ZYKLO-STAR <"_cp437);
  WriteAt(MainScreen.VersionLabel, normal, VersionLabelText);
  WriteAt(uint8_t(MainScreen.VersionLabel.X + VersionLabelText.size), MainScreen.VersionLabel.Y,
          normal, ProgramVersion);
  WriteStored(BannerFirst);
  WriteAt(uint8_t(BannerFirst.x + BannerFirst.scrambled.size), BannerFirst.y, normal,
          ProgramVersion);
  WriteStored(BannerSecond);
  // The pattern fills rows 3 to 20, between the lines at 2 and 21, and has to be laid before the
  // window opens on top of it.
  FillArea(MainScreen.Pattern, normal, Background);
  OpenShadowWindowOrAbort(MainScreen.Options, normal, FrameStyle::Single, normal);
  WriteAt(MainScreen.OptionsTitle, normal, "┤ GEWÜNSCHTE OPTION WÄHLEN ├"_cp437);
  WriteAt(MainScreen.Edit, normal, "Kommando-Datei editieren"_cp437);
  WriteAt(MainScreen.Info, normal, "Info über Zyklo-Star"_cp437);
  WriteAt(MainScreen.Leave, normal, "Zyklo-Star verlassen"_cp437);
}

uint16_t MenuSelect(const MenuGrid& grid, uint8_t highlight, uint8_t normal, bool functionKeys) {
  MenuMemoryRecord& menu = *MenuMemory;
  // A sum of 256 or more never matches the 8-bit key: such a menu always
  // starts on its first item.
  const uint16_t layout =
      uint16_t(grid.X + grid.Y + grid.Rows + grid.Columns + grid.ColumnStep + grid.BarWidth);
  if (layout != menu.LayoutKey) {
    menu.LayoutKey = uint8_t(layout);
    menu.Letter = 'a';
    menu.Row = 0;
    menu.Column = 0;
  }
  for (;;) {
    const uint8_t barX = uint8_t(grid.X + menu.Column * grid.ColumnStep);
    const uint8_t barY = uint8_t(grid.Y + menu.Row * grid.RowStep);
    const ScreenBox bar{barX, barY, uint8_t(barX + grid.BarWidth - 1), barY};
    ColorArea(bar, highlight);
    uint8_t key;
    // Other plain characters are swallowed here; a 0 announces a key without a character, whose
    // scan code the next read delivers.
    do key = Screen->ReadKeyHook();
    while (key != 0 && key != KeyChar::Escape && key != KeyChar::Enter);
    // A key without a character counts by its scan code from here on.
    const bool extended = key == 0;
    if (extended) key = ReadKey();
    // The bar is wiped before any return or move, so that no highlighted item stays behind.
    ColorArea(bar, normal);
    if (key == KeyChar::Escape) return KeyChar::Escape;
    // Answers without moving the bar: F1, scan code 3Bh, on item 'b' gives 3B62h.
    if (extended && functionKeys && IsFunctionKey(key)) return uint16_t(key << 8 | menu.Letter);
    if (extended) MoveBar(key, grid.Rows, grid.Columns);
    menu.Letter = ItemLetter(grid.Rows);
    if (key == KeyChar::Enter) return menu.Letter;
  }
}

// Closes two windows, the option window at the start and its own at the end, so the option window
// is no longer open on return.
void ShowInfoScreen() {
  CloseWindow(true);
  OpenShadowWindowOrAbort(InfoWindow, *NormalColor, FrameStyle::Single, *NormalColor);
  WriteStored(InfoTitle);
  WriteStored(InfoLine1);
  WriteStored(InfoLine2);
  WriteStored(InfoLine3);
  WriteStored(InfoLine4);
  WriteStored(InfoLine5);
  WriteStored(InfoAuto);
  WriteStored(InfoGreeting);
  WriteStored(InfoMaker);
  WriteStored(InfoKey);
  WaitKey();
  CloseWindow(true);
}
