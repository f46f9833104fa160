/*
 * Checks how text is turned into the fixed name fields of an FCB, and how far into the text the
 * parse goes. The parser moves the position it is given, which is how the second test takes two
 * names from one command tail. The table test fills the FCB with an old name first, so that fields
 * kept, cleared and written can be told apart.
 */
#include "dos/kernel/fs/fcb.h"

#include <array>
#include <string>

#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

using FcbTest = DosTest;

// Parses through INT 21h; answers AL, the FCB's first 12 bytes as text
// (the drive as a digit) and how far the parse went.
struct Parsed {
  uint8_t al;
  std::string fcb;
  uint16_t consumed;
};

// The first character of the old content is the drive as a digit, the other 11 are name and
// extension. The default drive 9 and OLDNAME OLD show up in the result wherever the options tell
// the parser to keep a field.
Parsed Parse(std::string_view text, uint8_t options, std::string_view before = "9OLDNAME OLD") {
  const FarPtr start = ScratchAsciiz(text, 0);
  const FarPtr fcb = ScratchAsciiz("", 1);
  auto bytes = MemoryBytesAt(fcb, 12);
  bytes[0] = uint8_t(before[0] - '0');
  std::copy(before.begin() + 1, before.end(), bytes.begin() + 1);
  FarPtr at = start;
  const uint8_t al = DosParseFcb(at, fcb, options);
  // The span still looks at the FCB in memory, so it now shows what the parser wrote.
  std::string shown(1, char('0' + bytes[0]));
  shown.append(bytes.begin() + 1, bytes.end());
  // The parser moved its position within the same segment, so the difference of the offsets is the
  // number of characters taken.
  return {al, shown, uint16_t(at.offset - start.offset)};
}

TEST_F(FcbTest, NamesAreParsedAsDosParsesThem) {
  // Drives count from 1 for A:, with 0 when none is named. Characters cut from a name still count
  // as consumed: all 17 of verylongname.text are taken. In "  c:prog.exe rest" the parse takes 2
  // blanks, 2 for the drive and 8 for the name, 12 in all. A star fills the rest of its field with
  // question marks, so the b in a*b.c? is passed over, and wildcards make AL 1.
  const struct {
    std::string_view text;
    uint8_t options = 0;
    uint8_t al = 0;
    std::string_view fcb;
    uint16_t consumed;
  } cases[] = {
      {.text = "file.txt", .fcb = "0FILE    TXT", .consumed = 8},
      {.text = "  c:prog.exe rest", .fcb = "3PROG    EXE", .consumed = 12},
      {.text = "verylongname.text", .fcb = "0VERYLONGTEX", .consumed = 17},
      {.text = "*.*", .al = 1, .fcb = "0???????????", .consumed = 3},
      {.text = "a*b.c?", .al = 1, .fcb = "0A???????C? ", .consumed = 6},
      {.text = "", .fcb = "0           ", .consumed = 0},
      {.text = "  \t", .fcb = "0           ", .consumed = 3},
      {.text = ";file", .fcb = "0           ", .consumed = 0},  // a separator stops the parse
      {.text = ";, file", .options = FcbParseSkipSeparators, .fcb = "0FILE       ", .consumed = 7},
      // Q: does not exist; a terminator is no drive.
      {.text = "q:x", .al = FcbParseBadDrive, .fcb = "0X          ", .consumed = 3},
      {.text = std::string_view("\0:x", 3), .fcb = "0           ", .consumed = 0},
      {.text = "file/x", .fcb = "0FILE       ", .consumed = 4},
      {.text = "name", .options = FcbParseKeepDrive, .fcb = "9NAME       ", .consumed = 4},
      {.text = "c:",
       .options = FcbParseKeepName | FcbParseKeepExtension,
       .fcb = "3OLDNAME OLD",
       .consumed = 2},
      {.text = "new", .options = FcbParseKeepExtension, .fcb = "0NEW     OLD", .consumed = 3},
      {.text = "new.e", .options = FcbParseKeepExtension, .fcb = "0NEW     E  ", .consumed = 5},
      {.text = "\x81"
               "ber.t\x84t",
       .fcb = "0\x9A"
              "BER    T\x8E"
              "T",
       .consumed = 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Parsed parsed = Parse(c.text, c.options);
    EXPECT_EQ(parsed.al, c.al);
    EXPECT_EQ(parsed.fcb, c.fcb);
    EXPECT_EQ(parsed.consumed, c.consumed);
  }
}

TEST_F(FcbTest, TwoNamesOfACommandTailOneAfterTheOther) {
  const FarPtr tail = ScratchAsciiz(" in.txt out.txt\r", 0);
  const FarPtr fcb1 = ScratchAsciiz("", 1);
  const FarPtr fcb2 = ScratchAsciiz("", 2);
  FarPtr at = tail;
  EXPECT_EQ(DosParseFcb(at, fcb1, FcbParseSkipSeparators), 0);
  // The first parse stopped at the blank after in.txt, at offset 7. Skipping separators lets the
  // second one get past that blank to out.txt.
  EXPECT_EQ(DosParseFcb(at, fcb2, FcbParseSkipSeparators), 0);
  // The text starts after the drive byte and is 8 + 3 characters padded with blanks, without a
  // terminator, so the length must be given.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemoryBytesAt(fcb1, 12).data()) + 1, 11),
            "IN      TXT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemoryBytesAt(fcb2, 12).data()) + 1, 11),
            "OUT     TXT");
  // The carriage return ends the second name and is not consumed.
  EXPECT_EQ(PeekByte(at), '\r');
}

}  // namespace
