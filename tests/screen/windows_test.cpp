/*
 * Checks that windows open and close as a stack, using the video page, the current colour and the
 * free heap as evidence. Opening saves the covered cells and the old colour in a heap record,
 * links it on top of the stack and draws; closing takes the top record off, puts the colour back
 * and, if asked, the cells. The tests photograph this state before opening and compare it after
 * closing. A second group runs with a tiny heap to see what happens when the record cannot be
 * allocated.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "dos/runtime/runtime.h"
#include "tests/screen/screen_fixture.h"

using namespace dos;

namespace {

enum class Kind { Plain, Framed, Shadow };

struct WindowCase {
  const char* name;
  Kind kind;
  uint8_t x1, y1, x2, y2;
};

void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

// Calls the opener for the kind, with a fixed frame style and frame colour, and passes on whether
// the covered cells could be saved. The return behind the switch is reached only by a value
// outside the enumeration.
bool Open(const WindowCase& w, uint8_t attribute) {
  switch (w.kind) {
    case Kind::Plain: return OpenPlainWindow(w.x1, w.y1, w.x2, w.y2, attribute);
    case Kind::Framed:
      return OpenFramedWindow(w.x1, w.y1, w.x2, w.y2, attribute, FrameStyle::Double, 0x1F);
    case Kind::Shadow:
      return OpenShadowWindow(w.x1, w.y1, w.x2, w.y2, attribute, FrameStyle::Single, 0x1F);
  }
  return false;
}

// Framed covers the whole screen. ShadowBottomRight ends at 77,23 so that its shadow, two columns
// and one row further, reaches the very last cell, 79,24.
const WindowCase Windows[] = {
    {.name = "Plain", .kind = Kind::Plain, .x1 = 10, .y1 = 5, .x2 = 40, .y2 = 15},
    {.name = "Framed", .kind = Kind::Framed, .x1 = 0, .y1 = 0, .x2 = 79, .y2 = 24},
    {.name = "Shadow", .kind = Kind::Shadow, .x1 = 10, .y1 = 5, .x2 = 40, .y2 = 15},
    {.name = "ShadowBottomRight", .kind = Kind::Shadow, .x1 = 60, .y1 = 18, .x2 = 77, .y2 = 23},
    // The shadow runs past the last column into the next row, and back.
    {.name = "ShadowAtTheRightEdge", .kind = Kind::Shadow, .x1 = 50, .y1 = 3, .x2 = 79, .y2 = 10},
    {.name = "ShadowOneColumn", .kind = Kind::Shadow, .x1 = 30, .y1 = 8, .x2 = 30, .y2 = 12},
};

class WindowRoundTripTest : public ScreenTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowRoundTripTest, OpenThenCloseLeavesScreenColourAndHeapAsBefore) {
  FillPattern();
  // Differs from the window's 3Fh, so the colour checks can tell a restored colour from one left
  // behind.
  SetColor(0x1E);
  const auto screen = VideoPage();
  const uint32_t heap = MemAvail();

  ASSERT_TRUE(Open(GetParam(), 0x3F));
  EXPECT_EQ(CurrentColor(), 0x3F);
  EXPECT_EQ(Screen->WindowStack.Count, 1);
  // Without this and the next check, an opener that did nothing could pass the comparisons after
  // the close.
  EXPECT_NE(VideoPage(), screen);
  EXPECT_LT(MemAvail(), heap);

  CloseWindow(true);
  EXPECT_EQ(VideoPage(), screen);
  EXPECT_EQ(CurrentColor(), 0x1E);
  // The free memory must match to the byte, so the record and its saved cells were given back in
  // full.
  EXPECT_EQ(MemAvail(), heap);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
  EXPECT_TRUE(Screen->WindowStack.Top.IsNil());
  EXPECT_TRUE(Screen->WindowStack.Bottom.IsNil());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowRoundTripTest, ::testing::ValuesIn(Windows),
                         [](const auto& info) { return std::string(info.param.name); });

using WindowTest = ScreenTest;

// Three windows of different kinds overlap, and the page is kept before each opening. Closing must
// bring these pages back in reverse order, since each record holds the screen as the windows below
// had left it.
TEST_F(WindowTest, OpenWindowsFormALinkedStackOfRecords) {
  FillPattern();
  SetColor(0x07);
  const auto screen0 = VideoPage();
  ASSERT_TRUE(OpenShadowWindow(5, 3, 30, 12, 0x1F, FrameStyle::Double, 0x1E));
  const FarPtr a = Screen->WindowStack.Top;
  const auto screen1 = VideoPage();
  ASSERT_TRUE(OpenFramedWindow(20, 8, 60, 20, 0x4F, FrameStyle::Single, 0x4E));
  const FarPtr b = Screen->WindowStack.Top;
  const auto screen2 = VideoPage();
  ASSERT_TRUE(OpenPlainWindow(0, 0, 79, 0, 0x70));
  const FarPtr c = Screen->WindowStack.Top;

  EXPECT_EQ(Screen->WindowStack.Count, 3);
  // Bottom stays at the first window opened. Prev leads down towards it, Next leads up towards
  // Top, and both ends of the chain are nil.
  EXPECT_EQ(Screen->WindowStack.Bottom, a);
  const WindowRecord& ra = View<WindowRecord>(a);
  const WindowRecord& rb = View<WindowRecord>(b);
  const WindowRecord& rc = View<WindowRecord>(c);
  EXPECT_TRUE(ra.Prev.IsNil());
  EXPECT_EQ(ra.Next, b);
  EXPECT_EQ(rb.Prev, a);
  EXPECT_EQ(rb.Next, c);
  EXPECT_EQ(rc.Prev, b);
  EXPECT_TRUE(rc.Next.IsNil());
  // The shadow window saved its shadow area too.
  EXPECT_EQ(ra.X1, 5);
  // The window ends at 30,12; the shadow adds two columns and one row, so the record covers up to
  // 32,13.
  EXPECT_EQ(ra.X2, 32);
  EXPECT_EQ(ra.Y1, 3);
  EXPECT_EQ(ra.Y2, 13);
  // Each record keeps the colour current before its own window opened: 07h from SetColor, then the
  // attributes of the first and second windows, not those of their frames.
  EXPECT_EQ(ra.SavedColor, 0x07);
  EXPECT_EQ(rb.SavedColor, 0x1F);
  EXPECT_EQ(rc.SavedColor, 0x4F);
  // The saved cells follow the header.
  EXPECT_EQ(PeekByte(a + 13), screen0[(3 * TextColumns + 5) * 2]);
  EXPECT_EQ(PeekByte(a + 14), screen0[(3 * TextColumns + 5) * 2 + 1]);

  CloseWindow(true);
  EXPECT_EQ(VideoPage(), screen2);
  EXPECT_EQ(CurrentColor(), 0x4F);
  EXPECT_EQ(Screen->WindowStack.Top, b);
  // The new top must drop its link to the closed record, whose memory has gone back to the heap.
  EXPECT_TRUE(View<WindowRecord>(b).Next.IsNil());
  CloseWindow(true);
  EXPECT_EQ(VideoPage(), screen1);
  EXPECT_EQ(CurrentColor(), 0x1F);
  CloseWindow(true);
  EXPECT_EQ(VideoPage(), screen0);
  EXPECT_EQ(CurrentColor(), 0x07);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
  EXPECT_TRUE(Screen->WindowStack.Bottom.IsNil());
}

// Passing false skips only the copying back of the cells; the record is still unlinked and freed.
TEST_F(WindowTest, CloseWithoutRestoreKeepsTheScreenButPutsBackColourAndMemory) {
  FillPattern();
  SetColor(0x1E);
  const uint32_t heap = MemAvail();
  ASSERT_TRUE(OpenFramedWindow(10, 5, 30, 10, 0x2F, FrameStyle::Single, 0x2E));
  const auto drawn = VideoPage();
  CloseWindow(false);
  EXPECT_EQ(VideoPage(), drawn);
  EXPECT_EQ(CurrentColor(), 0x1E);
  EXPECT_EQ(MemAvail(), heap);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
}

TEST_F(WindowTest, CloseOnAnEmptyStackDoesNothing) {
  FillPattern();
  SetColor(0x5A);
  const auto screen = VideoPage();
  const uint32_t heap = MemAvail();
  CloseWindow(true);
  EXPECT_EQ(VideoPage(), screen);
  EXPECT_EQ(CurrentColor(), 0x5A);
  EXPECT_EQ(MemAvail(), heap);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
}

TEST_F(WindowTest, OpenPlainWindowBlanksTheRectangleInItsColour) {
  FillScreen('x', 0x07);
  ASSERT_TRUE(OpenPlainWindow(2, 2, 4, 3, 0x60));
  EXPECT_EQ(CharAt(2, 2), ' ');
  EXPECT_EQ(AttrAt(4, 3), 0x60);
  EXPECT_EQ(CharAt(5, 3), 'x');
  EXPECT_EQ(CharAt(2, 4), 'x');
}

using LowMemoryTest = SmallHeapTest;

TEST_F(LowMemoryTest, SaveRegionFailsAndChangesNothing) {
  FillPattern();
  SetColor(0x1E);
  const auto screen = VideoPage();
  const uint32_t heap = MemAvail();
  // The whole screen needs 4000 bytes for its cells alone, far more than the heap of 256.
  EXPECT_FALSE(SaveRegion(0, 0, 79, 24));
  EXPECT_EQ(VideoPage(), screen);
  EXPECT_EQ(MemAvail(), heap);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
  EXPECT_TRUE(Screen->WindowStack.Top.IsNil());
  // A window that fits still opens.
  EXPECT_TRUE(SaveRegion(0, 0, 9, 0));
  EXPECT_EQ(Screen->WindowStack.Count, 1);
}

// False from an opener means that nothing was saved, not that nothing was drawn: the window
// appears and its colour becomes current, but no record exists to undo either.
TEST_F(LowMemoryTest, OpenWindowsStillDrawWhenTheSaveFails) {
  FillScreen('x', 0x9F);
  EXPECT_FALSE(OpenShadowWindow(10, 5, 40, 15, 0x1F, FrameStyle::Single, 0x1E));
  EXPECT_EQ(CharAt(10, 5), 0xDA);
  EXPECT_EQ(AttrAt(10, 5), 0x1E);
  EXPECT_EQ(CharAt(20, 10), ' ');
  EXPECT_EQ(AttrAt(20, 10), 0x1F);
  // The shadow is drawn as well: column 13 is dimmed once, column 41 twice where the strips cross,
  // and column 12 lies before the strip.
  EXPECT_EQ(AttrAt(13, 16), 0x17);
  EXPECT_EQ(AttrAt(41, 16), 0x07);
  EXPECT_EQ(AttrAt(12, 16), 0x9F);
  EXPECT_EQ(CurrentColor(), 0x1F);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
  EXPECT_FALSE(OpenPlainWindow(0, 0, 79, 24, 0x2F));
  EXPECT_EQ(CharAt(10, 5), ' ');
  EXPECT_EQ(CurrentColor(), 0x2F);
  // Nothing to close.
  CloseWindow(true);
  EXPECT_EQ(CharAt(10, 5), ' ');
}

TEST_F(LowMemoryTest, AbortLowMemoryClearsTheScreenShowsItsMessageAndEndsWith255) {
  FillPattern();
  // Hidden beforehand, so the underline found at the end must have been set during the abort.
  CursorHidden();
  const int code =
      RunAsProgram([] { OpenShadowWindowOrAbort(10, 5, 40, 15, 0x1F, FrameStyle::Single, 0x1E); });
  EXPECT_EQ(code, 255);
  const auto message = "Speicherprobleme - Programmabbruch !"_cp437;
  std::string row0;
  for (unsigned x = 0; x < 80; ++x) row0.push_back(char(CharAt(x, 0)));
  EXPECT_EQ(row0.substr(0, message.size),
            std::string(reinterpret_cast<const char*>(message.bytes), message.size));
  // Searches from just behind the message; npos means that the rest of row 0 is blank.
  EXPECT_EQ(row0.find_first_not_of(' ', message.size), std::string::npos);
  for (unsigned y = 1; y < TextRows; ++y)
    for (unsigned x = 0; x < TextColumns; ++x) ASSERT_EQ(CharAt(x, y), ' ') << x << "," << y;
  // The message ended with a line end, and the cursor is an underline again.
  ReadCursor(0);
  EXPECT_EQ(Screen->CursorRow, 1);
  EXPECT_EQ(Screen->CursorColumn, 0);
  EXPECT_EQ(Screen->CursorFirstLine, 6);
  EXPECT_EQ(Screen->CursorLastLine, 7);
}

}  // namespace
