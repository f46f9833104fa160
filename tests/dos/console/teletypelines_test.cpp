/*
 * Feeds code page 437 text to the simulated screen and compares the bytes collected for a real
 * terminal. For each character the Teletype helper checks with Holds that the screen is still as
 * the last character left it, teletypes the character, and then lets Teletyped append its output
 * to sent. Because lines remembers a captured screen, a test that clears the screen first or wants
 * other glyphs builds it anew from a fresh capture.
 */
#include "dos/console/teletypelines.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/bios/video.h"
#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/core/text.h"
#include "dos/runtime/crt.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// The lines a terminal is sent for teletype output on the machine's screen,
// as the terminal backend takes them around each character.
class TeletypeLinesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    StartCrt();
    lines = TeletypeLines(CaptureScreen(), GlyphsFor(TerminalCharset::Utf8));
  }
  // Answers false at the first character whose screen no longer holds; that character is then
  // neither shown nor added to sent.
  bool Teletype(std::span<const uint8_t> text) {
    for (const uint8_t c : text) {
      if (!lines.Holds(CaptureScreen())) return false;
      TeletypeCharacter(c, TextAttr());
      lines.Teletyped(c, CaptureScreen(), sent);
    }
    return true;
  }
  TeletypeLines lines{ScreenFrame{}, GlyphsFor(TerminalCharset::Utf8)};
  std::string sent;
};

TEST_F(TeletypeLinesTest, TextComesOutAsLinesAtTheTerminalsCursor) {
  ASSERT_TRUE(Teletype("\r\n■ Grüße\r\n\bx\by\a\r\n"_cp437));
  EXPECT_EQ(sent, "\r\n■ Grüße\r\nx\by\r\n") << "no backspace at the line start, no bell";
  EXPECT_TRUE(lines.Holds(CaptureScreen()));
}

TEST_F(TeletypeLinesTest, TheDosLineEndsAtColumn80WhateverTheTerminalsWidth) {
  // The 81st character shows the wrap: 80 fill the DOS row, and the line end in the output comes
  // from the wrap, not from the text.
  const std::string line(81, 'w');
  ASSERT_TRUE(Teletype(AsBytes(line)));
  EXPECT_EQ(sent, std::string(80, 'w') + "\r\nw");
}

TEST_F(TeletypeLinesTest, ScrollingAtTheBottomStaysTeletypeOutput) {
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(Teletype("line\r\n"_cp437)) << i;
  EXPECT_TRUE(lines.Holds(CaptureScreen()));
}

TEST_F(TeletypeLinesTest, FramesGoThroughTheAlternateSetOfASingleByteTerminal) {
  // The map pairs l with A and q with B, so ┌ comes out as A and ─ as B.
  lines = TeletypeLines(CaptureScreen(),
                        GlyphsFor(TerminalCharset::Latin1, {"lAqB", "<on>", "<off>", "<en>"}));
  ASSERT_TRUE(Teletype("┌─ü┌"_cp437));
  EXPECT_EQ(sent, "<en><on>A<off><on>B<off>\xfc<on>A<off>")
      << "the terminal is in its own set between characters";
}

struct DrawingCase {
  const char* name;
  void (*draw)();
};

// Anything but teletype output is drawing: a cell written, the screen
// cleared, the cursor moved. The cursor's shape is not.
TEST_F(TeletypeLinesTest, DrawingEndsTheLines) {
  const DrawingCase cases[] = {
      {"cell", [] { PokeByte(CellAddress(40, 20), 'X'); }},
      {"attribute", [] { PokeByte(CellAddress(0, 0) + 1, 0x1F); }},
      {"clear", [] { ClrScr(); }},
      {"cursor", [] { BiosSetCursorPosition(10, 5, 0); }},
  };
  for (const DrawingCase& c : cases) {
    // A clear screen and a fresh capture keep the drawing of one case from ending the lines of the
    // next.
    ClrScr();
    lines = TeletypeLines(CaptureScreen(), GlyphsFor(TerminalCharset::Utf8));
    sent.clear();
    ASSERT_TRUE(Teletype("ab"_cp437)) << c.name;
    c.draw();
    EXPECT_FALSE(Teletype("c"_cp437)) << c.name;
    EXPECT_EQ(sent, "ab") << c.name;
    EXPECT_FALSE(lines.Holds(CaptureScreen())) << c.name << ": it stays ended";
  }
  ClrScr();
  lines = TeletypeLines(CaptureScreen(), GlyphsFor(TerminalCharset::Utf8));
  BiosSetCursorShape(0x13, 0x12);
  EXPECT_TRUE(lines.Holds(CaptureScreen())) << "a hidden cursor";
}

}  // namespace
