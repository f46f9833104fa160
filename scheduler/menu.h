// The main screen of the interactive mode, the highlight bar that chooses
// among its options, and the information window.
#pragma once

#include <cstdint>

#include "dos/runtime/global.h"

// Where a menu's items lie: Rows x Columns items from column X of row Y,
// RowStep rows and ColumnStep columns apart, each under a bar BarWidth
// columns wide when chosen.
struct MenuGrid {
  uint8_t X, Y;
  uint8_t Rows, Columns;
  uint8_t RowStep, ColumnStep;
  uint8_t BarWidth;
};

// The three options of the main screen, one below the other.
inline constexpr MenuGrid MainMenuGrid{
    .X = 27, .Y = 9, .Rows = 3, .Columns = 1, .RowStep = 2, .ColumnStep = 1, .BarWidth = 26};

// Where the bar was, so that it comes back on the item chosen last.
struct MenuMemoryRecord {
  uint8_t Letter;  // 'a' + item index
  uint8_t Row;
  uint8_t Column;
  uint8_t LayoutKey;  // the grid of the last call but its row step, summed in 8 bits
};
static_assert(sizeof(MenuMemoryRecord) == 4);

extern Global<MenuMemoryRecord> MenuMemory;

// Places MenuMemory with its start values.
void StartMenu();

// Draws the main screen; the option window stays open on the window stack.
void DrawMainScreen();

// Moves a bar over the grid's items (numbered down each column) until
// Enter (the item's letter) or Escape (27); with function keys allowed,
// F1-F10 answer scan code x 256 + the letter.
uint16_t MenuSelect(const MenuGrid& grid, uint8_t highlight, uint8_t normal, bool functionKeys);

// Closes the option window, shows the information until a key, closes it.
void ShowInfoScreen();
