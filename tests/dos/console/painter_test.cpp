/*
 * Checks that TerminalPainter turns screen frames into terminal output that is both right and
 * short. Most checks feed that output to FakeTerminal, which keeps a grid of glyphs and colours,
 * and ExpectShows compares the grid with the frame. Others compare the exact bytes, where the
 * point is what is left out. The painter remembers what it last drew, so the order of calls
 * matters: a second Paint sends only differences, Release hands the terminal over, and after
 * Invalidate the next Paint draws everything again.
 */
#include "dos/console/painter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/core/cp437.h"

using namespace dos;

namespace {

// A terminal as far as the painter drives it: cursor moves, clear, SGR,
// cursor visibility and shape, UTF-8 text with the wrap that is pending
// after the last column.
struct FakeTerminal {
  struct Cell {
    std::string glyph = " ";
    std::string sgr = "0";
  };
  int columns, rows;
  std::vector<Cell> cells;
  int row = 0, column = 0;
  bool wrapPending = false;
  std::string sgr = "0";
  bool cursorVisible = true;
  int cursorStyle = 0;

  FakeTerminal(int c, int r) : columns(c), rows(r), cells(size_t(c * r)) {}

  // Expects whole sequences in one call, since nothing is carried over to the next. An escape must
  // open a control sequence, which runs to the first byte from 40h to 7Eh, and a bell counts as an
  // error.
  void Feed(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_EQ(bytes[i + 1], '[');
        size_t end = i + 2;
        while (!(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      ASSERT_NE(bytes[i], '\a');
      size_t next = i;
      // Only the position matters here: next ends up behind the character, so a glyph of several
      // bytes is stored as one cell.
      DecodeUtf8(bytes, next);
      Put(std::string(bytes.substr(i, next - i)));
      i = next;
    }
  }
  // A control sequence cancels the pending wrap. Positions count from 1, so "6;11" becomes row 5,
  // column 10, and empty parameters mean the top left. An unknown sequence fails the test, so new
  // painter output has to be modelled here first.
  void Control(std::string_view params, char final) {
    wrapPending = false;
    if (final == 'H') {
      const size_t semi = params.find(';');
      row = params.empty() ? 0 : std::stoi(std::string(params.substr(0, semi))) - 1;
      column = params.empty() ? 0 : std::stoi(std::string(params.substr(semi + 1))) - 1;
    } else if (final == 'J') {
      // Erased cells take the colours in force, as on terminals that erase with the background
      // colour, so a clear sent under a wrong colour shows up in the comparison.
      for (Cell& c : cells) c = Cell{" ", sgr};
    } else if (final == 'm') {
      sgr = std::string(params);
    } else if (final == 'K' && params == "2") {
      for (int c = 0; c < columns; ++c) cells[size_t(row * columns + c)] = Cell{" ", sgr};
    } else if (params == "?25" && final == 'l') {
      cursorVisible = false;
    } else if (params == "?25" && final == 'h') {
      cursorVisible = true;
    } else if (final == 'q') {
      // The blank in "3 q" is below 40h and so ends up in the parameters; stoi stops in front of
      // it.
      cursorStyle = std::stoi(std::string(params));
    } else {
      ADD_FAILURE() << "unexpected sequence " << params << final;
    }
  }
  void Put(const std::string& glyph) {
    // The wrap happens only when another glyph follows. Writing the bottom right cell is therefore
    // fine, while one more glyph without a move would pass the last row and fail below.
    if (wrapPending) {
      column = 0;
      ++row;
      wrapPending = false;
    }
    ASSERT_LT(row, rows) << "the painter made the terminal scroll";
    cells[size_t(row * columns + column)] = {glyph, sgr};
    if (column + 1 == columns)
      wrapPending = true;
    else
      ++column;
  }
  const Cell& At(int c, int r) const { return cells[size_t(r * columns + c)]; }
};

ScreenFrame BlankFrame() {
  ScreenFrame frame;
  frame.Cells.fill({' ', 0x07});
  frame.CursorColumn = 0;
  frame.CursorRow = 0;
  frame.CursorFirst = 6;
  frame.CursorLast = 7;
  frame.Monochrome = false;
  return frame;
}

// Every cell different, so a misplaced one shows.
ScreenFrame PatternFrame(unsigned seed) {
  ScreenFrame frame = BlankFrame();
  // Characters run through the whole code page, control codes included, while attributes hold for
  // three cells at a time, so the painter meets both colour changes and short runs of one colour.
  for (size_t i = 0; i < frame.Cells.size(); ++i)
    frame.Cells[i] = {uint8_t((i * 7 + seed) % 256), uint8_t((i / 3 + seed * 5) % 256)};
  frame.CursorColumn = uint8_t(seed % 80);
  frame.CursorRow = uint8_t(seed % 25);
  return frame;
}

// Compares only the given part, so that a smaller terminal can be checked too. The frame is
// indexed by TextColumns and the terminal by its own width. AttributeSgr supplies the expected
// colours here; its strings are pinned by a test of their own.
void ExpectShows(const FakeTerminal& terminal, const ScreenFrame& frame, int columns, int rows) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const ScreenCell cell = frame.Cells[size_t(r * TextColumns + c)];
      const uint8_t character = cell.Character;
      ASSERT_EQ(terminal.At(c, r).glyph, Cp437GlyphsToUtf8(std::span<const uint8_t>(&character, 1)))
          << c << "," << r;
      ASSERT_EQ(terminal.At(c, r).sgr, AttributeSgr(cell.Attribute, frame.Monochrome))
          << c << "," << r;
    }
}

