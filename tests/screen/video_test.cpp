/*
 * Checks the drawing routines by calling them and reading character and attribute bytes back from
 * the machine's video memory. The first suite runs once per adapter, chosen before the machine
 * boots, and compares the detected segment, colour flag and cursor lines. The later tests give the
 * cells known contents, draw, and probe the result. Where nothing may change, a copy of the page
 * taken before the calls is compared with one taken after them. ScreenTest starts the library
 * before each test body, so the Screen fields are already set there.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dos/core/cp437.h"
#include "dos/runtime/runtime.h"
#include "tests/screen/screen_fixture.h"

using namespace dos;

namespace {

// One adapter and what detection must make of it. The segment alone does not tell the cases apart:
// Color and ColorMono share one and differ in the colour flag and the cursor lines.
struct AdapterCase {
  const char* name;
  VideoAdapter adapter;
  uint16_t segment;
  bool color;
  uint8_t normalFirst, normalLast, blockLast;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of the
// raw bytes of the struct.
void PrintTo(const AdapterCase& c, std::ostream* out) { *out << c.name; }

const AdapterCase Adapters[] = {
    {.name = "Color",
     .adapter = VideoAdapter::Color,
     .segment = ColorVideoSegment,
     .color = true,
     .normalFirst = 6,
     .normalLast = 7,
     .blockLast = 7},
    {.name = "Mono",
     .adapter = VideoAdapter::Mono,
     .segment = MonoVideoSegment,
     .color = false,
     .normalFirst = 12,
     .normalLast = 13,
     .blockLast = 13},
    // A colour card whose equipment word names an initial monochrome mode.
    {.name = "ColorMono",
     .adapter = VideoAdapter::ColorMono,
     .segment = ColorVideoSegment,
     .color = false,
     .normalFirst = 12,
     .normalLast = 13,
     .blockLast = 13},
};

class VideoDetectionTest : public ScreenTest, public ::testing::WithParamInterface<AdapterCase> {
 protected:
  // MachineTest::SetUp calls this before BootMachine, and the screen library starts later still,
  // so its detection already meets the chosen adapter.
  void Configure(MachineConfig& c) override { c.Video = GetParam().adapter; }
};

TEST_P(VideoDetectionTest, FindsSegmentColourAndCursorLines) {
  const AdapterCase& expected = GetParam();
  EXPECT_EQ(Screen->VideoSegment, expected.segment);
  EXPECT_EQ(Screen->IsColor != 0, expected.color);

  CursorNormal();
  // The cursor fields of Screen are compared only after a ReadCursor, here and after each change
  // of shape below.
  ReadCursor(0);
  EXPECT_EQ(Screen->CursorFirstLine, expected.normalFirst);
  EXPECT_EQ(Screen->CursorLastLine, expected.normalLast);
  CursorBlock();
  ReadCursor(0);
  EXPECT_EQ(Screen->CursorFirstLine, 0);
  EXPECT_EQ(Screen->CursorLastLine, expected.blockLast);
  CursorHidden();
  ReadCursor(0);
  // A hidden cursor has its first line behind its last, 19 against 18.
  EXPECT_EQ(Screen->CursorFirstLine, 0x13);
  EXPECT_EQ(Screen->CursorLastLine, 0x12);

  // Output lands in the detected segment.
  PutCell(3, 2, 'Q', 0x70);
  // The address is built from the expected segment, not with Cell(), which follows
  // Screen->VideoSegment and would agree with a wrong detection. Column 3 of row 2 is cell 163, so
  // the character is at offset 326 and the attribute at 327.
  EXPECT_EQ(PeekByte(FarPtr{expected.segment, (2 * TextColumns + 3) * 2}), 'Q');
  EXPECT_EQ(PeekByte(FarPtr{expected.segment, (2 * TextColumns + 3) * 2 + 1}), 0x70);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Adapters, VideoDetectionTest, ::testing::ValuesIn(Adapters),
                         [](const auto& info) { return std::string(info.param.name); });

using VideoTest = ScreenTest;

TEST_F(VideoTest, DimCellDarkensTheAttributeAndKeepsTheCharacter) {
  struct Case {
    uint8_t before, after;
  };
  // With bit 7 clear, the background turns black and the text loses its bright bit: 4Fh gives 07h.
  // With bit 7 set, only bits 7 and 3 go and the background colour stays: 9Fh gives 17h, F0h gives
  // 70h. A second dimming can therefore change a cell again.
  const Case cases[] = {
      {0x1F, 0x07}, {0x4F, 0x07}, {0x70, 0x00}, {0x9F, 0x17},
      {0x8E, 0x06}, {0x07, 0x07}, {0xF0, 0x70}, {0x00, 0x00},
  };
  for (const Case& c : cases) {
    PutCell(40, 12, 'Z', c.before);
    DimCell(40, 12);
    // The cast makes the attribute print as a hexadecimal number; a uint8_t would print as a
    // character.
    EXPECT_EQ(AttrAt(40, 12), c.after) << std::hex << int(c.before);
    EXPECT_EQ(CharAt(40, 12), 'Z');
  }
}

TEST_F(VideoTest, FrameStylesDrawTheirCharactersOnTheBorderOnly) {
  struct Case {
    FrameStyle style;
    uint8_t topLeft, topRight, bottomLeft, bottomRight, vertical, horizontal;
  };
  // The codes are the CP437 box and block characters. Shaded and Solid use one character for
  // corners and edges alike.
  const Case cases[] = {
      {.style = FrameStyle::Single,
       .topLeft = 0xDA,
       .topRight = 0xBF,
       .bottomLeft = 0xC0,
       .bottomRight = 0xD9,
       .vertical = 0xB3,
       .horizontal = 0xC4},
      {.style = FrameStyle::Double,
       .topLeft = 0xC9,
       .topRight = 0xBB,
       .bottomLeft = 0xC8,
       .bottomRight = 0xBC,
       .vertical = 0xBA,
       .horizontal = 0xCD},
      {.style = FrameStyle::Shaded,
       .topLeft = 0xB1,
       .topRight = 0xB1,
       .bottomLeft = 0xB1,
       .bottomRight = 0xB1,
       .vertical = 0xB1,
       .horizontal = 0xB1},
      {.style = FrameStyle::Solid,
       .topLeft = 0xDB,
       .topRight = 0xDB,
       .bottomLeft = 0xDB,
       .bottomRight = 0xDB,
       .vertical = 0xDB,
       .horizontal = 0xDB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.style));
    // Each style is drawn over the same rectangle, so the background is laid afresh to show what
    // this style alone has written.
    FillScreen('.', 0x07);
    DrawFrame(10, 5, 15, 8, c.style, 0x1E);
    EXPECT_EQ(CharAt(10, 5), c.topLeft);
    EXPECT_EQ(CharAt(15, 5), c.topRight);
    EXPECT_EQ(CharAt(10, 8), c.bottomLeft);
    EXPECT_EQ(CharAt(15, 8), c.bottomRight);
    for (unsigned x = 11; x <= 14; ++x) {
      EXPECT_EQ(CharAt(x, 5), c.horizontal);
      EXPECT_EQ(CharAt(x, 8), c.horizontal);
    }
    for (unsigned y = 6; y <= 7; ++y) {
      EXPECT_EQ(CharAt(10, y), c.vertical);
      EXPECT_EQ(CharAt(15, y), c.vertical);
      // The inside, columns 11 to 14 of rows 6 and 7, must keep both its characters and its
      // colour: a frame does not clear what it encloses.
      for (unsigned x = 11; x <= 14; ++x) {
        EXPECT_EQ(CharAt(x, y), '.');
        EXPECT_EQ(AttrAt(x, y), 0x07);
      }
    }
    for (unsigned x = 10; x <= 15; ++x) EXPECT_EQ(AttrAt(x, 5), 0x1E);
    // Nothing outside the rectangle.
    EXPECT_EQ(CharAt(9, 5), '.');
    EXPECT_EQ(CharAt(16, 8), '.');
    EXPECT_EQ(CharAt(10, 9), '.');
  }
}

// Sides run between the corners, from y1 + 1 to y2 - 1. For rows 5 and 6 that would be from 6 to
// 5, an empty range that must draw nothing; the same holds for the columns of a frame two wide.
TEST_F(VideoTest, NarrowFramesHaveOnlyCornersWhereTheSidesWouldBe) {
  FillScreen('.', 0x07);
  // Two rows high: no vertical sides.
  DrawFrame(10, 5, 14, 6, FrameStyle::Double, 0x1E);
  EXPECT_EQ(CharAt(10, 5), 0xC9);
  EXPECT_EQ(CharAt(10, 6), 0xC8);
  EXPECT_EQ(CharAt(14, 5), 0xBB);
  EXPECT_EQ(CharAt(14, 6), 0xBC);
  EXPECT_EQ(CharAt(12, 6), 0xCD);
  EXPECT_EQ(CharAt(10, 7), '.');

  // Two columns wide: no horizontal edges.
  DrawFrame(30, 5, 31, 9, FrameStyle::Double, 0x1E);
  EXPECT_EQ(CharAt(30, 5), 0xC9);
  EXPECT_EQ(CharAt(31, 5), 0xBB);
  EXPECT_EQ(CharAt(30, 9), 0xC8);
  EXPECT_EQ(CharAt(31, 9), 0xBC);
  for (unsigned y = 6; y <= 8; ++y) {
    EXPECT_EQ(CharAt(30, y), 0xBA);
    EXPECT_EQ(CharAt(31, y), 0xBA);
  }
  EXPECT_EQ(CharAt(29, 5), '.');
  EXPECT_EQ(CharAt(32, 5), '.');
}

// The page is compared over 4096 bytes, more than the 4000 of 25 rows of 80 cells, so a stray
// write just below the last row would show too.
TEST_F(VideoTest, AnInvalidFrameStyleDrawsNothing) {
  FillPattern();
  const auto before = VideoPage();
  DrawFrame(10, 5, 15, 8, FrameStyle(0), 0x1E);
  DrawFrame(10, 5, 15, 8, FrameStyle(5), 0x1E);
  EXPECT_EQ(VideoPage(), before);
}

// For the rectangle 10,5 to 20,8 the bottom strip covers row 9 from column 13 (x1 + 3) to 22 (x2 +
// 2), and the right strip covers columns 21 and 22 from row 6 (y1 + 1) to 9. The strips overlap at
// columns 21 and 22 of row 9, which are dimmed twice.
TEST_F(VideoTest, ShadowDimsTheStripsBelowAndRight) {
  struct Probe {
    unsigned x, y;
    uint8_t attribute;
  };
  struct Case {
    const char* name;
    uint8_t x1, y1, x2, y2;
    std::vector<Probe> probes;
  };
  // On 9Fh one dimming gives 17h, a second one 07h.
  const Case cases[] = {
      {.name = "wide",
       .x1 = 10,
       .y1 = 5,
       .x2 = 20,
       .y2 = 8,
       .probes = {{13, 9, 0x17},
                  {20, 9, 0x17},
                  {21, 9, 0x07},
                  {22, 9, 0x07},
                  {12, 9, 0x9F},
                  {23, 9, 0x9F},
                  {21, 6, 0x17},
                  {22, 8, 0x17},
                  {21, 5, 0x9F},
                  {22, 5, 0x9F},
                  {23, 7, 0x9F},
                  {15, 6, 0x9F},
                  {20, 10, 0x9F}}},
      // One column wide: the bottom strip would start right of where it ends.
      {.name = "one column",
       .x1 = 10,
       .y1 = 5,
       .x2 = 10,
       .y2 = 8,
       .probes = {{11, 9, 0x17},
                  {12, 9, 0x17},
                  {13, 9, 0x9F},
                  {10, 9, 0x9F},
                  {11, 6, 0x17},
                  {12, 8, 0x17},
                  {11, 5, 0x9F}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Dimming builds on the attribute it finds, so each case needs a fresh fill for its expected
    // values to hold.
    FillScreen('x', 0x9F);
    DrawShadow(c.x1, c.y1, c.x2, c.y2);
    for (const Probe& p : c.probes) {
      EXPECT_EQ(AttrAt(p.x, p.y), p.attribute) << p.x << "," << p.y;
      EXPECT_EQ(CharAt(p.x, p.y), 'x');
    }
  }
}

// Five cells are left in row 3 from column 75, so A to E end at column 79 and F to J take columns
// 0 to 4 of row 4.
TEST_F(VideoTest, WriteAtContinuesOnTheNextRow) {
  FillScreen('.', 0x07);
  WriteAt(75, 3, 0x4E, "ABCDEFGHIJ"_cp437);
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(CharAt(75 + i, 3), 'A' + i);
    EXPECT_EQ(AttrAt(75 + i, 3), 0x4E);
    EXPECT_EQ(CharAt(i, 4), 'F' + i);
    EXPECT_EQ(AttrAt(i, 4), 0x4E);
  }
  EXPECT_EQ(CharAt(74, 3), '.');
  EXPECT_EQ(CharAt(5, 4), '.');
}

TEST_F(VideoTest, WriteAtTakesACountedString) {
  FillPattern();
  const auto before = VideoPage();
  CountedString<10> text;
  // An empty string must write nothing, not even its attribute.
  text.Clear();
  WriteAt(10, 10, 0x1F, text);
  EXPECT_EQ(VideoPage(), before);
  text.Assign("Ü-ß"_cp437);
  WriteAt(10, 10, 0x1F, text);
  // The text is held in CP437, one byte and one cell per character: Ü is 9Ah and ß is E1h.
  EXPECT_EQ(CharAt(10, 10), 0x9A);
  EXPECT_EQ(CharAt(11, 10), '-');
  EXPECT_EQ(CharAt(12, 10), 0xE1);
  EXPECT_EQ(AttrAt(12, 10), 0x1F);
}

TEST_F(VideoTest, FillAndColorCoverTheRectangleInclusive) {
  FillScreen('.', 0x07);
  FillArea(5, 2, 8, 4, 0x30, '#');
  // Overlaps the filled area at columns 7 and 8 and runs on to column 9, so one call is seen both
  // on filled cells and on untouched ones.
  ColorArea(7, 3, 9, 3, 0x4F);
  for (unsigned y = 2; y <= 4; ++y)
    for (unsigned x = 5; x <= 8; ++x) EXPECT_EQ(CharAt(x, y), '#');
  EXPECT_EQ(AttrAt(5, 2), 0x30);
  EXPECT_EQ(AttrAt(8, 4), 0x30);
  EXPECT_EQ(AttrAt(7, 3), 0x4F);
  EXPECT_EQ(AttrAt(9, 3), 0x4F);
  EXPECT_EQ(CharAt(9, 3), '.');  // colour only
  EXPECT_EQ(AttrAt(6, 3), 0x30);
  EXPECT_EQ(CharAt(4, 2), '.');
  EXPECT_EQ(CharAt(5, 5), '.');
}

// The calls swap either the rows or the columns. Neither may be put in order or wrap round to a
// huge count; both mean an area of no cells.
TEST_F(VideoTest, InvertedRectanglesAreEmpty) {
  FillPattern();
  const auto before = VideoPage();
  FillArea(5, 8, 10, 7, 0x30, '#');
  FillArea(10, 7, 5, 8, 0x30, '#');
  ColorArea(5, 8, 10, 7, 0x30);
  const FarPtr buffer = GetMem(16);
  SaveCells(10, 7, 5, 8, buffer);
  RestoreCells(5, 8, 10, 7, buffer);
  EXPECT_EQ(VideoPage(), before);
  EXPECT_EQ(RegionBytes(10, 7, 5, 8), 0u);
  EXPECT_EQ(RegionBytes(5, 8, 10, 7), 0u);
  // Both corners count: 6 columns by 2 rows at 2 bytes a cell, 24 bytes.
  EXPECT_EQ(RegionBytes(5, 7, 10, 8), 6u * 2 * 2);
}

TEST_F(VideoTest, SavedCellsComeBackRowByRow) {
  FillPattern();
  const auto before = VideoPage();
  // Two columns by three rows at 2 bytes a cell fill the 12 bytes exactly.
  const FarPtr buffer = GetMem(12);
  SaveCells(78, 10, 79, 12, buffer);
  // Row by row, each row left to right.
  EXPECT_EQ(PeekByte(buffer), CharAt(78, 10));
  EXPECT_EQ(PeekByte(buffer + 3), AttrAt(79, 10));
  EXPECT_EQ(PeekByte(buffer + 4), CharAt(78, 11));
  EXPECT_EQ(PeekByte(buffer + 11), AttrAt(79, 12));
  // Wiped first, so the old contents can only come back from the buffer.
  FillScreen(' ', 0x00);
  RestoreCells(78, 10, 79, 12, buffer);
  EXPECT_EQ(CharAt(78, 11), before[(11 * TextColumns + 78) * 2]);
  EXPECT_EQ(AttrAt(79, 12), before[(12 * TextColumns + 79) * 2 + 1]);
  // The column left of the rectangle stays blank, so the restore kept to its own cells.
  EXPECT_EQ(CharAt(77, 11), ' ');
}

}  // namespace
