// The one-line field editor. Plain mode: the text is at most as long as
// the field. Scrolling mode: the text may grow to its maximum length and
// the field shows the part around the cursor, with ◄ and ► beside it when
// there is more to the left or right.
#include <algorithm>

#include "dos/runtime/crt.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

constexpr uint8_t Blank = ' ';
constexpr uint8_t MoreLeft = 0x11, MoreRight = 0x10;

// The field being edited: where it is and what it may hold.
struct Field {
  uint8_t x, y, width;
  bool scrolling;
  uint8_t capacity;  // of the caller's text and of the work text
};

EditStateRecord& State() { return *EditState; }
CountedString<EditTextCapacity>& Work() { return EditState->Work; }
uint8_t WorkLength() { return uint8_t(Work().Length()); }
bool On(uint8_t option) { return option != 0; }

// position runs from 1 to length + 1, and StoreCharacter's test for room ensures a free place. The
// tail is moved from its end because source and target overlap: B inserted at 2 turns ACD into
// ABCD.
void InsertAt(uint8_t position, uint8_t c) {
  auto& work = Work();
  std::copy_backward(work.chars + position - 1, work.chars + work.Length(),
                     work.chars + work.Length() + 1);
  work.At(position) = c;
  ++work.length;
}

// Moves the tail one place left: position 2 of ABCD leaves ACD. Behind the text there is nothing
// to delete.
void DeleteAt(uint8_t position) {
  auto& work = Work();
  if (position > work.Length()) return;
  std::copy(work.chars + position, work.chars + work.Length(), work.chars + position - 1);
  --work.length;
}

// Overwrites the character at P; one past the end the text grows, as far
// as the field's capacity allows.
void OverwriteAt(uint8_t position, uint8_t c, const Field& field) {
  auto& work = Work();
  if (position > work.Length()) {
    if (work.Length() >= field.capacity) return;
    work.length = position;
  }
  work.At(position) = c;
}

// Stores at P, then steps the cursor. A full text is overwritten even in insert mode, so that it
// doesn't grow past its limit. In scrolling mode P stops at the limit and further characters
// replace the last one; in plain mode it stops at the last column, or with AutoAdvance goes one
// past it, which RunKeyLoop takes as the end.
void StoreCharacter(uint8_t c, const Field& field) {
  EditStateRecord& s = State();
  const bool room = field.scrolling ? WorkLength() < s.Limit : WorkLength() < field.width;
  if (On(s.Insert) && room)
    InsertAt(s.Position, c);
  else
    OverwriteAt(s.Position, c, field);
  if (field.scrolling) {
    // The cursor column follows the position, so it never runs ahead of it.
    if (s.Position < s.Limit) {
      ++s.Position;
      if (s.Column < field.width) ++s.Column;
    }
  } else if (s.Position < field.width + (On(EditOptions->AutoAdvance) ? 1 : 0)) {
    ++s.Position;
  }
}

// An exit key: it ends the edit when allowed, else it is refused.
void ExitKey(uint8_t allowed, uint8_t& flag) {
  // With the beep off, a key that isn't allowed stores 0 in its flag and so passes without effect.
  if (On(EditOptions->BeepOnInvalid) && !On(allowed))
    ErrorTone();
  else
    flag = allowed;
}

void MoveToEnd(const Field& field) {
  EditStateRecord& s = State();
  const uint8_t length = WorkLength();
  if (field.scrolling) {
    // The cursor goes one past the text while there is room to type, else onto the last character.
    // 30 characters with a limit of 40 in a field of 20 give P = 31 and W = 20.
    s.Position = uint8_t(std::max<unsigned>(1, length + (length < s.Limit ? 1 : 0)));
    s.Column = std::min(s.Position, field.width);
  } else {
    s.Position = std::min<uint8_t>(uint8_t(length + 1), field.width);
  }
}

void MoveToStart() {
  State().Position = 1;
  State().Column = 1;
}

