#include "scheduler/editor.h"

#include <algorithm>

#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "scheduler/appearance.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"
#include "scheduler/tablefile.h"
#include "scheduler/tablemerge.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

constexpr uint16_t TableBytes = sizeof(CommandTableRecord);
// Screen rows of the list: entry k stands on row k + 5.
constexpr uint8_t FirstRow = 6, LastRow = 20, RowOfEntryZero = 5;
constexpr uint8_t BarLeft = 4, BarRight = 75;
constexpr uint8_t QuestionRow = 11;
constexpr uint8_t IntervalDigits = 2;

constexpr auto EmptyEntry = "------"_cp437;
constexpr auto Yes = "Ja"_cp437;
constexpr auto No = "Nein"_cp437;

uint8_t Normal() { return *NormalColor; }
uint8_t Warning() { return *WarningColor; }

void OpenPopUp(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  OpenShadowWindowOrAbort(x1, y1, x2, y2, Warning(), FrameStyle::Single, Warning());
}

void WriteSwitch(uint8_t x, uint8_t y, uint8_t value) {
  if (value != 0)
    WriteAt(x, y, Warning(), Yes);
  else
    WriteAt(x, y, Warning(), No);
}

// A switch from a question whose default is its current value.
void AskSwitch(std::span<const uint8_t> question, uint8_t& value) {
  value = AskYesNo(question, QuestionRow, Warning(), Normal(), value != 0) ? 1 : 0;
}

bool RefusedInterval(const CountedString<IntervalDigits>& days) {
  return days.Empty() || days == "0" || days == "00";
}

void RingConsoleBell() {
  constexpr uint8_t bell[] = {KeyChar::Bell};
  CrtWrite(bell);
}

// The interval field until it holds 1 to 99 or Escape ends it; a refused
// interval rings the bell.
void EditInterval(CountedString<IntervalDigits>& days) {
  do {
    EditFieldColored(days, IntervalDigits, IntervalDigits, 27, 12, Normal());
    if (RefusedInterval(days)) RingConsoleBell();
  } while (EditExitFlags->ExitEsc == 0 && RefusedInterval(days));
}

// A message centred in the window, which has 58 columns inside its frame.
template <size_t N>
void ShowMessageWindow(const Cp437Literal<N>& message) {
  constexpr uint8_t left = 11, width = 58;
  static_assert(N <= width, "the message fits the window");
  OpenPopUp(10, 10, 69, 12);
  WriteAt(uint8_t(left + (width - N) / 2), 11, Warning(), message);
  WaitKey();
  CloseWindow(true);
}

void ShowInterval(uint8_t days) {
  if (days == 1) {
    WriteAt(45, 11, Warning(), "Täglich"_cp437);
    return;
  }
  CountedString<20> text;
  text.Assign("Alle ");
  text.Append(NumberToText(days).Text());
  text.Append(" Tage");
  WriteAt(45, 11, Warning(), text);
}

void ShowLastRun(const DateStamp& lastRun) {
  if (DaysBetween(NeverRun, lastRun) == 0)
    WriteAt(45, 15, Warning(), "----"_cp437);
  else
    WriteDateAt(DateToText(lastRun), 45, 15);
}

// Reads a key with the console's routine; keys without a character answer
// 0 and their scan code.
struct EditorKey {
  uint8_t character, scan;
};
EditorKey ReadEditorKey() {
  const uint8_t character = ReadKey();
  return {character, character == 0 ? ReadKey() : uint8_t(0)};
}

}  // namespace

void BlockCopy(FarPtr destination, FarPtr source, uint16_t count) {
  CopyMemory(destination, source, count);
}

bool BlockEqual(FarPtr first, FarPtr second, uint16_t count) {
  const auto a = MemoryBytesAt(first, count);
  const auto b = MemoryBytesAt(second, count);
  return std::equal(a.begin(), a.end(), b.begin());
}

void DrawCommandList() {
  const uint8_t normal = Normal();
  DrawFrame(3, 4, 76, 22, FrameStyle::Single, normal);
  FillArea(4, 5, 75, 21, normal, ' ');
  WriteAt(26, 4, normal, "┤ KOMMANDO-DATEI EDITIEREN ├"_cp437);
  FillArea(2, 23, 77, 23, normal, ' ');
  WriteAt(2, 23, normal,
          "BEFEHLE :   (E)ditieren    (L)öschen    (I)nfo    (S)ichern    ESC = Abbruch"_cp437);
  for (size_t k = 1; k <= CommandCount; ++k) {
    CountedString<CommandLength> text;
    const auto& command = CommandTable->Entry(k).Command;
    if (command.Empty())
      text.Assign(EmptyEntry);
    else
      text.Assign(command);
    CenterPad(text, CommandLength);
    WriteAt(5, uint8_t(k + RowOfEntryZero), normal, text);
  }
}

