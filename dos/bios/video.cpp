/*
 * Keeps an 80 by 25 text screen in emulated memory, with the mode, cursor and shape in the BIOS
 * data area as the only state. StartBiosVideo fills both and hooks the interrupt; from then on
 * programs come in through VideoServiceRoutine, and the BiosSet and BiosRead calls take the same
 * way by raising the interrupt themselves. Text goes through TeletypeCharacter, which writes
 * cells, moves the cursor of page 0 and scrolls. CaptureScreen copies the result out for display.
 */
#include "dos/bios/video.h"

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"

namespace dos {

namespace {

constexpr uint16_t PageBytes = 0x1000;
constexpr uint16_t PageSizeOffset = 0x4C;
constexpr uint8_t Pages = 8;
constexpr uint8_t BlankAttribute = 0x07;
constexpr uint8_t Bel = 7, Bs = 8, Tab = 9, Lf = 10, Cr = 13;
constexpr unsigned TabWidth = 8;

// Read from memory each time, so a change of the mode byte also moves VideoSegment and each
// address made from it.
bool InMonochromeMode() { return PeekBios(Bda::VideoMode) == MonochromeMode; }

// Two bytes a page, column first and then row. The remainder keeps any page number inside the
// eight slots: page 9 uses the slot of page 1.
uint16_t CursorSlot(uint8_t page) { return uint16_t(Bda::CursorPosition + (page % Pages) * 2); }

// Rows 1-24 move up one, the last row is blanked in the attribute.
void ScrollUp(uint8_t attribute) {
  // Moves 24 rows of 160 bytes, 3840 in all. Source and target overlap, with the target 160 bytes
  // lower, so the copy has to work for overlapping ranges.
  CopyMemory(CellAddress(0, 0), CellAddress(0, 1), (TextRows - 1) * TextColumns * 2u);
  for (uint8_t column = 0; column < TextColumns; ++column) {
    PokeByte(CellAddress(column, TextRows - 1), ' ');
    PokeByte(CellAddress(column, TextRows - 1) + 1, attribute);
  }
}

void VideoServiceRoutine(Regs& regs) {
  // A function without a case here returns with the registers unchanged.
  switch (VideoService(regs.ah())) {
    case VideoService::SetCursorShape:
      PokeBios(Bda::CursorShape, regs.cl());
      PokeBios(Bda::CursorShape + 1, regs.ch());
      break;
    case VideoService::SetCursorPosition:
      PokeBios(CursorSlot(regs.bh()), regs.dl());
      PokeBios(CursorSlot(regs.bh()) + 1, regs.dh());
      break;
    case VideoService::ReadCursor:
      regs.set_dl(PeekBios(CursorSlot(regs.bh())));
      regs.set_dh(PeekBios(CursorSlot(regs.bh()) + 1));
      regs.set_cl(PeekBios(Bda::CursorShape));
      regs.set_ch(PeekBios(Bda::CursorShape + 1));
      break;
    // Only AL counts: the character goes to page 0 and the cell keeps its attribute, whatever BH
    // and BL hold.
    case VideoService::Teletype: TeletypeCharacter(regs.al(), std::nullopt); break;
    case VideoService::GetMode:
      regs.set_al(PeekBios(Bda::VideoMode));
      regs.set_ah(uint8_t(PeekBiosWord(Bda::VideoColumns)));
      regs.set_bh(PeekBios(Bda::ActivePage));
      break;
  }
}

Regs VideoCall(VideoService service) {
  Regs regs;
  regs.set_ah(uint8_t(service));
  return regs;
}

}  // namespace

void StartBiosVideo(VideoAdapter adapter) {
  const bool mono = adapter == VideoAdapter::Mono;
  // Tests for Color where the line above tests for Mono: an adapter that is neither would get the
  // monochrome equipment bits together with color mode 3 and port 3D4h.
  const uint16_t equipment = adapter == VideoAdapter::Color ? EquipmentColor80 : EquipmentMono80;
  PokeBiosWord(Bda::Equipment,
               uint16_t((PeekBiosWord(Bda::Equipment) & ~EquipmentVideoMask) | equipment));
  // Has to be set before the fill below, because VideoSegment picks the segment from this byte.
  PokeBios(Bda::VideoMode, mono ? MonochromeMode : ColorTextMode);
  PokeBiosWord(Bda::VideoColumns, TextColumns);
  PokeBiosWord(PageSizeOffset, PageBytes);
  PokeBios(Bda::ActivePage, 0);
  PokeBiosWord(Bda::CrtPort, mono ? 0x3B4 : 0x3D4);
  PokeBios(Bda::VideoRows, TextRows - 1);
  // The cursor each adapter starts with: lines 6-7 of 8, 11-12 of 14.
  PokeBios(Bda::CursorShape + 1, mono ? 11 : 6);
  PokeBios(Bda::CursorShape, mono ? 12 : 7);
  for (uint8_t page = 0; page < Pages; ++page) PokeBiosWord(CursorSlot(page), 0);
  // One page of 4096 bytes in monochrome, eight pages or 32768 bytes otherwise. The loop steps by
  // 2, a blank and its attribute.
  const uint32_t bytes = mono ? PageBytes : uint32_t(PageBytes) * Pages;
  for (uint32_t i = 0; i < bytes; i += 2) {
    PokeByte(FarPtr{VideoSegment(), uint16_t(i)}, ' ');
    PokeByte(FarPtr{VideoSegment(), uint16_t(i + 1)}, BlankAttribute);
  }
  SetVector(VideoVector, HostEntry(VideoServiceRoutine));
}

uint16_t VideoSegment() { return InMonochromeMode() ? MonoVideoSegment : ColorVideoSegment; }

FarPtr CellAddress(uint8_t column, uint8_t row) {
  // Column 5 of row 2 is cell 165, at offset 330. Nothing is checked here: column 80 is the first
  // cell of the next row.
  return {VideoSegment(), uint16_t((row * TextColumns + column) * 2)};
}

void BiosSetCursorShape(uint8_t firstLine, uint8_t lastLine) {
  Regs regs = VideoCall(VideoService::SetCursorShape);
  regs.set_ch(firstLine);
  regs.set_cl(lastLine);
  Interrupt(VideoVector, regs);
}

void BiosSetCursorPosition(uint8_t column, uint8_t row, uint8_t page) {
  Regs regs = VideoCall(VideoService::SetCursorPosition);
  regs.set_bh(page);
  regs.set_dh(row);
  regs.set_dl(column);
  Interrupt(VideoVector, regs);
}

BiosCursor BiosReadCursor(uint8_t page) {
  Regs regs = VideoCall(VideoService::ReadCursor);
  regs.set_bh(page);
  Interrupt(VideoVector, regs);
  return {regs.dh(), regs.dl(), regs.ch(), regs.cl()};
}

CursorPlace CursorOfPage0() { return {PeekBios(CursorSlot(0)), PeekBios(CursorSlot(0) + 1)}; }

void SetCursorOfPage0(CursorPlace place) {
  PokeBios(CursorSlot(0), place.Column);
  PokeBios(CursorSlot(0) + 1, place.Row);
}

void TeletypeCharacter(uint8_t character, std::optional<uint8_t> attribute) {
  ConsoleBeforeTeletype();
  // Read after the hook above, so a cursor moved during that call is the one used.
  CursorPlace at = CursorOfPage0();
  // A cursor a program put off the screen comes back to its edge.
  if (at.Column >= TextColumns) at.Column = TextColumns - 1;
  if (at.Row >= TextRows) at.Row = TextRows - 1;
  bool newLine = false;
  switch (character) {
    case Bel: RingBell(); break;
    case Bs:
      if (at.Column > 0) --at.Column;
      break;
    case Cr: at.Column = 0; break;
    case Lf: newLine = true; break;
    default:
      PokeByte(CellAddress(at.Column, at.Row), character);
      if (attribute) PokeByte(CellAddress(at.Column, at.Row) + 1, *attribute);
      // The wrap comes at once: a character in column 79 leaves the cursor in column 0 of the next
      // row, or scrolls on the last row.
      if (++at.Column == TextColumns) {
        at.Column = 0;
        newLine = true;
      }
  }
  if (newLine) {
    if (at.Row + 1 < TextRows) {
      ++at.Row;
    } else {
      // The row stays 24. The attribute is read before the scroll, and after a wrap the column is
      // already 0, so the first cell of the old last row decides the color of the new one.
      ScrollUp(attribute.value_or(PeekByte(CellAddress(at.Column, at.Row) + 1)));
    }
  }
  SetCursorOfPage0(at);
  ConsoleAfterTeletype(character);
}

void TeletypeText(std::span<const uint8_t> text) {
  for (const uint8_t byte : text) {
    if (byte != Tab) {
      TeletypeCharacter(byte, std::nullopt);
      continue;
    }
    // At least one space is written, so a tab in column 8 goes on to 16. From column 76 four
    // spaces wrap to column 0, which also ends the loop.
    do TeletypeCharacter(' ', std::nullopt);
    while (CursorOfPage0().Column % TabWidth != 0);
  }
}

void ClearTextScreen(uint8_t attribute) {
  for (uint8_t row = 0; row < TextRows; ++row)
    for (uint8_t column = 0; column < TextColumns; ++column) {
      PokeByte(CellAddress(column, row), ' ');
      PokeByte(CellAddress(column, row) + 1, attribute);
    }
  SetCursorOfPage0({0, 0});
}

ScreenFrame CaptureScreen() {
  ScreenFrame frame;
  // Starts at offset 0, so it is page 0 that is captured, whatever page the BIOS area calls
  // active.
  const auto bytes = MemoryBytesAt(FarPtr{VideoSegment(), 0}, TextColumns * TextRows * 2u);
  for (size_t i = 0; i < frame.Cells.size(); ++i) frame.Cells[i] = {bytes[i * 2], bytes[i * 2 + 1]};
  const CursorPlace cursor = CursorOfPage0();
  frame.CursorColumn = cursor.Column;
  frame.CursorRow = cursor.Row;
  frame.CursorFirst = PeekBios(Bda::CursorShape + 1);
  frame.CursorLast = PeekBios(Bda::CursorShape);
  frame.Monochrome = InMonochromeMode();
  return frame;
}

}  // namespace dos
