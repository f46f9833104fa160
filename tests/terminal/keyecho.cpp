// A small DOS program for the terminal tests: a shadowed frame with German
// text on a patterned screen, which of descriptors 0-2 are CON, then the BIOS code of every key
// typed, until Ctrl+Q; Ctrl+E runs a host child that writes to the terminal, Ctrl+R runs
// D:\PROBE.EXE (the test child) with the tail " out=ready readline" through the launcher's child
// run. The cursor is left at the start of the last line.
#include <cstdio>
#include <cstdlib>

#include "dos/bios/keyboard.h"
#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "dos/core/interrupts.h"
#include "dos/entry.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "launcher/childrun.h"
#include "launcher/start.h"
#include "screen/library.h"
#include "screen/screen.h"

using namespace dos;

namespace {

constexpr uint8_t Backdrop = 0x3F, WindowColor = 0x1F, FrameColor = 0x1E;
constexpr uint8_t Shade = 0xB0;

void ShowKey(unsigned count, uint16_t code) {
  char line[32];
  const int length = std::snprintf(line, sizeof line, "KEY #%03u %04X", count, code);
  WriteAt(12, 10, WindowColor, std::span(reinterpret_cast<const uint8_t*>(line), size_t(length)));
  SetCursorPos(uint8_t(12 + length), 10, 0);
}

// A counted string with a NUL behind it, as the child run takes it.
FarPtr Counted(std::string_view text) {
  const FarPtr at = NewMem(uint16_t(text.size() + 2));
  PokeByte(at, uint8_t(text.size()));
  std::copy(text.begin(), text.end(), MemoryBytesAt(at + 1, uint32_t(text.size())).begin());
  PokeByte(at + uint16_t(text.size() + 1), 0);
  return at;
}

void RunProbe() {
  constexpr std::string_view path = "D:\\PROBE.EXE", arguments = " out=ready readline";
  const FarPtr program = Counted(path), tail = Counted(arguments);
  SwapVectors();
  const uint16_t result = RunChild(0, program, tail, 0, NilPtr, NilPtr, NilPtr, NilPtr);
  SwapVectors();
  char line[16];
  const int length = std::snprintf(line, sizeof line, "RUN %04X", result);
  WriteAt(12, 11, WindowColor, std::span(reinterpret_cast<const uint8_t*>(line), size_t(length)));
  FreeMem(tail, uint16_t(arguments.size() + 2));
  FreeMem(program, uint16_t(path.size() + 2));
}

void KeyEchoMain() {
  StartCrt();
  StartScreenLibrary();
  InitLauncher();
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
    regs.set_ah(uint8_t(KeyboardService::WaitKey));
    Interrupt(KeyboardVector, regs);
    if (regs.ax == Key::Ctrl('q')) break;
    if (regs.ax == Key::Ctrl('e')) {
      ConsoleSuspendForChild();
      std::system("printf 'CHILD\\n'; sleep 0.5");
      ConsoleResumeAfterChild();
    }
    if (regs.ax == Key::Ctrl('r')) RunProbe();
    ShowKey(count, regs.ax);
  }
  SetCursorPos(0, 23, 0);
  CrtWriteLn("Ende"_cp437);
}

}  // namespace

int main(int argc, char** argv) { return RunDosProgram(argc, argv, KeyEchoMain, ProgramLayout{}); }
