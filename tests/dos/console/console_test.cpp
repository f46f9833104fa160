/*
 * Checks the text screen from three sides: the BIOS video services and data area, the CRT output
 * routines, and the terminal backend that shows the screen to a user. The screen tests write
 * through interrupts or CRT calls and then read cells straight from video memory, or compare the
 * text made by ScreenDump. The dump file tests depend on order, since scripted dumps are taken
 * while the program waits for a key and a last one when the machine stops. The backend tests need
 * no machine and talk to a pseudo terminal instead.
 */
#include "dos/console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "dos/bios/video.h"
#include "dos/console/screendump.h"
#include "dos/console/terminal.h"
#include "dos/core/cp437.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// Takes the registers by value, so the caller's copy keeps its inputs and the answers are only in
// the returned set.
Regs CallVideoService(VideoService function, Regs regs = {}) {
  regs.set_ah(uint8_t(function));
  Interrupt(VideoVector, regs);
  return regs;
}

struct AdapterCase {
  const char* name;
  VideoAdapter adapter;
  uint8_t mode;
  uint16_t equipmentVideoBits;
  uint16_t segment;
  uint8_t cursorFirst, cursorLast;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// AdapterCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const AdapterCase& c, std::ostream* out) { *out << c.name; }

class AdapterTest : public MachineTest, public ::testing::WithParamInterface<AdapterCase> {
 protected:
  void Configure(MachineConfig& c) override { c.Video = GetParam().adapter; }
};

TEST_P(AdapterTest, BiosDataNamesModeEquipmentAndScreenMemory) {
  const AdapterCase& c = GetParam();
  EXPECT_EQ(PeekBios(Bda::VideoMode), c.mode);
  EXPECT_EQ(PeekBiosWord(Bda::Equipment) & EquipmentVideoMask, c.equipmentVideoBits);
  EXPECT_EQ(PeekBiosWord(Bda::VideoColumns), TextColumns);
  // The BIOS keeps the number of the last row here, not the count of rows.
  EXPECT_EQ(PeekBios(Bda::VideoRows), TextRows - 1);
  EXPECT_EQ(VideoSegment(), c.segment);
  const Regs mode = CallVideoService(VideoService::GetMode);
  EXPECT_EQ(mode.al(), c.mode);
  EXPECT_EQ(mode.ah(), TextColumns);
  EXPECT_EQ(mode.bh(), 0);
  const Regs cursor = CallVideoService(VideoService::ReadCursor);
  EXPECT_EQ(cursor.ch(), c.cursorFirst);
  EXPECT_EQ(cursor.cl(), c.cursorLast);
  EXPECT_EQ(cursor.dx, 0);
  // The screen starts blank, grey on black, in the adapter's memory.
  constexpr uint16_t LastAttribute = TextColumns * TextRows * 2 - 1;
  // A cell takes two bytes, so with 80 columns row 1, column 1 lies at offset 162. The dump must
  // then show a line that begins with one blank and the M.
  constexpr uint16_t SecondRowSecondColumn = (TextColumns + 1) * 2;
  EXPECT_EQ(PeekByte(FarPtr{c.segment, 0}), ' ');
  EXPECT_EQ(PeekByte(FarPtr{c.segment, LastAttribute}), 0x07);
  PokeByte(FarPtr{c.segment, SecondRowSecondColumn}, 'M');
  EXPECT_NE(ScreenDump().find("\n M"), std::string::npos) << "the dump shows the adapter's memory";
}

// ColorMono is the mixed case: mode, segment and cursor lines are those of the colour adapter, but
// the equipment bits say monochrome. Code that derives one from the other would fail here.
const AdapterCase AdapterCases[] = {
    {.name = "Color",
     .adapter = VideoAdapter::Color,
     .mode = ColorTextMode,
     .equipmentVideoBits = EquipmentColor80,
     .segment = ColorVideoSegment,
     .cursorFirst = 6,
     .cursorLast = 7},
    {.name = "Mono",
     .adapter = VideoAdapter::Mono,
     .mode = MonochromeMode,
     .equipmentVideoBits = EquipmentMono80,
     .segment = MonoVideoSegment,
     .cursorFirst = 11,
     .cursorLast = 12},
    {.name = "ColorMono",
     .adapter = VideoAdapter::ColorMono,
     .mode = ColorTextMode,
     .equipmentVideoBits = EquipmentMono80,
     .segment = ColorVideoSegment,
     .cursorFirst = 6,
     .cursorLast = 7},
};
INSTANTIATE_TEST_SUITE_P(Adapters, AdapterTest, ::testing::ValuesIn(AdapterCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ScreenTextTest : public MachineTest {
 protected:
  static uint8_t CharAt(uint8_t column, uint8_t row) { return PeekByte(CellAddress(column, row)); }
  static uint8_t AttrAt(uint8_t column, uint8_t row) {
    // The attribute is the odd byte of the cell, right after its character.
    return PeekByte(CellAddress(column, row) + 1);
  }
  static CursorPlace Cursor() { return CursorOfPage0(); }
  static void Put(uint8_t column, uint8_t row, uint8_t character, uint8_t attribute) {
    PokeByte(CellAddress(column, row), character);
    PokeByte(CellAddress(column, row) + 1, attribute);
  }
};

TEST_F(ScreenTextTest, CursorServicesKeepShapeAndPositionPerPage) {
  Regs regs;
  // CH holds the first line (13h) and CL the last (12h). The BIOS stores the word low byte first,
  // so the last line comes at the lower address.
  regs.cx = 0x1312;
  CallVideoService(VideoService::SetCursorShape, regs);
  EXPECT_EQ(PeekBios(Bda::CursorShape), 0x12);
  EXPECT_EQ(PeekBios(Bda::CursorShape + 1), 0x13);
  regs = {};
  regs.dx = 0x1804;  // row 24, column 4
  CallVideoService(VideoService::SetCursorPosition, regs);
  // Moves the cursor of page 1 to row 1, column 2, which must leave the position of page 0 alone.
  regs.set_bh(1);
  regs.dx = 0x0102;
  CallVideoService(VideoService::SetCursorPosition, regs);
  Regs read;
  read = CallVideoService(VideoService::ReadCursor, read);
  EXPECT_EQ(read.dx, 0x1804);
  EXPECT_EQ(read.cx, 0x1312);
  read.set_bh(1);
  EXPECT_EQ(CallVideoService(VideoService::ReadCursor, read).dx, 0x0102);
  EXPECT_EQ(Cursor().Row, 24);
  EXPECT_EQ(Cursor().Column, 4);
}

TEST_F(ScreenTextTest, TeletypeWritesCharactersAndKeepsTheCellColours) {
  Put(0, 0, 'x', 0x1E);
  Regs regs;
  // Backspace only moves back, so the o replaces the i; the carriage return lets J replace H. The
  // line feed goes down a row but keeps the column, which leaves the cursor at row 1, column 1.
  for (const uint8_t c : {'H', 'i', '\b', 'o', '\r', 'J', '\n'}) {
    regs.set_al(c);
    CallVideoService(VideoService::Teletype, regs);
  }
  EXPECT_EQ(CharAt(0, 0), 'J');
  EXPECT_EQ(AttrAt(0, 0), 0x1E);
  EXPECT_EQ(CharAt(1, 0), 'o');
  EXPECT_EQ(Cursor().Row, 1);
  EXPECT_EQ(Cursor().Column, 1);
}

TEST_F(ScreenTextTest, CrtOutputWrapsAndScrollsInTheTextAttribute) {
  // Must come before StartCrt, which takes its first text attribute from the cell under the
  // cursor.
  Put(0, 0, ' ', 0x4E);
  StartCrt();
  EXPECT_EQ(TextAttr(), 0x4E) << "the attribute under the cursor at start";
  TextAttr() = 0x1F;
  // Five digits fit in columns 75 to 79 of row 23; the other five wrap to columns 0 to 4 of row
  // 24, where no scrolling is needed yet.
  SetCursorOfPage0({75, 23});
  CrtWrite("0123456789"_cp437);
  EXPECT_EQ(CharAt(79, 23), '4');
  EXPECT_EQ(CharAt(0, 24), '5');
  EXPECT_EQ(AttrAt(4, 24), 0x1F);
  EXPECT_EQ(Cursor().Column, 5);
  // A marker in row 1 that shows, once it turns up in row 0, that the whole screen moved and not
  // just the rows near the cursor.
  Put(10, 1, 'T', 0x70);
  CrtWriteLn();
  EXPECT_EQ(CharAt(10, 0), 'T') << "rows moved up by one";
  EXPECT_EQ(CharAt(0, 23), '5');
  for (uint8_t column = 0; column < 80; ++column) {
    EXPECT_EQ(CharAt(column, 24), ' ');
    EXPECT_EQ(AttrAt(column, 24), 0x1F);
  }
  EXPECT_EQ(Cursor().Row, 24);
  EXPECT_EQ(Cursor().Column, 0);
  // A cursor that a program put off the screen comes back to the edge
  // (and the last cell of the screen scrolls).
  SetCursorOfPage0({200, 90});
  CrtWrite("Z"_cp437);
  // The Z went into the last cell, row 24, and the wrap after it scrolled the screen, so it is
  // found one row higher.
  EXPECT_EQ(CharAt(79, 23), 'Z');
}

TEST_F(ScreenTextTest, ClrScrBlanksEveryCellAndHomesTheCursor) {
  StartCrt();
  TextAttr() = 0x2A;
  SetCursorOfPage0({9, 9});
  ClrScr();
  for (uint8_t row = 0; row < 25; ++row)
    for (uint8_t column = 0; column < 80; ++column) {
      ASSERT_EQ(CharAt(column, row), ' ');
      ASSERT_EQ(AttrAt(column, row), 0x2A);
    }
  EXPECT_EQ(Cursor().Row, 0);
  EXPECT_EQ(Cursor().Column, 0);
}

TEST_F(ScreenTextTest, ConsoleDeviceOutputExpandsTabs) {
  // Tab stops are eight columns apart: b lands in column 8, the next tab goes from 9 to 16 and the
  // one after it to 24.
  TeletypeText("a\tb\t\tc"_cp437);
  EXPECT_EQ(CharAt(8, 0), 'b');
  EXPECT_EQ(CharAt(24, 0), 'c');
  for (const int descriptor : {0, 1, 2})
    EXPECT_FALSE(ConsoleOwnsDescriptor(descriptor)) << descriptor;
}

TEST_F(ScreenTextTest, TheDumpShowsTextAsUtf8AndEveryAttribute) {
  StartCrt();
  TextAttr() = 0x1E;
  CrtWrite("Grüße ╔═╗"_cp437);
  // The last cell gets a glyph and an attribute of its own, so both halves of the dump can be
  // checked at their very end. Character 0 in the next row must come out as a blank.
  Put(79, 24, 0x01, 0xCF);
  Put(0, 1, 0x00, 0x07);
  const std::string dump = ScreenDump();
  const std::string blank80(80, ' ');
  const std::string top = "Grüße ╔═╗" + std::string(80 - 9, ' ');
  ASSERT_EQ(dump.substr(0, top.size() + 1), top + "\n");
  EXPECT_EQ(dump.substr(top.size() + 1, 81), blank80 + "\n");
  // Text rows keep their trailing blanks, so the first empty line is the one between the text and
  // the attributes.
  const size_t attributes = dump.find("\n\n") + 2;
  EXPECT_EQ(dump.substr(attributes, 20), "1E1E1E1E1E1E1E1E1E07");
  EXPECT_EQ(dump.substr(dump.size() - 3), "CF\n");
  EXPECT_NE(dump.find(std::string(79, ' ') + "☺\n"), std::string::npos);
  // 25 text rows, the empty line and 25 attribute rows make 51.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 51);
}

class ScreenFileTest : public ScreenTextTest {
 protected:
  void Configure(MachineConfig& c) override { c.ScreenDump = HostPath("SCREEN.TXT").string(); }
};

TEST_F(ScreenFileTest, TheMachineWritesTheDumpWhenItStops) {
  StartCrt();
  CrtWrite("Ende"_cp437);
  const std::string expected = ScreenDump();
  ShutdownMachine();
  EXPECT_EQ(ReadHostFile("SCREEN.TXT"), expected);
}

TEST_F(ScreenFileTest, DumpsOfTheKeyScriptComeFirstEachAtTheNextWaitForAKey) {
  StartCrt();
  // A {DUMP} is not taken when the key before it is read but when the program next waits. The
  // first one therefore already shows the 1 written after 'a', and the second shows the 2.
  ASSERT_TRUE(PushKeys("a{DUMP}b{DUMP}"));
  ASSERT_FALSE(TypeAhead("{DUMP}"));
  EXPECT_EQ(ReadKey(), 'a');
  CrtWrite("1"_cp437);
  const std::string afterA = ScreenDump();
  EXPECT_EQ(ReadKey(), 'b');
  CrtWrite("2"_cp437);
  const std::string afterB = ScreenDump();
  EXPECT_EQ(ReadKey(), 27) << "nobody types after the last dump";
  ShutdownMachine();
  // afterB appears twice: once for the second {DUMP} and once for the dump at the machine's stop,
  // with no output in between.
  EXPECT_EQ(ReadHostFile("SCREEN.TXT"), afterA + afterB + afterB);
}

TEST_F(ScreenTextTest, RandomStaysInItsRangeAndCoversIt) {
  StartCrt();
  Randomize();
  bool seen[10] = {};
  // With an even spread, 200 draws miss a given one of ten values with a chance of 0.9^200, less
  // than one in a billion, so the coverage check does not fail by luck.
  for (int i = 0; i < 200; ++i) {
    const uint16_t r = Random(10);
    ASSERT_LT(r, 10);
    seen[r] = true;
  }
  for (bool s : seen) EXPECT_TRUE(s);
  // No number lies below 0, yet a range of 0 must still return 0 instead of dividing by it.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(1), 0);
}

// A pseudo terminal whose far side the test holds; the backend drives the near side.
class PseudoTerminal {
 public:
  // O_NOCTTY keeps the pair from becoming the test process's controlling terminal. If a step
  // fails, the near side stays -1, which the tests check before they use it.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    HangUp();
    if (slave_ >= 0) close(slave_);
  }
  int Slave() const { return slave_; }
  void Type(std::string_view bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // Closing the far side is what the near side sees as a hangup. The -1 lets the destructor call
  // this again without closing a descriptor twice.
  void HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1, slave_ = -1;
};

// TERM is changed only while the backend starts. The old value is copied first, since setenv may
// invalidate the pointer from getenv, and an unset TERM is unset again. The backend gets a
// duplicate descriptor, so PseudoTerminal can still close its own.
std::unique_ptr<ConsoleBackend> BackendOn(const PseudoTerminal& pty) {
  const char* term = std::getenv("TERM");
  const std::string saved = term ? term : "";
  setenv("TERM", "xterm", 1);
  std::string whyNot;
  auto backend = StartTerminalBackendOn(dup(pty.Slave()), TerminalCharset::Utf8, whyNot);
  if (term)
    setenv("TERM", saved.c_str(), 1);
  else
    unsetenv("TERM");
  return backend;
}

// Input until it arrives, a bounded number of yields.
std::string ReadTyped(ConsoleBackend& backend, bool& live) {
  std::string bytes;
  // The bound keeps a silent terminal from hanging the test; live turning false ends the wait
  // early.
  for (int i = 0; i < 200 && bytes.empty() && live; ++i) {
    backend.Yield(5'000);
    live = backend.ReadInput(bytes);
  }
  return bytes;
}

TEST(TerminalBackend, OwnsOnlyItsOwnTerminal) {
  PseudoTerminal pty, other;
  ASSERT_GE(pty.Slave(), 0);
  auto backend = BackendOn(pty);
  ASSERT_TRUE(backend);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  // The backend holds a duplicate with another number, so ownership has to go by the terminal
  // behind the descriptor.
  EXPECT_TRUE(backend->Shows(pty.Slave()));
  EXPECT_FALSE(backend->Shows(other.Slave())) << "another terminal";
  EXPECT_FALSE(backend->Shows(pipeEnds[1])) << "a redirection";
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  backend->Stop();
}

TEST(TerminalBackend, AHangupEndsTheInputInsteadOfSpinning) {
  PseudoTerminal pty;
  ASSERT_GE(pty.Slave(), 0);
  auto backend = BackendOn(pty);
  ASSERT_TRUE(backend);
  bool live = true;
  pty.Type("a");
  EXPECT_EQ(ReadTyped(*backend, live), "a");
  EXPECT_TRUE(live);
  pty.HangUp();
  EXPECT_EQ(ReadTyped(*backend, live), "");
  EXPECT_FALSE(live) << "a terminal that hung up types nothing more";
  std::string bytes;
  // The end of input is lasting: a later read must report it again.
  EXPECT_FALSE(backend->ReadInput(bytes));
  backend->Stop();
}

}  // namespace
