// The main screen of the interactive mode, the highlight bar that chooses
// among its options, and the information window.
#pragma once

#include <cstdint>

#include "dos/runtime/global.h"

// Where the bar was, so that it comes back on the item chosen last.
struct MenuMemoryRecord {
  uint8_t Letter;  // 'a' + item index
  uint8_t Row;
  uint8_t Column;
  uint8_t LayoutKey;  // the layout arguments of the last call, summed in 8 bits
};
static_assert(sizeof(MenuMemoryRecord) == 4);

extern Global<MenuMemoryRecord> MenuMemory;

// Places MenuMemory with its start values.
void StartMenu();

// Draws the main screen; the option window stays open on the window stack.
void DrawMainScreen();

// Moves a bar over rows x columns items (numbered down each column) until
// Enter (the item's letter) or Escape (27); with function keys allowed,
// F1-F10 answer scan code x 256 + the letter.
uint16_t MenuSelect(uint8_t x, uint8_t y, uint8_t rows, uint8_t columns, uint8_t rowStep,
                    uint8_t columnStep, uint8_t width, uint8_t highlight, uint8_t normal,
                    bool functionKeys);

// Closes the option window, shows the information until a key, closes it.
void ShowInfoScreen();
