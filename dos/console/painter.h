// The terminal backend's painter: turns the 80 x 25 cells into the bytes a
// terminal needs, sending only what changed since the last paint.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "dos/bios/video.h"
#include "dos/console/terminalcharset.h"

namespace dos {

struct TerminalSize {
  int Columns, Rows;
};

enum class CursorLook : uint8_t { Hidden, Underline, Block };
CursorLook CursorLookOf(const ScreenFrame& frame);

// SGR parameters for a cell attribute (colour; mode 7 as grey shades).
std::string AttributeSgr(uint8_t attribute, bool monochrome);

// The terminal's own strings for cursor visibility (xterm's when it has none).
struct CursorStrings {
  std::string Hide = "\x1b[?25l";
  std::string Show = "\x1b[?25h";
  std::string Emphasize;  // sent after show for the block cursor; may be empty
};

class TerminalPainter {
 public:
  explicit TerminalPainter(CursorStrings cursor = {},
                           TerminalGlyphs glyphs = GlyphsFor(TerminalCharset::Utf8))
      : cursor_(std::move(cursor)), glyphs_(std::move(glyphs)) {}
  // The bytes that bring the terminal from what it shows to the frame.
  std::string Paint(const ScreenFrame& frame, TerminalSize size);
  // The next paint clears the terminal and sends everything.
  void Invalidate() { shown_.reset(); }
  // Leaves the terminal for the shell: plain colours, cursor shown at the
  // DOS cursor, and the line that said the terminal is too small gives way
  // to the screen's row beneath it.
  std::string Release(const ScreenFrame& frame, TerminalSize size);

 private:
  void PaintCell(std::string& out, const ScreenFrame& frame, int row, int column,
                 TerminalSize size);

  CursorStrings cursor_;
  TerminalGlyphs glyphs_;
  LineDrawingMode lineDrawing_;
  std::optional<ScreenFrame> shown_;
  TerminalSize shownSize_{0, 0};
  std::optional<int> attribute_;  // attribute the terminal draws in
  int row_ = -1, column_ = -1;    // terminal cursor, -1 when unknown
  std::optional<CursorLook> look_;
};

}  // namespace dos
