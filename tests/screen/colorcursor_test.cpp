/*
 * Checks the screen library's current colour and cursor, and the stacks that save and restore
 * them. The colour is shared with the console's text attribute and the cursor with the BIOS, so
 * the tests write through one side and read through the other. Stack entries live on the emulated
 * heap, which is why free memory is compared before and after, and why pushing without end has to
 * stop the program.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "dos/bios/video.h"
#include "dos/core/cp437.h"
#include "dos/runtime/runtime.h"
#include "tests/screen/screen_fixture.h"

using namespace dos;

namespace {

using ColorCursorTest = ScreenTest;

// A snapshot of position and shape that can be compared and printed as one value.
struct Cursor {
  uint8_t column, row, firstLine, lastLine;
  friend bool operator==(const Cursor&, const Cursor&) = default;
  // The casts to int are needed because a stream prints uint8_t as a character.
  friend std::ostream& operator<<(std::ostream& out, const Cursor& c) {
    return out << int(c.column) << "," << int(c.row) << " lines " << int(c.firstLine) << "-"
               << int(c.lastLine);
  }
};

// ReadCursor fills the cursor fields in the Screen record; without that call they would show the
// result of an earlier read. The 0 selects the display page.
Cursor CursorNow() {
  ReadCursor(0);
  return {Screen->CursorColumn, Screen->CursorRow, Screen->CursorFirstLine, Screen->CursorLastLine};
}

TEST_F(ColorCursorTest, CurrentColorIsTheConsoleAttribute) {
  SetColor(0x4E);
  EXPECT_EQ(TextAttr(), 0x4E);
  ClrScr();
  EXPECT_EQ(AttrAt(0, 0), 0x4E);
  EXPECT_EQ(AttrAt(79, 24), 0x4E);
  // The link works in both directions: a direct write to the console attribute changes the
  // library's colour too.
  TextAttr() = 0x17;
  EXPECT_EQ(CurrentColor(), 0x17);
}

TEST_F(ColorCursorTest, ColoursPopInReverseOrderAndTheirEntriesAreFreed) {
  const uint32_t heap = MemAvail();
  SetColor(0x01);
  PushColor();
  SetColor(0x02);
  PushColor();
  SetColor(0x03);
  // The newest entry is on top and links to the older one through Below; a nil link marks the
  // bottom. These references must not be used after the pops, which free the entries.
  const ColorStackEntry& top = View<ColorStackEntry>(Screen->ColorStack.Top);
  EXPECT_EQ(top.Color, 0x02);
  EXPECT_EQ(View<ColorStackEntry>(top.Below).Color, 0x01);
  EXPECT_TRUE(View<ColorStackEntry>(top.Below).Below.IsNil());

  PopColor();
  EXPECT_EQ(CurrentColor(), 0x02);
  PopColor();
  EXPECT_EQ(CurrentColor(), 0x01);
  EXPECT_TRUE(Screen->ColorStack.Top.IsNil());
  // Equal free memory shows that both pops released what the pushes had taken.
  EXPECT_EQ(MemAvail(), heap);
  // An empty stack leaves the colour alone.
  SetColor(0x05);
  PopColor();
  EXPECT_EQ(CurrentColor(), 0x05);
}

TEST_F(ColorCursorTest, PopCursorPutsBackPositionAndShape) {
  const uint32_t heap = MemAvail();
  SetCursorPos(12, 7, 0);
  SetCursorShape(2, 5);
  PushCursor(0);
  const CursorStackEntry& entry = View<CursorStackEntry>(Screen->CursorStack.Top);
  EXPECT_EQ(entry.Row, 7);
  EXPECT_EQ(entry.Column, 12);
  EXPECT_EQ(entry.FirstLine, 2);
  EXPECT_EQ(entry.LastLine, 5);

  // A second, different cursor goes on the stack, then a third state is set, so each pop has to
  // change both position and shape.
  SetCursorPos(70, 20, 0);
  CursorNormal();
  PushCursor(0);
  SetCursorPos(0, 0, 0);
  CursorHidden();

  PopCursor(0);
  EXPECT_EQ(CursorNow(), (Cursor{70, 20, 6, 7}));
  PopCursor(0);
  EXPECT_EQ(CursorNow(), (Cursor{12, 7, 2, 5}));
  EXPECT_TRUE(Screen->CursorStack.Top.IsNil());
  EXPECT_EQ(MemAvail(), heap);

  // An empty stack leaves the cursor alone.
  SetCursorPos(33, 11, 0);
  CursorBlock();
  PopCursor(0);
  EXPECT_EQ(CursorNow(), (Cursor{33, 11, 0, 7}));
}

// The cursor the BIOS keeps is the one console output writes at.
TEST_F(ColorCursorTest, CursorServicesMeetTheConsole) {
  // Pages 0 and 1 keep separate cursors. Output goes to page 0, so writing Q at column 12 moves
  // that cursor to 13, while page 1 still reports 40,3 at the end.
  SetCursorPos(12, 7, 0);
  SetCursorPos(40, 3, 1);
  CrtWrite("Q"_cp437);
  EXPECT_EQ(CharAt(12, 7), 'Q');
  EXPECT_EQ(CursorNow(), (Cursor{13, 7, 6, 7}));

  SetCursorShape(2, 5);
  const ScreenFrame frame = CaptureScreen();
  EXPECT_EQ(frame.CursorFirst, 2);
  EXPECT_EQ(frame.CursorLast, 5);

  ReadCursor(1);
  EXPECT_EQ(Screen->CursorColumn, 40);
  EXPECT_EQ(Screen->CursorRow, 3);
}

using FullHeapTest = SmallHeapTest;

// The endless loops are intended: each push takes heap memory until none is left, and runtime
// error 203, heap overflow, ends the program with that exit code.
TEST_F(FullHeapTest, StackEntriesBeyondTheHeapStopWithRuntimeError203) {
  EXPECT_EQ(RunAsProgram([] {
              for (;;) PushColor();
            }),
            203);
  EXPECT_EQ(RunAsProgram([] {
              for (;;) PushCursor(0);
            }),
            203);
}

}  // namespace
