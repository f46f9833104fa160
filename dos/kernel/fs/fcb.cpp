/*
 * Fills the drive, name and extension fields of an FCB from the text of a file name. A single
 * position moves forward through the text, past blanks, separators, drive, name and extension in
 * that order, and is handed back so that the caller can go on from there. Name and extension are
 * gathered in buffers of their own and copied into the FCB only when the text gave them or the
 * options do not keep the old field.
 */
#include "dos/kernel/fs/fcb.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "dos/core/text.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/paths.h"

namespace dos {

namespace {

constexpr size_t NameAt = 1, ExtensionAt = NameAt + BaseNameLength;

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

bool IsSeparator(uint8_t c) {
  return std::string_view(":.;,=+").find(char(c)) != std::string_view::npos;
}

bool IsTerminator(uint8_t c) {
  return c < 0x20 || std::string_view(" .\"/\\[]:|<>+=;,").find(char(c)) != std::string_view::npos;
}

// One part of the name up to a terminator; false when the text gave none.
bool ParsePart(std::span<const uint8_t> text, size_t& pos, std::span<uint8_t> field) {
  std::fill(field.begin(), field.end(), ' ');
  const size_t start = pos;
  size_t stored = 0;
  bool star = false;
  for (; pos < text.size() && !IsTerminator(text[pos]); ++pos) {
    // What follows a star or a full field is dropped but still consumed, so the position ends at
    // the terminator: LONGFILENAME.TXT stores LONGFILE and goes on at the dot.
    if (star || stored == field.size()) continue;
    if (text[pos] == '*') {
      // The rest of the field becomes question marks, so A* in the name gives A and seven of them.
      std::fill(field.begin() + stored, field.end(), '?');
      star = true;
      continue;
    }
    field[stored++] = UpCaseChar(text[pos]);
  }
  return pos > start;
}

void SkipBlanks(std::span<const uint8_t> text, size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

}  // namespace

uint8_t ParseFcbName(std::span<const uint8_t> text, uint8_t options, std::span<uint8_t, 12> fcb,
                     size_t& consumed) {
  size_t pos = 0;
  SkipBlanks(text, pos);
  if (options & FcbParseSkipSeparators)
    while (pos < text.size() && (IsSeparator(text[pos]) || IsBlank(text[pos]))) ++pos;
  uint8_t answer = 0;
  // A terminator (a control character) before a colon is no drive letter.
  if (pos + 1 < text.size() && text[pos] > ' ' && text[pos + 1] == ':') {
    const uint8_t letter = UpCaseChar(text[pos]);
    const bool known = letter >= 'A' && letter <= 'Z' && DriveExists(uint8_t(letter - 'A'));
    if (!known) answer = FcbParseBadDrive;
    // An unknown drive stores 0 and does not stop the parse: name and extension are still filled
    // and consumed still moves past them.
    fcb[0] = known ? uint8_t(letter - 'A' + 1) : 0;
    pos += 2;
  } else if (!(options & FcbParseKeepDrive)) {
    fcb[0] = 0;
  }
  uint8_t name[BaseNameLength];
  if (ParsePart(text, pos, name) || !(options & FcbParseKeepName))
    std::copy(std::begin(name), std::end(name), fcb.begin() + NameAt);
  std::array<uint8_t, ExtensionLength> extension;
  extension.fill(' ');
  bool extensionGiven = false;
  // The dot is stepped over before the part is read, so a dot with nothing behind it is consumed
  // but counts as no extension given.
  if (pos < text.size() && text[pos] == '.') extensionGiven = ParsePart(text, ++pos, extension);
  if (extensionGiven || !(options & FcbParseKeepExtension))
    std::copy(extension.begin(), extension.end(), fcb.begin() + ExtensionAt);
  const auto stored = fcb.subspan(NameAt, BaseNameLength + ExtensionLength);
  // FFh for a bad drive takes precedence over 1. The FCB is searched, not the text, so a '?' in a
  // field the options kept counts too.
  if (answer == 0 && std::find(stored.begin(), stored.end(), '?') != stored.end()) answer = 1;
  consumed = pos;
  return answer;
}

}  // namespace dos
