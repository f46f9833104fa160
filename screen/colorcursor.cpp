/*
 * Sets the text colour and the BIOS cursor, and saves each on a stack of its own so that a caller
 * can restore what it found. A stack is a chain of heap blocks whose top pointer lives in the
 * shared Screen record; a push allocates a block and a pop frees it. Pushes and pops of a kind
 * must therefore pair up.
 */
#include "dos/bios/video.h"
#include "dos/core/memory.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "screen/screen.h"

namespace {

// Scan lines of the character cell: 8 on colour screens, 14 otherwise.
constexpr uint8_t ColorBottomLine = 7;
constexpr uint8_t MonoBottomLine = 13;
// A first line behind the last one switches the cursor off.
constexpr uint8_t HiddenFirstLine = 0x13, HiddenLastLine = 0x12;

uint8_t BottomLine() { return Screen->IsColor ? ColorBottomLine : MonoBottomLine; }

// Entries are allocated without a test of their own: when the heap is
// exhausted the run time stops the program (runtime error 203).
template <PlainRecord Entry>
void PushEntry(FarPtr& top, Entry entry) {
  // The link has to be taken before top moves to the new block; the NilPtr that callers pass is
  // only a placeholder.
  entry.Below = top;
  const FarPtr block = NewMem(sizeof(Entry));
  View<Entry>(block) = entry;
  top = block;
}

// top must not be nil, which PopColor and PopCursor test first. The entry is copied out because
// its block is freed before the return.
template <PlainRecord Entry>
Entry PopEntry(FarPtr& top) {
  const FarPtr block = top;
  const Entry entry = View<Entry>(block);
  top = entry.Below;
  FreeMem(block, sizeof(Entry));
  return entry;
}

}  // namespace

uint8_t CurrentColor() { return TextAttr(); }

void SetColor(uint8_t attribute) { TextAttr() = attribute; }

void PushColor() { PushEntry(Screen->ColorStack.Top, ColorStackEntry{CurrentColor(), NilPtr}); }

void PopColor() {
  if (Screen->ColorStack.Top.IsNil()) return;
  SetColor(PopEntry<ColorStackEntry>(Screen->ColorStack.Top).Color);
}

void SetCursorShape(uint8_t firstLine, uint8_t lastLine) {
  BiosSetCursorShape(firstLine, lastLine);
}

void CursorNormal() { SetCursorShape(uint8_t(BottomLine() - 1), BottomLine()); }

void CursorBlock() { SetCursorShape(0, BottomLine()); }

void CursorHidden() { SetCursorShape(HiddenFirstLine, HiddenLastLine); }

void SetCursorPos(uint8_t x, uint8_t y, uint8_t page) { BiosSetCursorPosition(x, y, page); }

void ReadCursor(uint8_t page) {
  const BiosCursor cursor = BiosReadCursor(page);
  Screen->CursorRow = cursor.Row;
  Screen->CursorColumn = cursor.Column;
  Screen->CursorFirstLine = cursor.FirstLine;
  Screen->CursorLastLine = cursor.LastLine;
}

// The page is not kept in the entry, so PopCursor has to be given the same one.
void PushCursor(uint8_t page) {
  ReadCursor(page);
  PushEntry(Screen->CursorStack.Top,
            CursorStackEntry{Screen->CursorRow, Screen->CursorColumn, Screen->CursorFirstLine,
                             Screen->CursorLastLine, NilPtr});
}

void PopCursor(uint8_t page) {
  if (Screen->CursorStack.Top.IsNil()) return;
  const CursorStackEntry entry = PopEntry<CursorStackEntry>(Screen->CursorStack.Top);
  SetCursorShape(entry.FirstLine, entry.LastLine);
  SetCursorPos(entry.Column, entry.Row, page);
}
