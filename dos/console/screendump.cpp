/*
 * Takes one snapshot of the screen and walks it twice, first for the characters and then for the
 * attributes, so both halves of the text describe the same moment even if the screen changes
 * meanwhile.
 */
#include "dos/console/screendump.h"

#include "dos/bios/video.h"
#include "dos/core/cp437.h"
#include "dos/core/text.h"

namespace dos {

std::string ScreenDump() {
  const ScreenFrame frame = CaptureScreen();
  std::string dump;
  for (size_t row = 0; row < TextRows; ++row) {
    uint8_t line[TextColumns];
    for (size_t column = 0; column < TextColumns; ++column)
      line[column] = frame.Cells[row * TextColumns + column].Character;
    // The characters go over as a whole row of bytes, gathered out of the cells, without their
    // attributes.
    dump += Cp437GlyphsToUtf8(line) + "\n";
  }
  dump += "\n";
  for (size_t row = 0; row < TextRows; ++row) {
    for (size_t column = 0; column < TextColumns; ++column)
      AppendHexByte(dump, frame.Cells[row * TextColumns + column].Attribute);
    dump += "\n";
  }
  return dump;
}

}  // namespace dos
