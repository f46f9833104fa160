// The character set of the host's locale, and code page 437 in it: the
// bytes the terminal is sent for each character of the screen, and the
// character a typed byte stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

enum class TerminalCharset : uint8_t { Utf8, Latin1, Latin9, Ascii };

// The set a codeset name (as nl_langinfo(CODESET) gives it) stands for; a
// set this machine does not know counts as ASCII, which they all hold.
TerminalCharset CharsetOfCodeset(std::string_view codeset);
// The set of the locale the environment names for characters (LC_ALL,
// LC_CTYPE, LANG); a locale that is not installed counts as C, ASCII.
TerminalCharset LocaleCharset();

// The character a byte of a single-byte set stands for; none for the C1
// control bytes, and none above 7Fh in ASCII.
std::optional<char32_t> SingleByteCharacter(TerminalCharset charset, uint8_t byte);

// One ASCII character for each character of code page 437, for a terminal
// whose set lacks it: the letter without its accent, '#' for shades and
// blocks, '+', '-' and '|' for frames.
inline constexpr std::array<char, 256> Cp437AsAscii = [] {
  constexpr std::string_view Low = " oo*****#o#mfdd*><|!PS-|^v><L-^v";
  constexpr std::string_view High =
      "CueaaaaceeeiiiAA"
      "EaAooouuyOUcLYPf"
      "aiounNao?--%%!<>"
      "###|++++++|+++++"
      "++++-++++++++-++"
      "+++++++++++#####"
      "asGpSsutFTOd8fen"
      "=+><()/~o..vn2# ";
  static_assert(Low.size() == 0x20 && High.size() == 0x80);
  std::array<char, 256> table{};
  for (unsigned i = 0; i < 256; ++i)
    table[i] = i < 0x20 ? Low[i] : i < 0x7F ? char(i) : i == 0x7F ? '^' : High[i - 0x80];
  return table;
}();

// The VT100 line-drawing character for the frames, shades and the full
// block of code page 437 (double lines as single ones); 0 for the rest.
inline constexpr std::array<char, 256> Cp437AsLineDrawing = [] {
  constexpr std::string_view Frames =  // B3h .. DAh
      "xuuukkuxkjjjk"
      "mvwtqnttmlvwtqnv"
      "vwwmmllnnjl";
  static_assert(Frames.size() == 0xDA - 0xB3 + 1);
  std::array<char, 256> table{};
  for (unsigned i = 0xB3; i <= 0xDA; ++i) table[i] = Frames[i - 0xB3];
  table[0xB0] = table[0xB1] = table[0xB2] = 'a';  // shades: the checkerboard
  table[0xDB] = '0';                              // the full block
  return table;
}();

// The terminal's alternate character set as terminfo describes it.
struct LineDrawingStrings {
  std::string Map;     // acsc: pairs of a VT100 character and the terminal's own
  std::string Enter;   // smacs
  std::string Leave;   // rmacs
  std::string Enable;  // enacs, sent once before the first use; may be empty
};

// What the terminal is sent for each character of code page 437.
struct TerminalGlyphs {
  std::array<std::string, 256> Text;
  std::array<bool, 256> LineDrawing{};  // Text is for the alternate set
  LineDrawingStrings Strings;
};

// UTF-8 shows every character. A single-byte set shows its own characters,
// the alternate set the frames, shades and block it maps, and the ASCII
// stand-in the rest.
TerminalGlyphs GlyphsFor(TerminalCharset charset, const LineDrawingStrings& lineDrawing = {});

// Where the terminal's alternate set stands.
struct LineDrawingMode {
  bool Enabled = false, On = false;
};
// The character's bytes, the alternate set switched on or off as it needs.
void AppendGlyph(std::string& out, const TerminalGlyphs& glyphs, uint8_t character,
                 LineDrawingMode& mode);
// The terminal back in its normal set.
void EndLineDrawing(std::string& out, const TerminalGlyphs& glyphs, LineDrawingMode& mode);

}  // namespace dos
