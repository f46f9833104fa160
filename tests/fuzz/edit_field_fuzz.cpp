// Any key stream in a field of any mode and options ends the edit, leaves
// the text within its capacity (in plain mode within the field, blanks
// behind it) and keeps the edit's cursor and window state in bounds.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dos/bios/keyboard.h"
#include "dos/console/console.h"
#include "dos/console/keyscript.h"
#include "dos/kernel/loader.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "screen/dialogs.h"
#include "screen/library.h"
#include "screen/screen.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

void BootOnce() {
  if (!FuzzBootOnce("C:\\EDIT.EXE")) return;
  StartCrt();
  StartScreenLibrary();
}

template <size_t N>
void EditOnce(FuzzInput& in) {
  CountedString<N> text;
  text.length = in.Byte();  // may claim more than the capacity
  for (uint8_t& c : text.chars) c = in.Byte();
  // x covers 0 to 81 and y 0 to 25, so the field may also start off an 80 by 25 screen.
  const uint8_t maxLength = in.Byte(), width = in.Byte(), x = in.Byte() % 82, y = in.Byte() % 26;

  std::vector<ScriptKey> keys;
  while (in.Size >= 2) keys.push_back({in.Word(), 0});
  // The input may hold no key that ends an edit, so Escape is always the last key of the script.
  keys.push_back({Key::Escape, 0});
  FlushKeys();
  QueueScriptKeys(keys);

  EditField(text, maxLength, width, x, y);

  const bool scrolling = EditOptions->ScrollMode != 0;
  const EditStateRecord& s = *EditState;
  FuzzRequire(text.length <= N && text.length <= EditTextCapacity, "the text outgrew its capacity");
  FuzzRequire(s.Work.length <= EditTextCapacity, "the work text outgrew 100 characters");
  // Positions count from 1 and may stand one past the last character, so a work text of 5 allows 1
  // to 6.
  FuzzRequire(s.Position >= 1 && s.Position <= s.Work.length + 1u, "the position left the text");
  // The field width the checks go by: width 0 counts as 1, and width 200 counts as 70 in a text of
  // 70, or as EditTextCapacity in one of 255.
  const unsigned field = std::clamp<unsigned>(width, 1, std::min<size_t>(N, EditTextCapacity));
  if (scrolling) {
    FuzzRequire(s.Column >= 1 && s.Column <= field && s.Column <= s.Position,
                "the column left the field");
  } else {
    FuzzRequire(text.length <= field, "a plain field's text is longer than the field");
    for (size_t i = text.length; i < field; ++i)
      FuzzRequire(text.chars[i] == ' ', "no blanks behind the text");
  }
  FuzzRequire(Screen->CursorStack.Top.IsNil() && Screen->WindowStack.Count == 0,
              "state left behind");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  FuzzInput in{data, size};
  // The machine is booted once per process, so these options are set again for every input;
  // otherwise a result would depend on the inputs before it.
  EditOptionsRecord& o = *EditOptions;
  for (uint8_t* option :
       {&o.ZeroFill, &o.AutoAdvance, &o.UpperCase, &o.BeepOnInvalid, &o.ScrollMode, &o.AllowUp,
        &o.AllowDown, &o.AllowTab, &o.AllowBackTab, &o.AllowF1, &o.AllowF2, &o.AllowF10})
    *option = in.Bit();
  switch (in.Byte() % 3) {
    case 0: SetStandardChars(); break;
    case 1: SetDigitChars(); break;
    default:
      for (uint8_t& bits : AllowedChars->Bits) bits = in.Byte();
  }
  // Capacities of 2 and 70 lie below the 100 characters an edit works in and 255 lies above, so
  // either bound can be the tighter one.
  switch (in.Byte() % 3) {
    case 0: EditOnce<2>(in); break;
    case 1: EditOnce<70>(in); break;
    default: EditOnce<255>(in); break;
  }
  ResetTypist();
  FlushKeys();
  return 0;
}
