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
constexpr uint8_t QuestionRow = 11;
constexpr uint8_t IntervalDigits = 2;

// The list box, drawn straight on the screen: the entries one a row from
// FirstRow, the bar across the box over the one chosen, the line of the
// one-letter commands below the box.
struct ListLayout {
  ScreenBox Frame;
  ScreenPlace Title;
  uint8_t EntryColumn, FirstRow;
  ScreenBox Commands;
};
constexpr ListLayout List{
    .Frame = {3, 4, 76, 22},
    .Title = {26, 4},
    .EntryColumn = 5,
    .FirstRow = 6,
    .Commands = {2, 23, 77, 23},
};
constexpr ScreenBox ListInside = InsideFrame(List.Frame);
constexpr uint8_t LastRow = uint8_t(List.FirstRow + CommandCount - 1);

constexpr uint8_t RowOfEntry(size_t k) { return uint8_t(List.FirstRow + k - 1); }
constexpr size_t EntryOnRow(uint8_t row) { return size_t(row - List.FirstRow + 1); }

// An entry's lines in its edit form and its information window, each a
// label with its value beside it, one below the other from FirstRow.
enum FormLine : uint8_t { IntervalLine, AlarmLine, SwapLine, AbortLine, LastRunLine, RunsLine };
struct FormLines {
  uint8_t LabelColumn, ValueColumn, FirstRow;

  constexpr ScreenPlace Label(FormLine line) const {
    return {LabelColumn, uint8_t(FirstRow + line)};
  }
  constexpr ScreenPlace Value(FormLine line) const {
    return {ValueColumn, uint8_t(FirstRow + line)};
  }
};

struct EditFormLayout {
  ScreenBox Window;
  ScreenPlace Title, CommandLabel, CommandField;
  FormLines Lines;  // the interval and the switches
};
constexpr EditFormLayout EditForm{
    .Window = {2, 7, 77, 17},
    .Title = {31, 7},
    .CommandLabel = {5, 9},
    .CommandField = {5, 10},
    .Lines = {.LabelColumn = 5, .ValueColumn = 27, .FirstRow = 12},
};

struct InfoLayout {
  ScreenBox Window;
  ScreenPlace Title;
  ScreenBox Command;  // the command stands centred in it
  FormLines Lines;    // all of them
  ScreenPlace Key;
  ScreenPlace NotInUse, PressAnyKey;  // for an empty entry
};
constexpr InfoLayout EntryInfo{
    .Window = {2, 7, 77, 19},
    .Title = {31, 7},
    .Command = {4, 9, 75, 9},
    .Lines = {.LabelColumn = 22, .ValueColumn = 45, .FirstRow = 11},
    .Key = {4, 18},
    .NotInUse = {29, 12},
    .PressAnyKey = {23, 15},
};

// A message, centred on the middle row of the window.
constexpr ScreenBox MessageWindow{10, 10, 69, 12};

constexpr auto EmptyEntry = "------"_cp437;
constexpr auto Yes = "Ja"_cp437;
constexpr auto No = "Nein"_cp437;

uint8_t Normal() { return *NormalColor; }
uint8_t Warning() { return *WarningColor; }

void OpenPopUp(ScreenBox window) {
  OpenShadowWindowOrAbort(window, Warning(), FrameStyle::Single, Warning());
}

void WriteSwitch(ScreenPlace at, uint8_t value) {
  if (value != 0)
    WriteAt(at, Warning(), Yes);
  else
    WriteAt(at, Warning(), No);
}

void WriteSwitchLabels(const FormLines& lines) {
  const uint8_t warning = Warning();
  WriteAt(lines.Label(AlarmLine), warning, "ErrorLevel-Alarm   :"_cp437);
  WriteAt(lines.Label(SwapLine), warning, "Speicher auslagern :"_cp437);
  WriteAt(lines.Label(AbortLine), warning, "Abbruch erlaubt    :"_cp437);
}

void WriteSwitches(const FormLines& lines, const CommandEntry& entry) {
  WriteSwitch(lines.Value(AlarmLine), entry.ExitCodeAlarm);
  WriteSwitch(lines.Value(SwapLine), entry.SwapOut);
  WriteSwitch(lines.Value(AbortLine), entry.AbortAllowed);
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
    const ScreenPlace field = EditForm.Lines.Value(IntervalLine);
    EditFieldColored(days, IntervalDigits, IntervalDigits, field.X, field.Y, Normal());
    if (RefusedInterval(days)) RingConsoleBell();
  } while (EditExitFlags->ExitEsc == 0 && RefusedInterval(days));
}

template <size_t N>
void ShowMessageWindow(const Cp437Literal<N>& message) {
  constexpr ScreenBox inside = InsideFrame(MessageWindow);
  constexpr uint8_t width = inside.X2 - inside.X1 + 1;
  static_assert(N <= width, "the message fits the window");
  OpenPopUp(MessageWindow);
  WriteAt(uint8_t(inside.X1 + (width - N) / 2), inside.Y1, Warning(), message);
  WaitKey();
  CloseWindow(true);
}

