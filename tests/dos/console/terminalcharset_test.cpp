/*
 * Checks how each code page 437 character is written for a terminal of a given character set, and
 * how that set is found. GlyphsFor builds a table of 256 texts with a flag for those that need the
 * alternate set; AppendGlyph and EndLineDrawing then write the switches around them, with
 * LineDrawingMode carrying the state between calls. The set itself comes from a codeset name or
 * from the locale variables of the process, which the last test changes and puts back.
 */
#include "dos/console/terminalcharset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

using namespace dos;

namespace {

// A screen-like terminal: VT100 line drawing in G1, shifted in and out.
const LineDrawingStrings ScreenLike{
    "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
    "\x1b(B\x1b)0"};
// One that maps the corner and the line to characters of its own and lacks the rest.
const LineDrawingStrings OwnMap{"lAqB", "<on>", "<off>", ""};
const LineDrawingStrings None{};

// One table lookup: text holds the expected bytes, and alternate says that they mean the character
// only while the terminal is switched to its alternate set.
struct GlyphCase {
  TerminalCharset charset;
  const LineDrawingStrings* lineDrawing;
  uint8_t character;
  const char* text;
  bool alternate = false;
};

TEST(TerminalGlyphs, EachCharacterInTheTerminalsSetItsAlternateSetOrAsAscii) {
  using enum TerminalCharset;
  // The order of choice is the terminal's own set, then its alternate set, then ASCII. For example
  // 0xAB, the ½, is \xbd in Latin-1 but falls back to % in Latin-9, which has no such character.
  // The double corner 0xC9 shares the alternate l with the single one, and 0xB3 stays | with
  // OwnMap because that map has no entry for x. With UTF-8 the alternate set is left alone even
  // when the terminal has one.
  const GlyphCase cases[] = {
      {.charset = Utf8, .lineDrawing = &None, .character = 0x81, .text = "ü"},
      {.charset = Utf8, .lineDrawing = &ScreenLike, .character = 0xC9, .text = "╔"},
      {.charset = Utf8, .lineDrawing = &None, .character = 0x00, .text = " "},
      {.charset = Latin1, .lineDrawing = &None, .character = 0x81, .text = "\xfc"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xE1, .text = "\xdf"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0x8E, .text = "\xc4"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xAB, .text = "\xbd"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0x14, .text = "\xb6"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xFF, .text = "\xa0"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0x00, .text = " "},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xE0, .text = "a"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0x7F, .text = "^"},
      {.charset = Latin9, .lineDrawing = &None, .character = 0xAB, .text = "%"},
      {.charset = Latin9, .lineDrawing = &None, .character = 0x81, .text = "\xfc"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xC9, .text = "+"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xCD, .text = "-"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xBA, .text = "|"},
      {.charset = Latin1, .lineDrawing = &None, .character = 0xB1, .text = "#"},
      {.charset = Latin1,
       .lineDrawing = &ScreenLike,
       .character = 0xC9,
       .text = "l",
       .alternate = true},
      {.charset = Latin1,
       .lineDrawing = &ScreenLike,
       .character = 0xBC,
       .text = "j",
       .alternate = true},
      {.charset = Latin1,
       .lineDrawing = &ScreenLike,
       .character = 0xC5,
       .text = "n",
       .alternate = true},
      {.charset = Latin1,
       .lineDrawing = &ScreenLike,
       .character = 0xB1,
       .text = "a",
       .alternate = true},
      {.charset = Latin1,
       .lineDrawing = &ScreenLike,
       .character = 0xDB,
       .text = "0",
       .alternate = true},
      {.charset = Latin1, .lineDrawing = &ScreenLike, .character = 0xDC, .text = "#"},
      {.charset = Latin1, .lineDrawing = &ScreenLike, .character = 0x81, .text = "\xfc"},
      {.charset = Latin1,
       .lineDrawing = &OwnMap,
       .character = 0xDA,
       .text = "A",
       .alternate = true},
      {.charset = Latin1,
       .lineDrawing = &OwnMap,
       .character = 0xCD,
       .text = "B",
       .alternate = true},
      {.charset = Latin1, .lineDrawing = &OwnMap, .character = 0xB3, .text = "|"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0x81, .text = "u"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xE1, .text = "s"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0x84, .text = "a"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0x99, .text = "O"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xB0, .text = "#"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xDB, .text = "#"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xFE, .text = "#"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xBF, .text = "+"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xC4, .text = "-"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0xB3, .text = "|"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0x41, .text = "A"},
      {.charset = Ascii, .lineDrawing = &None, .character = 0x01, .text = "o"},
      {.charset = Ascii,
       .lineDrawing = &ScreenLike,
       .character = 0xB2,
       .text = "a",
       .alternate = true},
  };
  for (const GlyphCase& c : cases) {
    const TerminalGlyphs glyphs = GlyphsFor(c.charset, *c.lineDrawing);
    // Without the casts the scoped enum would not print and the uint8_t would print as a raw
    // character.
    EXPECT_EQ(glyphs.Text[c.character], c.text) << int(c.charset) << " " << int(c.character);
    EXPECT_EQ(glyphs.LineDrawing[c.character], c.alternate)
        << int(c.charset) << " " << int(c.character);
  }
}