// Answers whether the key character is one the editor handles.
bool ControlCharacter(uint8_t key, const Field& field) {
  EditStateRecord& s = State();
  EditExitFlagsRecord& exit = *EditExitFlags;
  switch (key) {
    // Enter only counts as valid here; RunKeyLoop ends on the key itself.
    case KeyChar::Enter: return true;
    case KeyChar::Escape: exit.ExitEsc = 1; return true;
    case KeyChar::Tab: ExitKey(EditOptions->AllowTab, exit.ExitTab); return true;
    case KeyChar::Backspace:
      if (field.scrolling) {
        if (s.Column <= 1) return true;
        // With text hidden on the left only P goes back and the text slides right. W follows when
        // it equals P, since ShowField needs W never to exceed P.
        if (s.Position <= s.Column) --s.Column;
      } else if (s.Position <= 1) {
        return true;
      }
      --s.Position;
      DeleteAt(s.Position);
      return true;
    case KeyChar::CtrlY:
      Work().length = uint8_t(std::min<unsigned>(WorkLength(), s.Position - 1u));
      return true;
    case KeyChar::CtrlA: MoveToStart(); return true;
    case KeyChar::CtrlF: MoveToEnd(field); return true;
    default: return false;
  }
}

bool ScanCode(uint8_t scan, const Field& field) {
  EditStateRecord& s = State();
  const EditOptionsRecord& options = *EditOptions;
  EditExitFlagsRecord& exit = *EditExitFlags;
  switch (scan) {
    case Scan::End: MoveToEnd(field); return true;
    case Scan::Home: MoveToStart(); return true;
    case Scan::Delete: DeleteAt(s.Position); return true;
    case Scan::Insert:
      s.Insert = On(s.Insert) ? 0 : 1;
      if (On(s.Insert))
        CursorNormal();
      else
        CursorBlock();
      return true;
    case Scan::Left:
      if (s.Position > 1) {
        --s.Position;
        if (field.scrolling && s.Column > 1) --s.Column;
      }
      return true;
    case Scan::Right:
      // The cursor goes at most one past the text, so a stored character leaves no gap.
      if (s.Position > WorkLength()) return true;
      if (field.scrolling) {
        if (s.Position != s.Limit) {
          ++s.Position;
          if (s.Column < field.width) ++s.Column;
        }
      } else if (On(options.AutoAdvance) || s.Position < field.width) {
        ++s.Position;
      }
      return true;
    case Scan::Up: ExitKey(options.AllowUp, exit.ExitUp); return true;
    case Scan::Down: ExitKey(options.AllowDown, exit.ExitDown); return true;
    case Scan::ShiftTab: ExitKey(options.AllowBackTab, exit.ExitBackTab); return true;
    case Scan::F1: ExitKey(options.AllowF1, exit.ExitF1); return true;
    case Scan::F2: ExitKey(options.AllowF2, exit.ExitF2); return true;
    case Scan::F10: ExitKey(options.AllowF10, exit.ExitF10); return true;
    default: return false;
  }
}

void ShowText(const Field& field, std::span<const uint8_t> shown) {
  // Blanks the whole field first, since a text that became shorter would leave its old end on the
  // screen.
  FillArea(field.x, field.y, uint8_t(field.x + field.width - 1), field.y, CurrentColor(), Blank);
  WriteAt(field.x, field.y, CurrentColor(), shown);
}

void ShowField(const Field& field) {
  const EditStateRecord& s = State();
  const auto text = Work().Text();
  if (!field.scrolling) {
    ShowText(field, text);
    SetCursorPos(uint8_t(field.x + s.Position - 1), field.y, 0);
    return;
  }
  // The number of characters hidden on the left. With a width of 10, P = 15 and W = 10 it is 5:
  // characters 6 to 15 show, and a text of 20 gets both arrows.
  const size_t first = size_t(s.Position - s.Column);
  PutCell(uint8_t(field.x - 1), field.y, s.Position > s.Column ? MoreLeft : Blank, CurrentColor());
  PutCell(uint8_t(field.x + field.width), field.y,
          text.size() > first + field.width ? MoreRight : Blank, CurrentColor());
  // Ctrl-Y in column 1 with P = 5 leaves 4 characters, all hidden: first is 4 and rest is empty.
  const auto rest = text.subspan(std::min(first, text.size()));
  ShowText(field, rest.first(std::min<size_t>(field.width, rest.size())));
  SetCursorPos(uint8_t(field.x + s.Column - 1), field.y, 0);
}

bool AnyExit() {
  const EditExitFlagsRecord& e = *EditExitFlags;
  return e.ExitEsc | e.ExitUp | e.ExitDown | e.ExitTab | e.ExitBackTab | e.ExitF1 | e.ExitF2 |
         e.ExitF10;
}

