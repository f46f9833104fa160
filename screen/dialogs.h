// The interactive pieces of the screen library: the yes/no question box
// and the one-line field editor with its options and exit flags. Options
// and the character set persist between calls; callers set them back.
#pragma once

#include <cstdint>
#include <span>

#include "dos/bios/keyboard.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

// Key characters and scan codes the dialogs act on.
namespace KeyChar {
inline constexpr uint8_t CtrlA = 1;
inline constexpr uint8_t CtrlF = 6;
inline constexpr uint8_t Backspace = uint8_t(Key::Backspace);
inline constexpr uint8_t Bell = 7;
inline constexpr uint8_t Tab = uint8_t(Key::Tab);
inline constexpr uint8_t Enter = uint8_t(Key::Enter);
inline constexpr uint8_t CtrlY = 25;
inline constexpr uint8_t Escape = uint8_t(Key::Escape);
}  // namespace KeyChar

namespace Scan {
inline constexpr uint8_t Of(uint16_t code) { return uint8_t(code >> 8); }
inline constexpr uint8_t ShiftTab = Of(Key::ShiftTab);
inline constexpr uint8_t F1 = Of(Key::Function(1));
inline constexpr uint8_t F2 = Of(Key::Function(2));
inline constexpr uint8_t F10 = Of(Key::Function(10));
inline constexpr uint8_t Home = Of(Key::Home);
inline constexpr uint8_t Up = Of(Key::Up);
inline constexpr uint8_t Left = Of(Key::Left);
inline constexpr uint8_t Right = Of(Key::Right);
inline constexpr uint8_t End = Of(Key::End);
inline constexpr uint8_t Down = Of(Key::Down);
inline constexpr uint8_t Insert = Of(Key::Insert);
inline constexpr uint8_t Delete = Of(Key::Delete);
}  // namespace Scan

// Each switch is 0 (off) or 1 (on).
struct EditOptionsRecord {
  uint8_t ZeroFill;       // '0' in front up to the field width afterwards
  uint8_t AutoAdvance;    // plain mode: moving past the field ends the edit
  uint8_t UpperCase;      // key characters pass through UpCaseChar
  uint8_t BeepOnInvalid;  // refused keys sound the error tone
  uint8_t ScrollMode;     // the text may be longer than the field
  uint8_t AllowUp, AllowDown, AllowTab, AllowBackTab, AllowF1, AllowF2, AllowF10;
};
static_assert(sizeof(EditOptionsRecord) == 12);

// Cleared at the start of every edit; set by the key that ended it.
struct EditExitFlagsRecord {
  uint8_t ExitEsc, ExitUp, ExitDown, ExitTab, ExitBackTab, ExitF1, ExitF2, ExitF10;
};
static_assert(sizeof(EditExitFlagsRecord) == 8);

// 256 flags, one a character.
struct CharacterSet {
  uint8_t Bits[32];

  bool Contains(uint8_t c) const { return (Bits[c / 8] >> (c % 8) & 1) != 0; }
  void Add(uint8_t c) { Bits[c / 8] = uint8_t(Bits[c / 8] | 1 << (c % 8)); }
  void AddRange(uint8_t first, uint8_t last) {
    for (unsigned c = first; c <= last; ++c) Add(uint8_t(c));
  }
  void Clear() { *this = CharacterSet{}; }
};
static_assert(sizeof(CharacterSet) == 32);

inline constexpr size_t EditTextCapacity = 100;

// The working state of the edit under way.
struct EditStateRecord {
  CountedString<EditTextCapacity> Work;
  uint8_t Position;  // P: 1-based character under the cursor
  uint8_t Column;    // W: 1-based cursor column in the field (scrolling mode)
  uint8_t Insert;
  uint8_t Limit;  // M: the width, or in scrolling mode the maximum length
  uint8_t Key;
};
static_assert(PlainRecord<EditStateRecord>);

extern Global<EditOptionsRecord> EditOptions;
extern Global<EditExitFlagsRecord> EditExitFlags;
extern Global<CharacterSet> AllowedChars;
extern Global<EditStateRecord> EditState;

// Places the records; options and character set take their start values.
void StartDialogs();
// Every option off except BeepOnInvalid.
void ResetEditOptions();
// Blank to 'z' and ü ä Ä ö Ö Ü ß.
void SetStandardChars();
void SetDigitChars();
// The error tone of refused keys.
void ErrorTone();

// A framed question; J (yes), N or Escape (no), Enter the highlighted
// answer, Left and Right move the highlight.
bool AskYesNo(std::span<const uint8_t> question, uint8_t row, uint8_t highlight, uint8_t window,
              bool yes);

// Edits a text in place on row y from column x in the current colour. The
// field is width columns; in scrolling mode the text may grow to
// maxLength. Both are cut to the text's capacity and to 100. EditExitFlags
// tell how the edit ended (none for Enter); the text is what was typed in
// every case.
void EditText(uint8_t& length, std::span<uint8_t> chars, uint8_t maxLength, uint8_t width,
              uint8_t x, uint8_t y);
template <size_t N>
void EditField(CountedString<N>& text, uint8_t maxLength, uint8_t width, uint8_t x, uint8_t y) {
  EditText(text.length, text.chars, maxLength, width, x, y);
}
// The same in the attribute, which also takes the cell on each side.
void EditTextColored(uint8_t& length, std::span<uint8_t> chars, uint8_t maxLength, uint8_t width,
                     uint8_t x, uint8_t y, uint8_t attribute);
template <size_t N>
void EditFieldColored(CountedString<N>& text, uint8_t maxLength, uint8_t width, uint8_t x,
                      uint8_t y, uint8_t attribute) {
  EditTextColored(text.length, text.chars, maxLength, width, x, y, attribute);
}
