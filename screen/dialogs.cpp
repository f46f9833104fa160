/*
 * Holds the records that steer a field edit and asks yes/no questions in a framed window.
 * StartDialogs has to run first, since it places the four records, two of which the option and
 * character set functions here write to. AskYesNo uses none of them: it opens its window, loops
 * over keys and closes the window on its single way out.
 */
#include "screen/dialogs.h"

#include <algorithm>

#include "dos/core/cp437.h"
#include "dos/runtime/crt.h"
#include "screen/screen.h"

Global<EditOptionsRecord> EditOptions;
Global<EditExitFlagsRecord> EditExitFlags;
Global<CharacterSet> AllowedChars;
Global<EditStateRecord> EditState;

namespace {

constexpr uint16_t ErrorToneHertz = 50;
constexpr uint16_t ErrorToneTicks = 2;

constexpr auto QuestionTitle = "┤ FRAGE ├"_cp437;
constexpr auto QuestionButtons = "(J)A      (N)EIN"_cp437;
constexpr uint8_t TitleColumn = 35, ButtonsColumn = 31;
// The buttons with a highlight cell on each side, whatever the window's width.
constexpr uint8_t YesFirst = 30, YesLast = 35, NoFirst = 40, NoLast = 47;
constexpr uint8_t QuestionRoom = 76;
// The narrowest window that still holds the buttons inside its frame.
constexpr unsigned NarrowestQuestion = 20;

constexpr auto Umlauts = "üäÄöÖÜß"_cp437;

void ShowSelection(uint8_t row, uint8_t highlight, uint8_t window, bool yes) {
  ColorArea(YesFirst, row, YesLast, row, yes ? highlight : window);
  ColorArea(NoFirst, row, NoLast, row, yes ? window : highlight);
}

}  // namespace

void StartDialogs() {
  PlaceGlobal(EditOptions);
  PlaceGlobal(EditExitFlags);
  PlaceGlobal(AllowedChars);
  PlaceGlobal(EditState);
  ResetEditOptions();
  SetStandardChars();
}

void ResetEditOptions() {
  *EditOptions = EditOptionsRecord{};
  EditOptions->BeepOnInvalid = 1;
}

void SetStandardChars() {
  AllowedChars->Clear();
  AllowedChars->AddRange(' ', 'z');
  for (const uint8_t c : Umlauts.Span()) AllowedChars->Add(c);
}

void SetDigitChars() {
  // Without this the characters of the earlier set would stay allowed, as AddRange only adds.
  AllowedChars->Clear();
  AllowedChars->AddRange('0', '9');
}

void ErrorTone() { Tone(ErrorToneHertz, ErrorToneTicks); }

bool AskYesNo(std::span<const uint8_t> question, uint8_t row, uint8_t highlight, uint8_t window,
              bool yes) {
  const unsigned length = unsigned(std::min<size_t>(question.size(), QuestionRoom));
  const unsigned w = std::max(length + length % 2, NarrowestQuestion);
  // w is even and runs from 20 to 76, so the margins come out equal on 80 columns: 31 characters
  // give w = 32 and a window from column 22 to 57, 76 characters one from 0 to 79.
  const uint8_t left = uint8_t((QuestionRoom - w) / 2);
  OpenShadowWindowOrAbort(left, row, uint8_t(left + w + 3), uint8_t(row + 4), window,
                          FrameStyle::Single, window);
  WriteAt(TitleColumn, row, window, QuestionTitle);
  WriteAt(uint8_t(left + 2), uint8_t(row + 1), window, question.first(length));
  const uint8_t buttonRow = uint8_t(row + 3);
  WriteAt(ButtonsColumn, buttonRow, window, QuestionButtons);
  for (;;) {
    ShowSelection(buttonRow, highlight, window, yes);
    uint8_t key = UpCaseChar(Screen->ReadKeyHook());
    if (key == 0) {
      // A 0 announces an extended key, and the next read brings its scan code. Scan codes other
      // than Left and Right leave the answer as it is.
      const uint8_t scan = ReadKey();
      if (scan == Scan::Left) yes = true;
      if (scan == Scan::Right) yes = false;
      continue;
    }
    if (key == KeyChar::Escape) key = 'N';
    if (key == 'J' || key == 'N') {
      yes = key == 'J';
      break;
    }
    if (key == KeyChar::Enter) break;
  }
  CloseWindow(true);
  return yes;
}