void EditCommandEntry(size_t k) {
  CommandEntry& entry = CommandTable->Entry(k);
  EditOptions->ScrollMode = 0;
  SetStandardChars();
  CountedString<CommandLength> command;
  command.Assign(entry.Command);
  CountedString<IntervalDigits> days;
  days.Assign(NumberToText(entry.IntervalDays).Text());

  OpenPopUp(2, 7, 77, 17);
  const uint8_t warning = Warning();
  WriteAt(31, 7, warning, "┤ KOMMANDO-EDIT ├"_cp437);
  WriteAt(5, 9, warning, "Kommando :"_cp437);
  WriteAt(5, 12, warning, "Abstand in Tagen   :"_cp437);
  WriteAt(5, 13, warning, "ErrorLevel-Alarm   :"_cp437);
  WriteAt(5, 14, warning, "Speicher auslagern :"_cp437);
  WriteAt(5, 15, warning, "Abbruch erlaubt    :"_cp437);
  WriteAt(27, 12, warning, days);
  WriteSwitch(27, 13, entry.ExitCodeAlarm);
  WriteSwitch(27, 14, entry.SwapOut);
  WriteSwitch(27, 15, entry.AbortAllowed);

  EditFieldColored(command, CommandLength, CommandLength, 5, 10, Normal());
  if (EditExitFlags->ExitEsc != 0 || command.Empty()) {
    CloseWindow(true);
    return;
  }
  SetDigitChars();
  EditOptions->ScrollMode = 0;
  // A new entry starts with an empty field.
  if (days == "0") days.Clear();
  EditInterval(days);
  if (EditExitFlags->ExitEsc != 0) {
    CloseWindow(true);
    return;
  }
  int16_t interval = 0;
  TextToNumber(days, interval);
  entry.IntervalDays = uint8_t(interval);
  // Length and text only: the bytes behind keep what they held, so that
  // an edit that changes nothing is no change.
  entry.Command.Assign(command);

  AskSwitch("Soll bei ErrorLevel ungleich 0 gewarnt werden ?"_cp437, entry.ExitCodeAlarm);
  AskSwitch("Soll vor Aufruf der Speicher ausgelagert werden ?"_cp437, entry.SwapOut);
  AskSwitch("Soll die Möglichkeit des Abbrechens gegeben werden ?"_cp437, entry.AbortAllowed);
  if (entry.RunCount != 0 && AskYesNo("Soll der Aufruf-Zähler gelöscht werden ?"_cp437, QuestionRow,
                                      Warning(), Normal(), false)) {
    entry.LastRun = NeverRun;
    entry.RunCount = 0;
  }
  CloseWindow(true);
}

void ShowCommandInfo(size_t k) {
  const CommandEntry& entry = CommandTable->Entry(k);
  OpenPopUp(2, 7, 77, 19);
  const uint8_t warning = Warning();
  WriteAt(31, 7, warning, "┤ KOMMANDO-INFO ├"_cp437);
  if (entry.Command.Empty()) {
    WriteAt(29, 12, warning, "EINTRAG NICHT BELEGT !"_cp437);
    WriteAt(23, 15, warning, "Bitte eine beliebige Taste drücken."_cp437);
  } else {
    WriteAt(uint8_t((72 - entry.Command.Length()) / 2 + 4), 9, warning, entry.Command);
    WriteAt(22, 11, warning, "Aufruf             :"_cp437);
    WriteAt(22, 12, warning, "ErrorLevel-Alarm   :"_cp437);
    WriteAt(22, 13, warning, "Speicher auslagern :"_cp437);
    WriteAt(22, 14, warning, "Abbruch erlaubt    :"_cp437);
    ShowInterval(entry.IntervalDays);
    WriteSwitch(45, 12, entry.ExitCodeAlarm);
    WriteSwitch(45, 13, entry.SwapOut);
    WriteSwitch(45, 14, entry.AbortAllowed);
    WriteAt(22, 15, warning, "Letzter Aufruf     :"_cp437);
    ShowLastRun(entry.LastRun);
    WriteAt(22, 16, warning, "Aufrufe gesamt     :"_cp437);
    WriteAt(45, 16, warning, NumberToText(entry.RunCount));
    WriteAt(4, 18, warning, "<TASTE>"_cp437);
  }
  WaitKey();
  CloseWindow(true);
}

void DeleteCommandEntry(size_t k) {
  ResetEntry(k);
  DrawCommandList();
}

void ShowSavedMessage() {
  ShowMessageWindow("Datei wurde gesichert - Bitte Taste betätigen !"_cp437);
}

void ShowSaveFailedMessage() {
  ShowMessageWindow("Datei wurde NICHT gesichert - Bitte Taste betätigen !"_cp437);
}

void ShowMergedMessage() {
  ShowMessageWindow("Gesichert, mit Durchlauf zusammengeführt - Taste !"_cp437);
}

