// The text screen library: output straight into screen memory, windows
// that save and restore their background, frames and shadows, colour and
// cursor stacks, keyboard, timer waits, tones and the screen saver.
#pragma once

#include <cstdint>
#include <span>

#include "dos/bios/video.h"
#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

// The open windows, a list of WindowRecord linked both ways.
struct WindowStackRecord {
  FarPtr Top;     // newest window
  FarPtr Bottom;  // oldest window
  uint8_t Count;
};
static_assert(sizeof(WindowStackRecord) == 9);

// A stack of ColorStackEntry or CursorStackEntry, linked downwards.
struct EntryStackRecord {
  FarPtr Top;
};
static_assert(sizeof(EntryStackRecord) == 4);

// The library's state, one record in the data segment.
struct ScreenRecord {
  Word VideoSegment;
  uint8_t IsColor;
  WindowStackRecord WindowStack;
  EntryStackRecord ColorStack;
  EntryStackRecord CursorStack;
  // As ReadCursor left them.
  uint8_t CursorRow;
  uint8_t CursorColumn;
  uint8_t CursorFirstLine;
  uint8_t CursorLastLine;
  // Reads the next key character (0, then the scan code, for keys without one).
  HostFunction<uint8_t (*)()> ReadKeyHook;
};
static_assert(PlainRecord<ScreenRecord>);

extern Global<ScreenRecord> Screen;

// One open window: this header, followed in the same heap block by the
// saved cells of its rectangle, row by row.
struct WindowRecord {
  uint8_t X1;
  uint8_t X2;
  uint8_t Y1;
  uint8_t Y2;
  uint8_t SavedColor;
  FarPtr Prev;  // the window below
  FarPtr Next;  // the window above
};
static_assert(sizeof(WindowRecord) == 13);

struct ColorStackEntry {
  uint8_t Color;
  FarPtr Below;
};
static_assert(sizeof(ColorStackEntry) == 5);

struct CursorStackEntry {
  uint8_t Row;
  uint8_t Column;
  uint8_t FirstLine;
  uint8_t LastLine;
  FarPtr Below;
};
static_assert(sizeof(CursorStackEntry) == 8);

enum class FrameStyle : uint8_t { Single = 1, Double = 2, Shaded = 3, Solid = 4 };

// Screen memory. Nothing clips: a text running past column 79 goes on at
// column 0 of the next row. A rectangle whose right column lies left of
// its left column, or whose bottom row lies above its top row, is empty.
void DetectVideo();
void PutCell(uint8_t x, uint8_t y, uint8_t character, uint8_t attribute);
void FillArea(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute, uint8_t character);
void ColorArea(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute);
void WriteAt(uint8_t x, uint8_t y, uint8_t attribute, std::span<const uint8_t> text);
template <size_t N>
void WriteAt(uint8_t x, uint8_t y, uint8_t attribute, const CountedString<N>& text) {
  WriteAt(x, y, attribute, text.Text());
}
void DimCell(uint8_t x, uint8_t y);
void SaveCells(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, FarPtr buffer);
void RestoreCells(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, FarPtr buffer);
void DrawFrame(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, FrameStyle style, uint8_t attribute);
void DrawShadow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
// Bytes of the cells of a rectangle.
uint32_t RegionBytes(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);

// A place and a rectangle as records, for screens that name their layout.
struct ScreenPlace {
  uint8_t X, Y;
};
struct ScreenBox {
  uint8_t X1, Y1, X2, Y2;
};
// What a frame drawn on the rectangle's border leaves inside.
constexpr ScreenBox InsideFrame(ScreenBox box) {
  return {uint8_t(box.X1 + 1), uint8_t(box.Y1 + 1), uint8_t(box.X2 - 1), uint8_t(box.Y2 - 1)};
}
inline void WriteAt(ScreenPlace at, uint8_t attribute, std::span<const uint8_t> text) {
  WriteAt(at.X, at.Y, attribute, text);
}
template <size_t N>
void WriteAt(ScreenPlace at, uint8_t attribute, const CountedString<N>& text) {
  WriteAt(at.X, at.Y, attribute, text.Text());
}
inline void FillArea(ScreenBox box, uint8_t attribute, uint8_t character) {
  FillArea(box.X1, box.Y1, box.X2, box.Y2, attribute, character);
}
inline void ColorArea(ScreenBox box, uint8_t attribute) {
  ColorArea(box.X1, box.Y1, box.X2, box.Y2, attribute);
}
inline void DrawFrame(ScreenBox box, FrameStyle style, uint8_t attribute) {
  DrawFrame(box.X1, box.Y1, box.X2, box.Y2, style, attribute);
}

// Windows, strictly nested. The open operations answer false when memory
// is short; the window is drawn all the same.
bool SaveRegion(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
bool OpenPlainWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute);
bool OpenFramedWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
                      FrameStyle style, uint8_t frameAttribute);
bool OpenShadowWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
                      FrameStyle style, uint8_t frameAttribute);
void CloseWindow(bool restore);
[[noreturn]] void AbortLowMemory();
// OpenShadowWindow; without the memory for it, AbortLowMemory.
void OpenShadowWindowOrAbort(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute,
                             FrameStyle style, uint8_t frameAttribute);
inline bool OpenFramedWindow(ScreenBox box, uint8_t attribute, FrameStyle style,
                             uint8_t frameAttribute) {
  return OpenFramedWindow(box.X1, box.Y1, box.X2, box.Y2, attribute, style, frameAttribute);
}
inline void OpenShadowWindowOrAbort(ScreenBox box, uint8_t attribute, FrameStyle style,
                                    uint8_t frameAttribute) {
  OpenShadowWindowOrAbort(box.X1, box.Y1, box.X2, box.Y2, attribute, style, frameAttribute);
}

// Colour and cursor. The current colour is the run-time console's text
// attribute, so console output uses it too.
uint8_t CurrentColor();
void SetColor(uint8_t attribute);
void PushColor();
void PopColor();
void SetCursorShape(uint8_t firstLine, uint8_t lastLine);
void CursorNormal();
void CursorBlock();
void CursorHidden();
void SetCursorPos(uint8_t x, uint8_t y, uint8_t page);
void ReadCursor(uint8_t page);
void PushCursor(uint8_t page);
void PopCursor(uint8_t page);

// Keyboard buffer, timer ticks and speaker.
bool KeyWaiting();
void FlushKeys();
void WaitKey();
void WaitTicks(uint16_t ticks);
void Tone(uint16_t hertz, uint16_t ticks);
void AlarmUntilKey();
void ScreenSaver();
