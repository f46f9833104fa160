/*
 * Maps code page 437 to and from what a terminal understands. A codeset name picks the charset;
 * from it GlyphsFor builds a table of 256 ready strings, so drawing a character is a lookup.
 * AppendGlyph and EndLineDrawing send those strings and share a LineDrawingMode, which has to
 * follow one output stream from call to call, or the switches into and out of the alternate set go
 * wrong.
 */
#include "dos/console/terminalcharset.h"

#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <span>

#include "dos/core/cp437.h"

namespace dos {

namespace {

struct CodesetName {
  std::string_view Name;  // upper case, without '-' and '_'
  TerminalCharset Charset;
};
constexpr CodesetName CodesetNames[] = {
    {"UTF8", TerminalCharset::Utf8},        {"ISO88591", TerminalCharset::Latin1},
    {"ISO885915", TerminalCharset::Latin9}, {"LATIN1", TerminalCharset::Latin1},
    {"LATIN9", TerminalCharset::Latin9},
};

// Where ISO-8859-15 differs from ISO-8859-1.
struct Latin9Byte {
  uint8_t Byte;
  char32_t Character;
};
constexpr Latin9Byte Latin9Differences[] = {
    {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
    {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
};

// The byte of the single-byte set for a character, if the set has it.
std::optional<uint8_t> SingleByteOf(TerminalCharset charset, char32_t c) {
  // Searches SingleByteCharacter backwards, so both directions agree. Starting at 20h keeps
  // control codes from ever being sent as glyphs.
  for (unsigned byte = 0x20; byte < 0x100; ++byte)
    if (SingleByteCharacter(charset, uint8_t(byte)) == c) return uint8_t(byte);
  return std::nullopt;
}

// The terminal's own character for a VT100 line-drawing one, from acsc.
std::optional<char> MappedLineDrawing(const LineDrawingStrings& lineDrawing, char vt100) {
  // The map is read in pairs, the first match wins, and an odd character at the end is ignored.
  const std::string& map = lineDrawing.Map;
  for (size_t i = 0; i + 1 < map.size(); i += 2)
    if (map[i] == vt100) return map[i + 1];
  return std::nullopt;
}

// Without all three strings the set is not used at all: entering it with no way to leave would
// garble the text that follows. Enable may be missing.
bool HasLineDrawing(const LineDrawingStrings& lineDrawing) {
  return !lineDrawing.Map.empty() && !lineDrawing.Enter.empty() && !lineDrawing.Leave.empty();
}

}  // namespace

TerminalCharset CharsetOfCodeset(std::string_view codeset) {
  std::string name;
  // Spellings fold together: "iso-8859-15" becomes "ISO885915". The cast matters because toupper
  // is undefined for negative char values.
  for (const char c : codeset)
    if (c != '-' && c != '_') name += char(std::toupper(static_cast<unsigned char>(c)));
  for (const CodesetName& known : CodesetNames)
    if (known.Name == name) return known.Charset;
  return TerminalCharset::Ascii;
}

TerminalCharset LocaleCharset() {
  // A locale object of its own reads the environment without changing the process's global locale.
  // The codeset name belongs to it, so it is evaluated before freelocale.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (locale == locale_t(0)) return TerminalCharset::Ascii;
  const TerminalCharset charset = CharsetOfCodeset(nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  return charset;
}

std::optional<char32_t> SingleByteCharacter(TerminalCharset charset, uint8_t byte) {
  if (byte < 0x80) return byte;
  if (charset == TerminalCharset::Ascii || charset == TerminalCharset::Utf8 || byte < 0xA0)
    return std::nullopt;
  if (charset == TerminalCharset::Latin9)
    for (const Latin9Byte& difference : Latin9Differences)
      if (difference.Byte == byte) return difference.Character;
  return byte;
}

TerminalGlyphs GlyphsFor(TerminalCharset charset, const LineDrawingStrings& lineDrawing) {
  TerminalGlyphs glyphs;
  const bool alternate = HasLineDrawing(lineDrawing);
  if (alternate) glyphs.Strings = lineDrawing;
  for (unsigned i = 0; i < 256; ++i) {
    const uint8_t character = uint8_t(i);
    std::string& text = glyphs.Text[i];
    if (charset == TerminalCharset::Utf8) {
      text = Cp437GlyphsToUtf8(std::span<const uint8_t>(&character, 1));
      continue;
    }
    // Character 0 shows as a blank; a NUL byte would draw nothing and shift the row.
    const char32_t unicode = character == 0 ? U' ' : Cp437ToUnicode[character];
    if (const auto own = SingleByteOf(charset, unicode)) {
      text = std::string(1, char(*own));
      continue;
    }
    // For example C4h, a horizontal line, is 'q' in VT100 terms and is sent as whatever the map
    // pairs with 'q'; without a mapping it becomes '-'.
    const auto mapped = alternate && Cp437AsLineDrawing[i] != 0
                            ? MappedLineDrawing(lineDrawing, Cp437AsLineDrawing[i])
                            : std::nullopt;
    glyphs.LineDrawing[i] = mapped.has_value();
    text = std::string(1, mapped.value_or(Cp437AsAscii[i]));
  }
  return glyphs;
}

void AppendGlyph(std::string& out, const TerminalGlyphs& glyphs, uint8_t character,
                 LineDrawingMode& mode) {
  // Two frame characters in a row share one Enter; the next ordinary character sends Leave first.
  // Enabled stays set after that, so Enable goes out once per mode object.
  if (glyphs.LineDrawing[character] && !mode.On) {
    if (!mode.Enabled) out += glyphs.Strings.Enable;
    out += glyphs.Strings.Enter;
    mode.Enabled = mode.On = true;
  } else if (!glyphs.LineDrawing[character]) {
    EndLineDrawing(out, glyphs, mode);
  }
  out += glyphs.Text[character];
}

void EndLineDrawing(std::string& out, const TerminalGlyphs& glyphs, LineDrawingMode& mode) {
  if (mode.On) out += glyphs.Strings.Leave;
  mode.On = false;
}

}  // namespace dos
