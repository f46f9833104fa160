// Before a program first draws on its screen, the terminal shows what it
// writes through the teletype as lines at the terminal's cursor, like any
// program's output, and what was on the terminal before stays. Video
// memory is the DOS screen all the while: what is on it is what was
// teletyped. Anything else that changes a cell or moves the cursor is
// drawing, and from then on the terminal shows the DOS screen itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "dos/bios/video.h"
#include "dos/console/terminalcharset.h"

namespace dos {

class TeletypeLines {
 public:
  TeletypeLines(const ScreenFrame& start, TerminalGlyphs glyphs)
      : glyphs_(std::move(glyphs)), known_(start) {}
  // False once the frame shows more than the teletype's output (a cursor
  // shape is no drawing). Asked before each teletype character and at
  // each present.
  bool Holds(const ScreenFrame& frame);
  // The bytes for a character the teletype has just written, given the
  // screen it left; a bell rings by itself.
  void Teletyped(uint8_t character, const ScreenFrame& frame, std::string& out);

 private:
  TerminalGlyphs glyphs_;
  ScreenFrame known_;  // the screen as the teletype left it
  bool holds_ = true;
  LineDrawingMode lineDrawing_;
};

}  // namespace dos
