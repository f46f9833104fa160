#include "dos/console/terminalcharset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

// A screen-like terminal: VT100 line drawing in G1, shifted in and out.
const LineDrawingStrings ScreenLike{
    "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~", "\x0e", "\x0f",
    "\x1b(B\x1b)0"};
// One that maps the corner and the line to characters of its own and lacks the rest.
const LineDrawingStrings OwnMap{"lAqB", "<on>", "<off>", ""};
const LineDrawingStrings None{};

struct GlyphCase {
  TerminalCharset charset;
  const LineDrawingStrings* lineDrawing;
  uint8_t character;
  const char* text;
  bool alternate;
};

TEST(TerminalGlyphs, EachCharacterInTheTerminalsSetItsAlternateSetOrAsAscii) {
  using enum TerminalCharset;
  const GlyphCase cases[] = {
      {Utf8, &None, 0x81, "ü", false},
      {Utf8, &ScreenLike, 0xC9, "╔", false},
      {Utf8, &None, 0x00, " ", false},
      {Latin1, &None, 0x81, "\xfc", false},
      {Latin1, &None, 0xE1, "\xdf", false},
      {Latin1, &None, 0x8E, "\xc4", false},
      {Latin1, &None, 0xAB, "\xbd", false},
      {Latin1, &None, 0x14, "\xb6", false},
      {Latin1, &None, 0xFF, "\xa0", false},
      {Latin1, &None, 0x00, " ", false},
      {Latin1, &None, 0xE0, "a", false},
      {Latin1, &None, 0x7F, "^", false},
      {Latin9, &None, 0xAB, "%", false},
      {Latin9, &None, 0x81, "\xfc", false},
      {Latin1, &None, 0xC9, "+", false},
      {Latin1, &None, 0xCD, "-", false},
      {Latin1, &None, 0xBA, "|", false},
      {Latin1, &None, 0xB1, "#", false},
      {Latin1, &ScreenLike, 0xC9, "l", true},
      {Latin1, &ScreenLike, 0xBC, "j", true},
      {Latin1, &ScreenLike, 0xC5, "n", true},
      {Latin1, &ScreenLike, 0xB1, "a", true},
      {Latin1, &ScreenLike, 0xDB, "0", true},
      {Latin1, &ScreenLike, 0xDC, "#", false},
      {Latin1, &ScreenLike, 0x81, "\xfc", false},
      {Latin1, &OwnMap, 0xDA, "A", true},
      {Latin1, &OwnMap, 0xCD, "B", true},
      {Latin1, &OwnMap, 0xB3, "|", false},
      {Ascii, &None, 0x81, "u", false},
      {Ascii, &None, 0xE1, "s", false},
      {Ascii, &None, 0x84, "a", false},
      {Ascii, &None, 0x99, "O", false},
      {Ascii, &None, 0xB0, "#", false},
      {Ascii, &None, 0xDB, "#", false},
      {Ascii, &None, 0xFE, "#", false},
      {Ascii, &None, 0xBF, "+", false},
      {Ascii, &None, 0xC4, "-", false},
      {Ascii, &None, 0xB3, "|", false},
      {Ascii, &None, 0x41, "A", false},
      {Ascii, &None, 0x01, "o", false},
      {Ascii, &ScreenLike, 0xB2, "a", true},
  };
  for (const GlyphCase& c : cases) {
    const TerminalGlyphs glyphs = GlyphsFor(c.charset, *c.lineDrawing);
    EXPECT_EQ(glyphs.Text[c.character], c.text) << int(c.charset) << " " << int(c.character);
    EXPECT_EQ(glyphs.LineDrawing[c.character], c.alternate)
        << int(c.charset) << " " << int(c.character);
  }
}

TEST(TerminalGlyphs, AnAlternateSetWithoutItsSwitchesIsNotUsed) {
  const TerminalGlyphs glyphs = GlyphsFor(TerminalCharset::Latin1, {"lAqB", "", "<off>", ""});
  EXPECT_EQ(glyphs.Text[0xDA], "+");
  EXPECT_FALSE(glyphs.LineDrawing[0xDA]);
}

TEST(TerminalGlyphs, EveryAsciiStandInIsOnePrintableCharacter) {
  for (unsigned i = 0; i < 256; ++i) {
    EXPECT_GE(Cp437AsAscii[i], 0x20) << i;
    EXPECT_LE(Cp437AsAscii[i], 0x7E) << i;
  }
}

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
  const LocaleCase cases[] = {
      {"C.UTF-8", nullptr, TerminalCharset::Utf8},
      {"C", "C.UTF-8", TerminalCharset::Ascii},
      {nullptr, "C.UTF-8", TerminalCharset::Utf8},
      {"POSIX", nullptr, TerminalCharset::Ascii},
      {"xx_NOWHERE.UTF-8", nullptr, TerminalCharset::Ascii},
  };
  const std::string saved[] = {getenv("LC_ALL") ? getenv("LC_ALL") : "",
                               getenv("LC_CTYPE") ? getenv("LC_CTYPE") : "",
                               getenv("LANG") ? getenv("LANG") : ""};
  unsetenv("LANG");
  for (const LocaleCase& c : cases) {
    c.all ? setenv("LC_ALL", c.all, 1) : unsetenv("LC_ALL");
    c.ctype ? setenv("LC_CTYPE", c.ctype, 1) : unsetenv("LC_CTYPE");
    EXPECT_EQ(LocaleCharset(), c.charset)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-");
  }
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (size_t i = 0; i < 3; ++i)
    saved[i].empty() ? unsetenv(names[i]) : setenv(names[i], saved[i].c_str(), 1);
}

}  // namespace
