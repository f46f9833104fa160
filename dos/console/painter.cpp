// Cells, colours, cursor moves and shapes as the ANSI sequences that
// today's terminals share, small enough to test byte by byte.
#include "dos/console/painter.h"

#include <algorithm>

namespace dos {

namespace {

// CGA colour order (blue, green, cyan, red ...) to the terminal's (red, green, yellow, blue ...).
constexpr int AnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t CellLinesColor = 8, CellLinesMono = 14;
constexpr uint8_t CursorOffBit = 0x20;

// Takes row and column from 0, while the terminal counts from 1: row 0, column 0 becomes "1;1".
void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string SizeNotice(TerminalSize size) {
  return "Terminal " + std::to_string(size.Columns) + " x " + std::to_string(size.Rows) +
         " is too small: 80 x 25 needed";
}

bool TooSmall(TerminalSize size) { return size.Columns < TextColumns || size.Rows < TextRows; }

}  // namespace

CursorLook CursorLookOf(const ScreenFrame& frame) {
  const uint8_t first = frame.CursorFirst, last = frame.CursorLast;
  if ((first & CursorOffBit) != 0 || first > last || frame.CursorColumn >= TextColumns ||
      frame.CursorRow >= TextRows)
    return CursorLook::Hidden;
  const uint8_t lines = frame.Monochrome ? CellLinesMono : CellLinesColor;
  return (last - first + 1) * 2 >= lines ? CursorLook::Block : CursorLook::Underline;
}

// Starts with 0, which clears earlier attributes, so the result never depends on what was set
// before. In colour, 0x1E (bright yellow on blue) gives "0;93;44"; bit 0x80 adds blinking.
std::string AttributeSgr(uint8_t attribute, bool monochrome) {
  std::string sgr = "0";
  if (attribute & 0x80) sgr += ";5";
  if (!monochrome) {
    sgr += ";" + std::to_string((attribute & 8 ? 90 : 30) + AnsiColor[attribute & 7]);
    sgr += ";" + std::to_string(40 + AnsiColor[attribute >> 4 & 7]);
    return sgr;
  }
  // The monochrome adapter knows invisible, reverse, underline, normal and bright.
  switch (attribute & 0x77) {
    // The mask leaves out the blink and bright bits, so 0x08 is as invisible as 0x00.
    case 0x00: return sgr + ";30;40";
    case 0x70: return sgr + ";30;47";
    default:
      if ((attribute & 7) == 1) sgr += ";4";
      return sgr + (attribute & 8 ? ";97;40" : ";37;40");
  }
}

// Returns only what differs from the frame painted last; a first paint or a changed size clears
// the terminal and sends every cell that fits. The members mirror the terminal's state, so the
// returned bytes must reach it complete and in order.
std::string TerminalPainter::Paint(const ScreenFrame& frame, TerminalSize size) {
  std::string out;
  const bool full = !shown_ || shownSize_.Columns != size.Columns || shownSize_.Rows != size.Rows;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    lineDrawing_ = {};  // a child may have set the terminal's sets anew
    attribute_.reset();
    look_.reset();
    row_ = column_ = 0;
  }
  // On a terminal that is too small the last row is kept free for the notice: with 20 rows, 19 are
  // painted.
  const int rows = std::min<int>(TextRows, TooSmall(size) ? size.Rows - 1 : size.Rows);
  const int columns = std::min<int>(TextColumns, size.Columns);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const size_t i = size_t(row) * TextColumns + size_t(column);
      if (full || !(shown_->Cells[i] == frame.Cells[i])) PaintCell(out, frame, row, column, size);
    }
  // Line drawing ends before the notice, whose letters could otherwise come out as line glyphs.
  EndLineDrawing(out, glyphs_, lineDrawing_);
  if (full && TooSmall(size) && size.Rows >= 1) {
    MoveTo(out, size.Rows - 1, 0);
    // Stays one column short of the edge, so that the bottom row cannot wrap and scroll the
    // screen.
    out += "\x1b[0;7m" + SizeNotice(size).substr(0, size_t(std::max(size.Columns - 1, 0)));
    attribute_.reset();
    column_ = -1;
  }
  shown_ = frame;
  shownSize_ = size;

  CursorLook look = CursorLookOf(frame);
  // A cursor in a part of the frame that is not painted is hidden rather than shown at a wrong
  // place.
  if (frame.CursorRow >= rows || frame.CursorColumn >= columns) look = CursorLook::Hidden;
  if (look != look_) {
    if (look == CursorLook::Hidden)
      out += cursor_.Hide;
    else
      out +=
          cursor_.Show + (look == CursorLook::Block ? cursor_.Emphasize + "\x1b[1 q" : "\x1b[3 q");
    look_ = look;
  }
  // Painting leaves the terminal's cursor behind the last cell sent, so it is moved even when only
  // cells changed.
  if (look != CursorLook::Hidden && (row_ != frame.CursorRow || column_ != frame.CursorColumn)) {
    MoveTo(out, frame.CursorRow, frame.CursorColumn);
    row_ = frame.CursorRow;
    column_ = frame.CursorColumn;
  }
  return out;
}

void TerminalPainter::PaintCell(std::string& out, const ScreenFrame& frame, int row, int column,
                                TerminalSize size) {
  const ScreenCell cell = frame.Cells[size_t(row) * TextColumns + size_t(column)];
  // Neighbouring cells need no move between them, as each leaves the cursor on the next; the -1
  // set after the last column forces one.
  if (row_ != row || column_ != column) MoveTo(out, row, column);
  if (attribute_ != cell.Attribute) {
    out += "\x1b[" + AttributeSgr(cell.Attribute, frame.Monochrome) + "m";
    attribute_ = cell.Attribute;
  }
  AppendGlyph(out, glyphs_, cell.Character, lineDrawing_);
  row_ = row;
  // After the terminal's last column the cursor's place is uncertain.
  column_ = column + 1 < size.Columns ? column + 1 : -1;
}

// Leaves the terminal fit for other output: the frame up to date, the size notice replaced by the
// row it covered, and attributes, cursor shape and cursor place put in order.
std::string TerminalPainter::Release(const ScreenFrame& frame, TerminalSize size) {
  std::string out = Paint(frame, size);
  // The frame has no row beyond TextRows, so the upper bound keeps PaintCell inside its cells.
  if (TooSmall(size) && size.Rows >= 1 && size.Rows <= TextRows) {
    const int row = size.Rows - 1;
    MoveTo(out, row, 0);
    out += "\x1b[0m\x1b[2K";
    attribute_.reset();
    row_ = row;
    column_ = 0;
    for (int column = 0; column < std::min<int>(TextColumns, size.Columns); ++column)
      PaintCell(out, frame, row, column, size);
    EndLineDrawing(out, glyphs_, lineDrawing_);
  }
  out += "\x1b[0m" + cursor_.Show + "\x1b[0 q";
  MoveTo(out, std::min<int>(frame.CursorRow, std::max(size.Rows - 1, 0)),
         std::min<int>(frame.CursorColumn, std::max(size.Columns - 1, 0)));
  // Marked unknown because others may write to the terminal now; the next Paint sends them anew as
  // needed. The remembered frame is kept.
  attribute_.reset();
  look_.reset();
  row_ = column_ = -1;
  return out;
}

}  // namespace dos
