// BIOS video: mode byte and equipment word for the adapter, the cursor in
// the BIOS data area, video memory (B800h, B000h in mode 7) and the video
// service INT 10h (01h, 02h, 03h, 0Eh, 0Fh).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dos/core/config.h"
#include "dos/core/types.h"

namespace dos {

inline constexpr uint8_t TextColumns = 80;
inline constexpr uint8_t TextRows = 25;
inline constexpr uint8_t ColorTextMode = 3;
inline constexpr uint8_t MonochromeMode = 7;
// Bits 4-5 of the equipment word: the initial video mode.
inline constexpr uint16_t EquipmentVideoMask = 0x0030;
inline constexpr uint16_t EquipmentColor80 = 0x0020;
inline constexpr uint16_t EquipmentMono80 = 0x0030;

// The video service and the functions of it that the machine serves (AH).
inline constexpr uint8_t VideoVector = 0x10;
enum class VideoService : uint8_t {
  SetCursorShape = 0x01,
  SetCursorPosition = 0x02,
  ReadCursor = 0x03,
  Teletype = 0x0E,
  GetMode = 0x0F,
};

void StartBiosVideo(VideoAdapter adapter);
uint16_t VideoSegment();
FarPtr CellAddress(uint8_t column, uint8_t row);

struct CursorPlace {
  uint8_t Column, Row;
};
CursorPlace CursorOfPage0();
void SetCursorOfPage0(CursorPlace place);

// The cursor services of INT 10h, called through the interrupt as a
// program calls them.
void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine);
void BiosSetCursorPosition(uint8_t column, uint8_t row, uint8_t page);
struct BiosCursor {
  uint8_t Row, Column, FirstLine, LastLine;
};
BiosCursor BiosReadCursor(uint8_t page);

// One character at the cursor, as the teletype does it: CR, LF, BS and BEL
// act, the cursor wraps at the line end and the screen scrolls at the
// bottom. With an attribute the cell gets it; without, the cell keeps its
// own and a scroll blanks the new line in the attribute under the cursor.
void TeletypeCharacter(uint8_t character, std::optional<uint8_t> attribute);
// Teletype output of a text, with TAB moving to the next multiple of 8.
void TeletypeText(std::span<const uint8_t> text);
// Every cell blank in the attribute, the cursor at the top left.
void ClearTextScreen(uint8_t attribute);

// What the screen shows, for presents and dumps.
struct ScreenCell {
  uint8_t Character, Attribute;
  friend bool operator==(ScreenCell, ScreenCell) = default;
};
struct ScreenFrame {
  std::array<ScreenCell, TextColumns * TextRows> Cells;
  uint8_t CursorColumn, CursorRow;
  uint8_t CursorFirst, CursorLast;  // scan lines
  bool Monochrome;                  // mode 7
  friend bool operator==(const ScreenFrame&, const ScreenFrame&) = default;
};
ScreenFrame CaptureScreen();

}  // namespace dos

// What the programs use of this header.
using dos::BiosCursor;
using dos::BiosReadCursor;
using dos::BiosSetCursorPosition;
using dos::BiosSetCursorShape;
using dos::EquipmentMono80;
using dos::EquipmentVideoMask;
using dos::MonochromeMode;
using dos::TextColumns;
using dos::TextRows;