TEST(TerminalPainter, SendsNothingWhenNothingChanged) {
  TerminalPainter painter;
  const ScreenFrame frame = PatternFrame(3);
  EXPECT_FALSE(painter.Paint(frame, {80, 25}).empty());
  EXPECT_EQ(painter.Paint(frame, {80, 25}), "");
}

TEST(TerminalPainter, ChangedCellsOnlyBringTheTerminalToEachFrame) {
  // At 80 x 25 the last column leaves a wrap pending; at 132 columns the cursor just moves on. The
  // painter has to place the next cell correctly in both.
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{132, 43}}) {
    FakeTerminal terminal(size.Columns, size.Rows);
    TerminalPainter painter;
    ScreenFrame frame = PatternFrame(1);
    terminal.Feed(painter.Paint(frame, size));
    ExpectShows(terminal, frame, 80, 25);
    for (unsigned step = 0; step < 40; ++step) {
      for (unsigned k = 0; k < 37; ++k) {
        // Within a step k * 53 reaches at most 1908, less than the 2000 cells, so 37 different
        // cells change, scattered over the screen.
        const size_t i = (step * 811 + k * 53) % frame.Cells.size();
        frame.Cells[i] = {uint8_t(step + k), uint8_t(step * 3 + k)};
      }
      frame.Cells[79] = {uint8_t('A' + step % 26), 0x1F};  // end of the first row
      frame.Cells[24 * TextColumns + 79] = {uint8_t('a' + step % 26), 0x4E};  // bottom right
      frame.CursorColumn = uint8_t(step * 7 % 80);
      frame.CursorRow = uint8_t(step % 25);
      const std::string bytes = painter.Paint(frame, size);
      terminal.Feed(bytes);
      ExpectShows(terminal, frame, 80, 25);
      EXPECT_EQ(terminal.row, frame.CursorRow);
      EXPECT_EQ(terminal.column, frame.CursorColumn);
      // The closing cursor move has to be sent even after the bottom right cell was drawn, or the
      // wrap would still be pending.
      EXPECT_FALSE(terminal.wrapPending);
    }
  }
}

TEST(TerminalPainter, OneChangedCellCostsAMoveAndItsCharacter) {
  TerminalPainter painter;
  ScreenFrame frame = BlankFrame();
  // A hidden cursor needs no move at the end of a paint, which leaves only the bytes of the cell
  // itself to compare.
  frame.CursorFirst = 0x20;  // hidden
  painter.Paint(frame, {80, 25});
  frame.Cells[5 * TextColumns + 10] = {0x84, 0x07};
  // Row 5, column 10 is sent as 6;11, counted from 1. The colours are still those of the blank
  // screen, so none are sent.
  EXPECT_EQ(painter.Paint(frame, {80, 25}), "\x1b[6;11Hä");
  frame.Cells[5 * TextColumns + 11] = {'b', 0x1E};
  // The terminal's cursor already stands behind the ä, so no move is needed, only the new colours.
  EXPECT_EQ(painter.Paint(frame, {80, 25}), "\x1b[0;93;44mb");
}

