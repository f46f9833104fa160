// Function 29h: a file name parsed into the drive, name and extension of an
// FCB (its first 12 bytes), as DOS parses it.
//
// Blanks and TABs in front are skipped; with option bit 0 also separators
// (: . ; , = +). A letter and a colon give the drive (1 = A:); a drive
// that does not exist answers FFh. The name runs to the first terminator
// (control characters, blank and . " / \ [ ] : | < > + = ; ,), its first
// 8 characters upper case; '*' fills the rest of its part with '?'. A dot
// starts the extension, 3 characters in the same way. Option bits 1, 2
// and 3 keep the FCB's drive, name and extension when the text gives none;
// clear, an absent part becomes 0 (drive) or blanks. The answer is 1 when
// a '?' stands in name or extension, else 0.
#pragma once

#include <cstdint>
#include <span>

namespace dos {

inline constexpr uint8_t FcbParseBadDrive = 0xFF;

// consumed: the characters up to where the parse stopped.
uint8_t ParseFcbName(std::span<const uint8_t> text, uint8_t options, std::span<uint8_t, 12> fcb,
                     size_t& consumed);

}  // namespace dos
