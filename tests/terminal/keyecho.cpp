// A small DOS program for the terminal tests: a shadowed frame with German
// text on a patterned screen, which of descriptors 0-2 are CON, then the BIOS code of every key
// typed, until Ctrl+Q; Ctrl+E runs a host child that writes to the terminal. The cursor is left at
// the start of the last line.
#include <cstdio>
#include <cstdlib>

#include "dos/bios/keyboard.h"
#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "dos/core/interrupts.h"
#include "dos/entry.h"
#include "dos/runtime/crt.h"
#include "screen/library.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t Backdrop = 0x3F, WindowColor = 0x1F, FrameColor = 0x1E;
constexpr uint8_t Shade = 0xB0;

void ShowKey(unsigned count, uint16_t code) {
  char line[32];
  const int length = std::snprintf(line, sizeof line, "KEY #%03u %04X", count, code);
  WriteAt(12, 10, WindowColor, std::span(reinterpret_cast<const uint8_t*>(line), size_t(length)));
  SetCursorPos(uint8_t(12 + length), 10, 0);
}

void KeyEchoMain() {
  StartCrt();
  StartScreenLibrary();
  FillArea(0, 0, 79, 24, Backdrop, Shade);
  OpenShadowWindow(10, 5, 50, 12, WindowColor, FrameStyle::Double, FrameColor);
  WriteAt(12, 7, WindowColor, "Grüße aus Köln: Änderungen übernommen"_cp437);
  // Which standard descriptors the console took as CON.
  const char owned[] = {'C',
                        'O',
                        'N',
                        ' ',
                        char('0' + ConsoleOwnsDescriptor(0)),
                        ' ',
                        char('0' + ConsoleOwnsDescriptor(1)),
                        ' ',
                        char('0' + ConsoleOwnsDescriptor(2))};
  WriteAt(12, 9, WindowColor, std::span(reinterpret_cast<const uint8_t*>(owned), sizeof owned));
  CursorNormal();
  SetCursorPos(12, 10, 0);
  for (unsigned count = 1;; ++count) {
    Regs regs;
    regs.set_ah(0x00);
    Interrupt(0x16, regs);
    if (regs.ax == Key::Ctrl('q')) break;
    if (regs.ax == Key::Ctrl('e')) {
      ConsoleSuspendForChild();
      std::system("printf 'CHILD\\n'; sleep 0.5");
      ConsoleResumeAfterChild();
    }
    ShowKey(count, regs.ax);
  }
  SetCursorPos(0, 23, 0);
  CrtWriteLn("Ende"_cp437);
}

}  // namespace

int main(int argc, char** argv) { return RunDosProgram(argc, argv, KeyEchoMain, ProgramLayout{}); }