TEST(TerminalPainter, ColoursAndMonochromeAttributes) {
  struct Case {
    uint8_t attribute;
    bool mono;
    const char* sgr;
  };
  // DOS and ANSI number red and blue the other way round: 4Eh is yellow on red, which becomes 93
  // and 41. Bit 7 adds the blink code 5. In monochrome the low bits choose between underline,
  // normal and black instead of a colour.
  const Case cases[] = {
      {0x07, false, "0;37;40"}, {0x1F, false, "0;97;44"},   {0x4E, false, "0;93;41"},
      {0x70, false, "0;30;47"}, {0x9F, false, "0;5;97;44"}, {0x36, false, "0;33;46"},
      {0x08, false, "0;90;40"}, {0x07, true, "0;37;40"},    {0x0F, true, "0;97;40"},
      {0x70, true, "0;30;47"},  {0x01, true, "0;4;37;40"},  {0x09, true, "0;4;97;40"},
      {0x00, true, "0;30;40"},  {0x88, true, "0;5;30;40"},  {0x87, true, "0;5;37;40"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AttributeSgr(c.attribute, c.mono), c.sgr) << int(c.attribute);
}

TEST(TerminalPainter, CursorShapesBecomeHiddenUnderlineOrBlock) {
  struct Case {
    uint8_t first, last;
    bool mono = false;
    uint8_t column = 0, row = 0;
    CursorLook look;
  };
  const Case cases[] = {
      {.first = 6, .last = 7, .look = CursorLook::Underline},
      {.first = 0, .last = 7, .look = CursorLook::Block},
      {.first = 12, .last = 13, .mono = true, .look = CursorLook::Underline},
      {.first = 0, .last = 13, .mono = true, .look = CursorLook::Block},
      {.first = 0x13, .last = 0x12, .look = CursorLook::Hidden},
      {.first = 0x20, .last = 0x07, .look = CursorLook::Hidden},
      {.first = 6, .last = 7, .column = TextColumns, .look = CursorLook::Hidden},
      {.first = 6, .last = 7, .row = TextRows, .look = CursorLook::Hidden},
      // A colour adapter with the monochrome lines of a monochrome equipment word.
      {.first = 12, .last = 13, .look = CursorLook::Underline},
  };
  for (const Case& c : cases) {
    ScreenFrame frame = BlankFrame();
    frame.CursorFirst = c.first;
    frame.CursorLast = c.last;
    frame.Monochrome = c.mono;
    frame.CursorColumn = c.column;
    frame.CursorRow = c.row;
    EXPECT_EQ(CursorLookOf(frame), c.look) << int(c.first) << "-" << int(c.last);
  }
  TerminalPainter painter;
  FakeTerminal terminal(80, 25);
  ScreenFrame frame = BlankFrame();
  terminal.Feed(painter.Paint(frame, {80, 25}));
  EXPECT_TRUE(terminal.cursorVisible);
  // Cursor style 3 is a blinking underline and style 1 a blinking block.
  EXPECT_EQ(terminal.cursorStyle, 3);
  frame.CursorFirst = 0;
  terminal.Feed(painter.Paint(frame, {80, 25}));
  EXPECT_EQ(terminal.cursorStyle, 1);
  frame.CursorFirst = 0x13;
  frame.CursorLast = 0x12;
  terminal.Feed(painter.Paint(frame, {80, 25}));
  EXPECT_FALSE(terminal.cursorVisible);
}

TEST(TerminalPainter, CursorVisibilityUsesTheTerminalsOwnStrings) {
  // As a screen-like terminal describes itself: its emphasis alone does not show the cursor.
  TerminalPainter painter(CursorStrings{"<civis>", "<cnorm>", "<cvvis>"});
  ScreenFrame frame = BlankFrame();
  EXPECT_NE(painter.Paint(frame, {80, 25}).find("<cnorm>\x1b[3 q"), std::string::npos);
  frame.CursorFirst = 0;
  // Going from underline to block sends the normal string before the emphasis, so the cursor is
  // visible whatever the emphasis string does.
  EXPECT_EQ(painter.Paint(frame, {80, 25}), "<cnorm><cvvis>\x1b[1 q");
  frame.CursorFirst = 0x20;
  EXPECT_EQ(painter.Paint(frame, {80, 25}), "<civis>");
  const std::string released = painter.Release(frame, {80, 25});
  // The cursor was hidden by the last paint, so Release has to show it again for whoever uses the
  // terminal next.
  EXPECT_NE(released.find("<cnorm>"), std::string::npos);
  EXPECT_EQ(released.find("\x1b[?25"), std::string::npos) << "no xterm string in their place";
}

TEST(TerminalPainter, ASmallTerminalShowsWhatFitsAndTheSizeNeeded) {
  const TerminalSize size{60, 20};
  FakeTerminal terminal(size.Columns, size.Rows);
  TerminalPainter painter;
  const ScreenFrame frame = PatternFrame(9);
  terminal.Feed(painter.Paint(frame, size));
  // The bottom row is given up for the notice, so only 19 of the 20 rows show the frame.
  ExpectShows(terminal, frame, 60, 19);
  std::string notice;
  for (int c = 0; c < 60; ++c) notice += terminal.At(c, 19).glyph;
  EXPECT_NE(notice.find("80 x 25"), std::string::npos) << notice;
  EXPECT_NE(notice.find("60 x 20"), std::string::npos) << notice;
  // The notice goes when the program ends: the screen's row is under it.
  FakeTerminal ended = terminal;
  // Release works on copies of the terminal and the painter, so the original painter still
  // remembers the small size when it is grown below.
  TerminalPainter endPainter = painter;
  ended.Feed(endPainter.Release(frame, size));
  ExpectShows(ended, frame, 60, 20);
  // Grown to full size: everything is drawn again.
  FakeTerminal large(80, 25);
  // The frame is the same as before; the changed size alone must force the full drawing.
  large.Feed(painter.Paint(frame, {80, 25}));
  ExpectShows(large, frame, 80, 25);
}

// Frames of a single-byte terminal in its alternate set, which is off
// again whenever a paint ends (a child or the shell may come next).
TEST(TerminalPainter, ASingleByteTerminalDrawsFramesInItsAlternateSet) {
  TerminalPainter painter(CursorStrings{"<civis>", "<cnorm>", ""},
                          GlyphsFor(TerminalCharset::Latin1, {"lAqBkC", "<on>", "<off>", "<en>"}));
  ScreenFrame frame = BlankFrame();
  frame.CursorFirst = 0x20;
  // In "lAqBkC" each pair maps a line-drawing letter to the terminal's byte: l is the upper left
  // corner, q the horizontal line and k the upper right corner. C9h, CDh and BBh therefore come
  // out as A, B and C, and 81h is the plain Latin-1 ü.
  frame.Cells[0] = {0xC9, 0x07};
  frame.Cells[1] = {0xCD, 0x07};
  frame.Cells[2] = {0xBB, 0x07};
  frame.Cells[3] = {0x81, 0x07};
  frame.Cells[24 * TextColumns + 79] = {0xC4, 0x07};
  const std::string full = painter.Paint(frame, {80, 25});
  // The alternate set is enabled once, switched on for the run of three, and off again before the
  // ü, which would otherwise be drawn as a line glyph.
  EXPECT_NE(full.find("\x1b[2J\x1b[0;37;40m<en><on>ABC<off>\xfc  "), std::string::npos) << full;
  EXPECT_TRUE(full.ends_with("<on>B<off><civis>")) << "off before the cursor: " << full;
  frame.Cells[5 * TextColumns + 10] = {0xCD, 0x07};
  EXPECT_EQ(painter.Paint(frame, {80, 25}), "\x1b[6;11H<on>B<off>") << "enabled once";
  const std::string released = painter.Release(frame, {80, 25});
  EXPECT_EQ(released.find("<on>"), std::string::npos) << released;
  painter.Invalidate();
  EXPECT_NE(painter.Paint(frame, {80, 25}).find("<en>"), std::string::npos)
      << "enabled again after a child";
}

TEST(TerminalPainter, InvalidateAndReleaseForAChild) {
  TerminalPainter painter;
  ScreenFrame frame = PatternFrame(4);
  // A first line after the last hides the cursor, which Release must undo while still putting it
  // at the program's row 22, column 5.
  frame.CursorFirst = 0x13;
  frame.CursorLast = 0x12;
  frame.CursorColumn = 5;
  frame.CursorRow = 22;
  painter.Paint(frame, {80, 25});
  FakeTerminal terminal(80, 25);
  terminal.Feed(painter.Release(frame, {80, 25}));
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.sgr, "0");
  EXPECT_EQ(terminal.row, 22);
  EXPECT_EQ(terminal.column, 5);
  painter.Invalidate();
  // A fresh blank terminal shows any cell that the painter wrongly took as already drawn.
  FakeTerminal repainted(80, 25);
  repainted.Feed(painter.Paint(frame, {80, 25}));
  ExpectShows(repainted, frame, 80, 25);
}

}  // namespace