void ShowInterval(uint8_t days) {
  const ScreenPlace at = EntryInfo.Lines.Value(IntervalLine);
  if (days == 1) {
    WriteAt(at, Warning(), "Täglich"_cp437);
    return;
  }
  CountedString<20> text;
  text.Assign("Alle ");
  text.Append(NumberToText(days).Text());
  text.Append(" Tage");
  WriteAt(at, Warning(), text);
}

void ShowLastRun(const DateStamp& lastRun) {
  const ScreenPlace at = EntryInfo.Lines.Value(LastRunLine);
  if (DaysBetween(NeverRun, lastRun) == 0)
    WriteAt(at, Warning(), "----"_cp437);
  else
    WriteDateAt(DateToText(lastRun), at.X, at.Y);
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
  DrawFrame(List.Frame, FrameStyle::Single, normal);
  FillArea(ListInside, normal, ' ');
  WriteAt(List.Title, normal, "┤ KOMMANDO-DATEI EDITIEREN ├"_cp437);
  FillArea(List.Commands, normal, ' ');
  WriteAt({List.Commands.X1, List.Commands.Y1}, normal,
          "BEFEHLE :   (E)ditieren    (L)öschen    (I)nfo    (S)ichern    ESC = Abbruch"_cp437);
  for (size_t k = 1; k <= CommandCount; ++k) {
    CountedString<CommandLength> text;
    const auto& command = CommandTable->Entry(k).Command;
    if (command.Empty())
      text.Assign(EmptyEntry);
    else
      text.Assign(command);
    CenterPad(text, CommandLength);
    WriteAt(List.EntryColumn, RowOfEntry(k), normal, text);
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

  OpenPopUp(EditForm.Window);
  const uint8_t warning = Warning();
  WriteAt(EditForm.Title, warning, "┤ KOMMANDO-EDIT ├"_cp437);
  WriteAt(EditForm.CommandLabel, warning, "Kommando :"_cp437);
  WriteAt(EditForm.Lines.Label(IntervalLine), warning, "Abstand in Tagen   :"_cp437);
  WriteSwitchLabels(EditForm.Lines);
  WriteAt(EditForm.Lines.Value(IntervalLine), warning, days);
  WriteSwitches(EditForm.Lines, entry);

  const ScreenPlace field = EditForm.CommandField;
  EditFieldColored(command, CommandLength, CommandLength, field.X, field.Y, Normal());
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
  OpenPopUp(EntryInfo.Window);
  const uint8_t warning = Warning();
  WriteAt(EntryInfo.Title, warning, "┤ KOMMANDO-INFO ├"_cp437);
  if (entry.Command.Empty()) {
    WriteAt(EntryInfo.NotInUse, warning, "EINTRAG NICHT BELEGT !"_cp437);
    WriteAt(EntryInfo.PressAnyKey, warning, "Bitte eine beliebige Taste drücken."_cp437);
  } else {
    constexpr uint8_t width = EntryInfo.Command.X2 - EntryInfo.Command.X1 + 1;
    WriteAt(uint8_t((width - entry.Command.Length()) / 2 + EntryInfo.Command.X1),
            EntryInfo.Command.Y1, warning, entry.Command);
    const FormLines& lines = EntryInfo.Lines;
    WriteAt(lines.Label(IntervalLine), warning, "Aufruf             :"_cp437);
    WriteSwitchLabels(lines);
    ShowInterval(entry.IntervalDays);
    WriteSwitches(lines, entry);
    WriteAt(lines.Label(LastRunLine), warning, "Letzter Aufruf     :"_cp437);
    ShowLastRun(entry.LastRun);
    WriteAt(lines.Label(RunsLine), warning, "Aufrufe gesamt     :"_cp437);
    WriteAt(lines.Value(RunsLine), warning, NumberToText(entry.RunCount));
    WriteAt(EntryInfo.Key, warning, "<TASTE>"_cp437);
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
    ColorArea(ListInside.X1, row, ListInside.X2, row, Warning());
    key = ReadEditorKey();
    ColorArea(ListInside.X1, row, ListInside.X2, row, Normal());
    const size_t k = EntryOnRow(row);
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
        if (key.scan == Scan::Up && row > List.FirstRow) --row;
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
  uint8_t row = List.FirstRow;
  // Edits a save could not store while a pass runs are kept for a later save.
  do EditEntries(snapshot, row);
  while (!BlockEqual(snapshot, CommandTable.Address(), TableBytes) &&
         AskYesNo("Sollen die Änderungen gespeichert werden ?"_cp437, QuestionRow, Normal(),
                  Warning(), true) &&
         SaveEditedTable(snapshot) == EditedSave::HeldElsewhere);
  FreeMem(snapshot, TableBytes);
  PopColor();
}
