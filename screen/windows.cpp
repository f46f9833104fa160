/*
 * Keeps the open windows as a linked stack of heap blocks, each holding a header and the screen
 * cells it covers. The open calls go through SaveRegion before they draw, and CloseWindow undoes
 * the newest entry. When SaveRegion fails nothing is pushed, so a caller that got false must not
 * pair that window with a CloseWindow, which would close the one beneath.
 */
#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t ExitLowMemory = 255;
constexpr uint8_t Blank = ' ';

// Header and cells in one heap block; 0 when no heap block can be that large.
uint16_t WindowBytes(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  // The sum is made in 32 bits because large corners exceed a heap block. A full 80 by 25 screen
  // needs 13 + 4000 = 4013 bytes. The header keeps real sizes above 0, which leaves 0 free to mean
  // failure.
  const uint32_t bytes = sizeof(WindowRecord) + RegionBytes(x1, y1, x2, y2);
  return bytes <= 0xFFFF ? uint16_t(bytes) : 0;
}

FarPtr CellsOf(FarPtr window) { return window + uint16_t(sizeof(WindowRecord)); }

void BlankWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  FillArea(x1, y1, x2, y2, attribute, Blank);
  SetColor(attribute);
}

}  // namespace

bool SaveRegion(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  const uint16_t size = WindowBytes(x1, y1, x2, y2);
  const FarPtr block = size == 0 ? NilPtr : GetMem(size);
  if (block.IsNil()) return false;
  WindowRecord& window = View<WindowRecord>(block);
  window.X1 = x1;
  window.X2 = x2;
  window.Y1 = y1;
  window.Y2 = y2;
  // Taken before BlankWindow sets the new window's colour, so CloseWindow can bring the old one
  // back.
  window.SavedColor = CurrentColor();
  WindowStackRecord& stack = Screen->WindowStack;
  window.Prev = stack.Top;
  window.Next = NilPtr;
  SaveCells(x1, y1, x2, y2, CellsOf(block));
  if (stack.Top.IsNil())
    stack.Bottom = block;
  else
    View<WindowRecord>(stack.Top).Next = block;
  stack.Top = block;
  ++stack.Count;
  return true;
}

bool OpenPlainWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  const bool saved = SaveRegion(x1, y1, x2, y2);
  BlankWindow(x1, y1, x2, y2, attribute);
  return saved;
}

bool OpenFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
                      FrameStyle style, uint8_t frameAttribute) {
  const bool saved = OpenPlainWindow(x1, y1, x2, y2, attribute);
  DrawFrame(x1, y1, x2, y2, style, frameAttribute);
  return saved;
}

bool OpenShadowWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
                      FrameStyle style, uint8_t frameAttribute) {
  // The saved background takes in the shadow: two columns right, one row below.
  const bool saved = SaveRegion(x1, y1, uint8_t(x2 + 2), uint8_t(y2 + 1));
  // Only the window itself is blanked. Corners 10,5 to 20,8 save columns 10 to 22 and rows 5 to 9,
  // and the extra cells stay visible for DrawShadow to dim.
  BlankWindow(x1, y1, x2, y2, attribute);
  DrawFrame(x1, y1, x2, y2, style, frameAttribute);
  DrawShadow(x1, y1, x2, y2);
  return saved;
}

void CloseWindow(bool restore) {
  WindowStackRecord& stack = Screen->WindowStack;
  const FarPtr block = stack.Top;
  if (block.IsNil()) return;
  const WindowRecord window = View<WindowRecord>(block);
  // Without restore the picture stays, but the colour, the links and the memory are still put
  // back.
  if (restore) RestoreCells(window.X1, window.Y1, window.X2, window.Y2, CellsOf(block));
  stack.Top = window.Prev;
  SetColor(window.SavedColor);
  if (window.Prev.IsNil())
    stack.Bottom = NilPtr;
  else
    View<WindowRecord>(window.Prev).Next = NilPtr;
  --stack.Count;
  // The size is worked out again from the stored corners and so matches what SaveRegion allocated.
  // Freeing comes last because RestoreCells reads from the block.
  FreeMem(block, WindowBytes(window.X1, window.Y1, window.X2, window.Y2));
}

void AbortLowMemory() {
  ClrScr();
  CrtWriteLn("Speicherprobleme - Programmabbruch !"_cp437);
  CursorNormal();
  Halt(ExitLowMemory);
}

void OpenShadowWindowOrAbort(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
                             FrameStyle style, uint8_t frameAttribute) {
  if (!OpenShadowWindow(x1, y1, x2, y2, attribute, style, frameAttribute)) AbortLowMemory();
}