TEST(TerminalGlyphs, AnAlternateSetWithoutItsSwitchesIsNotUsed) {
  // The map does have l for the corner 0xDA, but the string that switches the set on is empty, so
  // the corner must fall back to + and its flag must stay clear.
  const TerminalGlyphs glyphs = GlyphsFor(TerminalCharset::Latin1, {"lAqB", "", "<off>", ""});
  EXPECT_EQ(glyphs.Text[0xDA], "+");
  EXPECT_FALSE(glyphs.LineDrawing[0xDA]);
}

TEST(TerminalGlyphs, EveryAsciiStandInIsOnePrintableCharacter) {
  // The bounds leave out control codes and DEL, which a terminal could act on instead of filling
  // one cell.
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_GE(Cp437AsAscii[i], 0x20) << i;
    EXPECT_LE(Cp437AsAscii[i], 0x7E) << i;
  }
}

// Traces 0xC9 0xCD 0x81 0xBB: the enabling string and the switch on come before l, q follows in
// the same run, the switch off comes before \xfc, and k needs a new switch on but no second
// enabling. The second EndLineDrawing adds nothing, since mode already says that the alternate set
// was left.
TEST(TerminalGlyphs, TheAlternateSetIsEnabledOnceAndLeftAfterItsRun) {
  const TerminalGlyphs glyphs = GlyphsFor(TerminalCharset::Latin1, ScreenLike);
  LineDrawingMode mode;
  std::string out;
  for (const uint8_t c : {0xC9, 0xCD, 0x81, 0xBB}) AppendGlyph(out, glyphs, c, mode);
  EndLineDrawing(out, glyphs, mode);
  EndLineDrawing(out, glyphs, mode);
  EXPECT_EQ(out, "\x1b(B\x1b)0\x0elq\x0f\xfc\x0ek\x0f");
}

struct CodesetCase {
  const char* codeset;
  TerminalCharset charset;
};

TEST(TerminalCharsets, CodesetNamesAndTheirSets) {
  // Spellings of one name with and without separators, or in the other case, must agree. A codeset
  // without a table of its own, such as KOI8-R, and an empty name both give ASCII, the set that is
  // left when nothing better is known.
  const CodesetCase cases[] = {
      {"UTF-8", TerminalCharset::Utf8},         {"utf8", TerminalCharset::Utf8},
      {"ISO-8859-1", TerminalCharset::Latin1},  {"ISO_8859-1", TerminalCharset::Latin1},
      {"ISO-8859-15", TerminalCharset::Latin9}, {"ANSI_X3.4-1968", TerminalCharset::Ascii},
      {"KOI8-R", TerminalCharset::Ascii},       {"", TerminalCharset::Ascii},
  };
  for (const CodesetCase& c : cases) EXPECT_EQ(CharsetOfCodeset(c.codeset), c.charset) << c.codeset;
}

struct LocaleCase {
  const char* all;    // LC_ALL, nullptr: unset
  const char* ctype;  // LC_CTYPE
  TerminalCharset charset;
};

TEST(TerminalCharsets, TheEnvironmentsLocaleNamesTheSet) {
  // LC_ALL outranks LC_CTYPE, so C with C.UTF-8 gives ASCII. The last row names a locale that the
  // system does not have: it must give ASCII although its name ends in UTF-8, so the name alone
  // does not decide.
  const LocaleCase cases[] = {
      {"C.UTF-8", nullptr, TerminalCharset::Utf8},
      {"C", "C.UTF-8", TerminalCharset::Ascii},
      {nullptr, "C.UTF-8", TerminalCharset::Utf8},
      {"POSIX", nullptr, TerminalCharset::Ascii},
      {"xx_NOWHERE.UTF-8", nullptr, TerminalCharset::Ascii},
  };
  // Copies are kept because the pointers getenv returns need not survive the setenv and unsetenv
  // calls below. An empty string stands for a variable to unset again.
  const std::string saved[] = {getenv("LC_ALL") ? getenv("LC_ALL") : "",
                               getenv("LC_CTYPE") ? getenv("LC_CTYPE") : "",
                               getenv("LANG") ? getenv("LANG") : ""};
  // LANG ranks below both variables of a case; without it only those two can decide the result.
  unsetenv("LANG");
  for (const LocaleCase& c : cases) {
    c.all ? setenv("LC_ALL", c.all, 1) : unsetenv("LC_ALL");
    c.ctype ? setenv("LC_CTYPE", c.ctype, 1) : unsetenv("LC_CTYPE");
    EXPECT_EQ(LocaleCharset(), c.charset)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-");
  }
  // The names stand in the order of saved, since one index serves both. The environment belongs to
  // the whole process, so later tests would otherwise run with the last case's locale.
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (size_t i = 0; i < 3; ++i)
    saved[i].empty() ? unsetenv(names[i]) : setenv(names[i], saved[i].c_str(), 1);
}

}  // namespace
