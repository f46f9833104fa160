#include "dos/console/teletypelines.h"

namespace dos {

namespace {

constexpr uint8_t Bel = 7, Bs = 8, Lf = 10, Cr = 13;

bool SameCellsAndCursorPlace(const ScreenFrame& a, const ScreenFrame& b) {
  return a.Cells == b.Cells && a.CursorColumn == b.CursorColumn && a.CursorRow == b.CursorRow;
}

}  // namespace

bool TeletypeLines::Holds(const ScreenFrame& frame) {
  holds_ = holds_ && SameCellsAndCursorPlace(frame, known_);
  return holds_;
}

void TeletypeLines::Teletyped(uint8_t character, const ScreenFrame& frame, std::string& out) {
  // The teletype takes a cursor off the screen back to its edge.
  const bool lastColumn = known_.CursorColumn >= TextColumns - 1;
  const bool firstColumn = known_.CursorColumn == 0;
  known_ = frame;
  switch (character) {
    case Bel: return;
    case Bs:
      if (!firstColumn) out += '\b';
      return;
    case Cr: out += '\r'; return;
    case Lf: out += '\n'; return;
    default:
      AppendGlyph(out, glyphs_, character, lineDrawing_);
      EndLineDrawing(out, glyphs_, lineDrawing_);
      // The DOS line ends at column 80 whatever the terminal's width.
      if (lastColumn) out += "\r\n";
  }
}

}  // namespace dos