void ShowPassRunningMessage() {
  ShowMessageWindow("Ein Durchlauf läuft - Datei NICHT gesichert - Taste !"_cp437);
}

void ShowNoEditingMessage() {
  ShowMessageWindow("Ein Durchlauf läuft - Editieren erst danach - Taste !"_cp437);
}

namespace {

// The save with the file held: the file read again and, where it no
// longer holds the snapshot, merged with the editor's table (in memory;
// the editor's own is at edited).
EditedSave SaveHeldTable(FarPtr snapshot, FarPtr edited) {
  ResetCommandTable();
  LoadCommandTable(OpenReadWrite);
  if (TableLeftAlone()) return EditedSave::NotSaved;
  const bool merged = !BlockEqual(snapshot, CommandTable.Address(), TableBytes);
  MergeEditedTable(*CommandTable, View<CommandTableRecord>(edited),
                   View<CommandTableRecord>(snapshot));
  CommandTable->TableDate = *Today;
  if (!SaveCommandTable()) return EditedSave::NotSaved;
  return merged ? EditedSave::Merged : EditedSave::Saved;
}

EditedSave SaveTable(FarPtr snapshot, FarPtr edited) {
  if (TableLeftAlone()) return EditedSave::NotSaved;
  if (LockCommandTable()) {
    const EditedSave saved = SaveHeldTable(snapshot, edited);
    UnlockCommandTable();
    return saved;
  }
  if (TableHeldElsewhere()) return EditedSave::HeldElsewhere;
  // No file to hold (it is made new) or none that may be written.
  CommandTable->TableDate = *Today;
  return SaveCommandTable() ? EditedSave::Saved : EditedSave::NotSaved;
}

void ShowSaveMessage(EditedSave saved) {
  switch (saved) {
    case EditedSave::Saved: ShowSavedMessage(); break;
    case EditedSave::Merged: ShowMergedMessage(); break;
    case EditedSave::HeldElsewhere: ShowPassRunningMessage(); break;
    case EditedSave::NotSaved: ShowSaveFailedMessage(); break;
  }
}

}  // namespace

EditedSave SaveEditedTable(FarPtr snapshot) {
  const FarPtr edited = NewMem(TableBytes);
  BlockCopy(edited, CommandTable.Address(), TableBytes);
  const EditedSave saved = SaveTable(snapshot, edited);
  if (saved == EditedSave::Saved || saved == EditedSave::Merged)
    BlockCopy(snapshot, CommandTable.Address(), TableBytes);
  else
    BlockCopy(CommandTable.Address(), edited, TableBytes);
  FreeMem(edited, TableBytes);
  ShowSaveMessage(saved);
  return saved;
}

namespace {

// The list with its bar and commands until Escape.
void EditEntries(FarPtr snapshot, uint8_t& row) {
  DrawCommandList();
  for (EditorKey key{};;) {
    ColorArea(BarLeft, row, BarRight, row, Warning());
    key = ReadEditorKey();
    ColorArea(BarLeft, row, BarRight, row, Normal());
    const size_t k = size_t(row - RowOfEntryZero);
    switch (UpCaseChar(key.character)) {
      case 'L': DeleteCommandEntry(k); break;
      case 'S':
        // A merge may have brought entries the list does not show yet.
        SaveEditedTable(snapshot);
        DrawCommandList();
        break;
      case 'I': ShowCommandInfo(k); break;
      case 'E':
      case KeyChar::Enter:
        EditCommandEntry(k);
        DrawCommandList();
        break;
      case 0:
        if (key.scan == Scan::Up && row > FirstRow) --row;
        if (key.scan == Scan::Down && row < LastRow) ++row;
        break;
      default: break;
    }
    // A key without a character counts by its scan code.
    if ((key.character == 0 ? key.scan : key.character) == KeyChar::Escape) return;
  }
}

}  // namespace

void EditCommandTable() {
  CloseWindow(true);
  PushColor();
  SetColor(Normal());
  ResetCommandTable();
  LoadCommandTable(OpenRead);
  // Not an empty table as if the file were gone.
  if (TableLeftAlone() && TableHeldElsewhere()) {
    ShowNoEditingMessage();
    PopColor();
    return;
  }
  // The table as the file holds it, to tell at the end whether anything
  // changed and, at a save, what the editor changed.
  const FarPtr snapshot = NewMem(TableBytes);
  BlockCopy(snapshot, CommandTable.Address(), TableBytes);
  uint8_t row = FirstRow;
  // Edits a save could not store while a pass runs are kept for a later save.
  do EditEntries(snapshot, row);
  while (!BlockEqual(snapshot, CommandTable.Address(), TableBytes) &&
         AskYesNo("Sollen die Änderungen gespeichert werden ?"_cp437, QuestionRow, Normal(),
                  Warning(), true) &&
         SaveEditedTable(snapshot) == EditedSave::HeldElsewhere);
  FreeMem(snapshot, TableBytes);
  PopColor();
}
