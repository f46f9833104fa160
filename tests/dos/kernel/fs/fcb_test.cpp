#include "dos/kernel/fs/fcb.h"

#include <array>
#include <string>

#include "tests/dos/dos_fixture.h"

namespace {

using FcbTest = DosTest;

// Parses through INT 21h; answers AL, the FCB's first 12 bytes as text
// (the drive as a digit) and how far the parse went.
struct Parsed {
  uint8_t al;
  std::string fcb;
  uint16_t consumed;
};

Parsed Parse(std::string_view text, uint8_t options, std::string_view before = "9OLDNAME OLD") {
  const FarPtr start = ScratchAsciiz(text, 0);
  const FarPtr fcb = ScratchAsciiz("", 1);
  auto bytes = MemoryBytesAt(fcb, 12);
  bytes[0] = uint8_t(before[0] - '0');
  std::copy(before.begin() + 1, before.end(), bytes.begin() + 1);
  FarPtr at = start;
  const uint8_t al = DosParseFcb(at, fcb, options);
  std::string shown(1, char('0' + bytes[0]));
  shown.append(bytes.begin() + 1, bytes.end());
  return {al, shown, uint16_t(at.offset - start.offset)};
}

TEST_F(FcbTest, NamesAreParsedAsDosParsesThem) {
  const struct {
    std::string_view text;
    uint8_t options;
    uint8_t al;
    std::string_view fcb;
    uint16_t consumed;
  } cases[] = {
      {"file.txt", 0, 0, "0FILE    TXT", 8},
      {"  c:prog.exe rest", 0, 0, "3PROG    EXE", 12},
      {"verylongname.text", 0, 0, "0VERYLONGTEX", 17},
      {"*.*", 0, 1, "0???????????", 3},
      {"a*b.c?", 0, 1, "0A???????C? ", 6},
      {"", 0, 0, "0           ", 0},
      {"  \t", 0, 0, "0           ", 3},
      {";file", 0, 0, "0           ", 0},                      // a separator stops the parse
      {";, file", 1, 0, "0FILE       ", 7},                    // unless bit 0 skips it
      {"q:x", 0, 0xFF, "0X          ", 3},                     // Q: does not exist
      {std::string_view("\0:x", 3), 0, 0, "0           ", 0},  // a terminator is no drive
      {"file/x", 0, 0, "0FILE       ", 4},
      {"name", 0x02, 0, "9NAME       ", 4},       // bit 1 keeps the drive
      {"c:", 0x04 | 0x08, 0, "3OLDNAME OLD", 2},  // bits 2 and 3 keep name and extension
      {"new", 0x08, 0, "0NEW     OLD", 3},
      {"new.e", 0x08, 0, "0NEW     E  ", 5},
      {"\x81"
       "ber.t\x84t",
       0, 0,
       "0\x9A"
       "BER    T\x8E"
       "T",
       8},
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
  EXPECT_EQ(DosParseFcb(at, fcb1, 1), 0);
  EXPECT_EQ(DosParseFcb(at, fcb2, 1), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemoryBytesAt(fcb1, 12).data()) + 1, 11),
            "IN      TXT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MemoryBytesAt(fcb2, 12).data()) + 1, 11),
            "OUT     TXT");
  EXPECT_EQ(PeekByte(at), '\r');
}

}  // namespace