void RunKeyLoop(const Field& field) {
  EditStateRecord& s = State();
  do {
    uint8_t key = Screen->ReadKeyHook();
    if (On(EditOptions->UpperCase)) key = UpCaseChar(key);
    bool valid = false;
    // The sets that SetStandardChars and SetDigitChars build hold no control characters, so with
    // them a key is either stored or acted on.
    if (AllowedChars->Contains(key)) {
      valid = true;
      StoreCharacter(key, field);
    }
    valid |= ControlCharacter(key, field);
    if (key == 0) {
      key = ReadKey();
      valid |= ScanCode(key, field);
    }
    if (!valid && On(EditOptions->BeepOnInvalid)) ErrorTone();
    ShowField(field);
    // Ends a plain edit as Enter does once the cursor leaves the last column: in a field of 4, a
    // character stored at P = 4 moves P to 5. ShowField has already drawn it by then.
    if (!field.scrolling && On(EditOptions->AutoAdvance) && s.Position == field.width + 1)
      key = KeyChar::Enter;
    s.Key = key;
  } while (s.Key != KeyChar::Enter && !AnyExit());
}

}  // namespace

void EditText(uint8_t& length, std::span<uint8_t> chars, uint8_t maxLength, uint8_t width,
              uint8_t x, uint8_t y) {
  const uint8_t capacity = uint8_t(std::min(chars.size(), EditTextCapacity));
  // chars must not be empty, as clamp needs an upper bound of at least 1. capacity caps both width
  // and limit, so the copy back fits into chars.
  const Field field{x, y, std::clamp<uint8_t>(width, 1, capacity), On(EditOptions->ScrollMode),
                    capacity};
  EditStateRecord& s = State();
  *EditExitFlags = EditExitFlagsRecord{};
  s.Insert = 1;
  s.Position = 1;
  s.Column = 1;
  s.Limit = field.scrolling ? std::clamp<uint8_t>(maxLength, 1, capacity) : field.width;
  // Saved before CursorNormal changes the shape; PopCursor at the end brings back shape and place.
  PushCursor(0);
  CursorNormal();

  auto& work = Work();
  work.Assign(std::span<const uint8_t>(chars).first(std::min<size_t>(length, capacity)));
  const size_t shown = std::min<size_t>(work.Length(), field.width);
  if (!field.scrolling)
    work.length = uint8_t(shown);
  else if (work.Length() > shown)
    PutCell(uint8_t(x + field.width), y, MoreRight, CurrentColor());
  ShowText(field, work.Text().first(shown));
  SetCursorPos(x, y, 0);

  RunKeyLoop(field);

  if (field.scrolling) {
    PutCell(uint8_t(x - 1), y, Blank, CurrentColor());
    PutCell(uint8_t(x + field.width), y, Blank, CurrentColor());
  }
  // Escape too leaves the edited text behind; the caller tells by ExitEsc.
  length = work.length;
  std::copy_n(work.chars, work.Length(), chars.begin());
  // Pads a copy: 7 in a field of 3 becomes 007 in the caller's text and on the screen, while the
  // work text keeps 7.
  if (On(EditOptions->ZeroFill)) {
    CountedString<EditTextCapacity> padded = work;
    PadLeft(padded, std::min(field.width, capacity), '0');
    length = padded.length;
    std::copy_n(padded.chars, padded.Length(), chars.begin());
    WriteAt(x, y, CurrentColor(), padded.Text());
  }
  // Blanks the caller's bytes behind the text up to the width; length is unaffected.
  if (!field.scrolling) std::fill(chars.begin() + length, chars.begin() + field.width, Blank);
  PopCursor(0);
}

// EditText draws in CurrentColor, so setting that colours the whole edit. The last ColorArea
// follows PopColor and so gives the cells the caller's colour again. x must be at least 1, as
// column x - 1 is coloured too.
void EditTextColored(uint8_t& length, std::span<uint8_t> chars, uint8_t maxLength, uint8_t width,
                     uint8_t x, uint8_t y, uint8_t attribute) {
  PushColor();
  SetColor(attribute);
  ColorArea(uint8_t(x - 1), y, uint8_t(x + width), y, attribute);
  EditText(length, chars, maxLength, width, x, y);
  PopColor();
  ColorArea(uint8_t(x - 1), y, uint8_t(x + width), y, CurrentColor());
}
