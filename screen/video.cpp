/*
 * Draws text by writing character and attribute bytes into the video segment that DetectVideo
 * stores in Screen, so DetectVideo has to run before the drawing calls. CellAt turns a position
 * into an address for each access, and rectangles include both of their corners. SaveCells and
 * RestoreCells move rows between the screen and a packed buffer whose size RegionBytes gives.
 */
#include "dos/bios/video.h"

#include <array>

#include "dos/core/memory.h"
#include "screen/screen.h"

namespace {

// Corners top-left, top-right, bottom-left, bottom-right, then the
// vertical and the horizontal line, for styles 1 to 4.
struct FrameCharacters {
  uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Vertical, Horizontal;
};
// The rows follow the numbering of FrameStyle, because DrawFrame takes the style's number minus
// one as the index.
constexpr std::array<FrameCharacters, 4> FrameTable = {{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4},
    {0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD},
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
}};

// Cell number n counts row by row from the top left; the offset wraps
// inside the video segment, so no rectangle reaches outside the machine.
FarPtr CellAt(unsigned n) { return {Screen->VideoSegment, uint16_t(n * 2)}; }
// With 80 columns, x 81 in row 2 is cell 241, which is column 1 of row 3.
FarPtr CellAt(unsigned x, unsigned y) { return CellAt(y * TextColumns + x); }

// Both ends count: 5 to 7 gives 3. Reversed ends give 0 instead of a negative difference turned
// into a huge unsigned number.
unsigned SpanLength(uint8_t first, uint8_t last) {
  return last >= first ? unsigned(last - first + 1) : 0;
}

// Visits every cell of a rectangle row by row.
template <class Visit>
void ForEachCell(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, Visit visit) {
  // The counters are wider than the corners, since a byte counter could never pass a last row or
  // column of 255.
  for (unsigned y = y1; y <= y2; ++y)
    for (unsigned x = x1; x <= x2; ++x) visit(x, y);
}

void StoreCell(FarPtr cell, uint8_t character, uint8_t attribute) {
  PokeByte(cell, character);
  PokeByte(cell + 1, attribute);
}

void SetAttribute(unsigned x, unsigned y, uint8_t attribute) {
  PokeByte(CellAt(x, y) + 1, attribute);
}

}  // namespace

void DetectVideo() {
  if (PeekBios(Bda::VideoMode) == MonochromeMode) {
    Screen->VideoSegment = MonoVideoSegment;
    Screen->IsColor = 0;
    return;
  }
  Screen->VideoSegment = ColorVideoSegment;
  // Colour memory alone does not mean colour: equipment bits set to 80-column mono leave IsColor
  // at 0.
  Screen->IsColor = (PeekBiosWord(Bda::Equipment) & EquipmentVideoMask) != EquipmentMono80;
}

void PutCell(uint8_t x, uint8_t y, uint8_t character, uint8_t attribute) {
  StoreCell(CellAt(x, y), character, attribute);
}

void FillArea(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
              uint8_t character) {
  ForEachCell(x1, y1, x2, y2, [&](unsigned x, unsigned y) {
    PutCell(uint8_t(x), uint8_t(y), character, attribute);
  });
}

void ColorArea(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  ForEachCell(x1, y1, x2, y2, [&](unsigned x, unsigned y) { SetAttribute(x, y, attribute); });
}

void WriteAt(uint8_t x, uint8_t y, uint8_t attribute, std::span<const uint8_t> text) {
  const unsigned start = y * TextColumns + x;
  for (size_t i = 0; i < text.size(); ++i)
    StoreCell(CellAt(start + unsigned(i)), text[i], attribute);
}

// Attribute 0x1F becomes 0x0F and then 0x07. With the top bit set, 0x9E becomes 0x1E and then
// 0x16, and a second call would turn that into 0x06.
void DimCell(uint8_t x, uint8_t y) {
  const FarPtr at = CellAt(x, y) + 1;
  const uint8_t a = PeekByte(at);
  // A blinking (or bright background) cell keeps its background colour.
  const uint8_t dimmed = (a & 0x80) ? uint8_t(a & 0x7F) : uint8_t(a & 0x0F);
  PokeByte(at, uint8_t(dimmed & ~0x08));
}

uint32_t RegionBytes(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  // Ten columns by four rows take 80 bytes. The largest byte corners give 131072, more than 16
  // bits hold, so callers must check before narrowing.
  return SpanLength(x1, x2) * SpanLength(y1, y2) * 2;
}

// Rows lie in the buffer without gaps, so RestoreCells needs the same corners to put them back in
// place.
void SaveCells(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, FarPtr buffer) {
  const uint16_t rowBytes = uint16_t(SpanLength(x1, x2) * 2);
  for (unsigned y = y1; y <= y2; ++y, buffer = buffer + rowBytes)
    CopyMemory(buffer, CellAt(x1, y), rowBytes);
}

void RestoreCells(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, FarPtr buffer) {
  const uint16_t rowBytes = uint16_t(SpanLength(x1, x2) * 2);
  for (unsigned y = y1; y <= y2; ++y, buffer = buffer + rowBytes)
    CopyMemory(CellAt(x1, y), buffer, rowBytes);
}

void DrawFrame(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, FrameStyle style,
               uint8_t attribute) {
  const unsigned row = unsigned(style) - 1;
  // A style of 0 wraps to a huge row number, so this one test turns away values on both sides of
  // the table.
  if (row >= FrameTable.size()) return;
  const FrameCharacters& f = FrameTable[row];
  PutCell(x1, y1, f.TopLeft, attribute);
  PutCell(x2, y1, f.TopRight, attribute);
  PutCell(x1, y2, f.BottomLeft, attribute);
  PutCell(x2, y2, f.BottomRight, attribute);
  // The sides stop short of the corners: from 2 to 5 the line covers columns 3 and 4.
  for (unsigned x = x1 + 1u; x + 1 <= x2; ++x) {
    PutCell(uint8_t(x), y1, f.Horizontal, attribute);
    PutCell(uint8_t(x), y2, f.Horizontal, attribute);
  }
  for (unsigned y = y1 + 1u; y + 1 <= y2; ++y) {
    PutCell(x1, uint8_t(y), f.Vertical, attribute);
    PutCell(x2, uint8_t(y), f.Vertical, attribute);
  }
}

void DrawShadow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  const unsigned below = y2 + 1u;
  // For a window from column 10 to 20 and row 5 to 8, this dims columns 13 to 22 of row 9; the
  // loop below dims columns 21 and 22 of rows 6 to 9.
  for (unsigned x = x1 + 3u; x <= x2 + 2u; ++x) DimCell(uint8_t(x), uint8_t(below));
  // The two corner cells below the right strip are dimmed a second time here.
  for (unsigned y = y1 + 1u; y <= below; ++y) {
    DimCell(uint8_t(x2 + 1), uint8_t(y));
    DimCell(uint8_t(x2 + 2), uint8_t(y));
  }
}
