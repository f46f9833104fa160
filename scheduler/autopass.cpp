#include "scheduler/autopass.h"

#include <algorithm>

#include "dos/core/cp437.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "launcher/environment.h"
#include "launcher/launch.h"
#include "launcher/swap.h"
#include "scheduler/appearance.h"
#include "scheduler/calendar.h"
#include "scheduler/passreport.h"
#include "scheduler/tablefile.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

namespace {

// EMS, XMS and a file allowed, no pre-allocation on a network drive.
constexpr SwapOptions SchedulerSwapOptions = SwapEms | SwapXms | SwapFile | SwapCheckRemote;
constexpr uint16_t Second = 18;  // ticks

// A window over the top rows: the title line, the command and its record
// between lines across, the countdown text between two rows of blocks (or
// the notice of the swap in its place); the command's output below.
struct CountdownLayout {
  ScreenBox Window;
  ScreenPlace Title, Maker;  // the version follows the title
  uint8_t UpperLine, CommandRow;
  ScreenPlace LastRun, Runs;  // their labels; the values follow them
  uint8_t LowerLine;
  ScreenPlace Notice;
  uint8_t NoticeWidth, CountdownTextColumn;
  uint8_t LeftBlocks, RightBlocks, Blocks;  // columns of the first block of each row
  uint8_t OutputRow;
};
constexpr CountdownLayout CountdownScreen{
    .Window = {0, 0, 79, 10},
    .Title = {2, 1},
    .Maker = {55, 1},
    .UpperLine = 2,
    .CommandRow = 4,
    .LastRun = {2, 6},
    .Runs = {52, 6},
    .LowerLine = 8,
    .Notice = {9, 9},
    .NoticeWidth = 60,
    .CountdownTextColumn = 18,
    .LeftBlocks = 2,
    .RightBlocks = 73,
    .Blocks = 5,
    .OutputRow = 12,
};

// The command centred in the window, the message below it.
struct WarningLayout {
  ScreenBox Window;
  ScreenPlace Title;
  uint8_t CommandRow, MessageRow;
  uint8_t ExitCodeColumn, LaunchErrorColumn;  // where each message begins
  ScreenPlace Key;
};
constexpr WarningLayout WarningWindow{
    .Window = {10, 8, 69, 15},
    .Title = {28, 8},
    .CommandRow = 10,
    .MessageRow = 12,
    .ExitCodeColumn = 20,
    .LaunchErrorColumn = 21,
    .Key = {12, 14},
};
// A last run longer ago than this shows no date.
constexpr int16_t ShownDays = 1000;

constexpr auto CountdownText = "COUNTDOWN LÄUFT - ABBRUCH MIT ESCAPE MÖGLICH"_cp437;
constexpr auto AbortedText = "         - AUSFÜHRUNG ABGEBROCHEN -         "_cp437;
static_assert(AbortedText.size == CountdownText.size, "written exactly over the countdown text");
constexpr auto NoSwapNotice = "- SPEICHER WIRD NICHT AUSGELAGERT -"_cp437;
constexpr auto EmsNotice = "- SPEICHER WIRD INS EMS AUSGELAGERT -"_cp437;
constexpr auto XmsNotice = "- SPEICHER WIRD INS XMS AUSGELAGERT -"_cp437;
constexpr auto FileNotice = "- SPEICHER WIRD IN EINE DATEI AUSGELAGERT -"_cp437;
static_assert(CountdownScreen.Maker.X + MakerNotice.size <= CountdownScreen.Window.X2,
              "the maker notice ends before the frame");
constexpr auto TitleText = "ZYKLO-STAR V"_cp437;
constexpr auto LastRunLabel = "LETZTE AUSFüHRUNG : "_cp437;
constexpr auto RunsLabel = "AUSFÜHRUNGEN GESAMT : "_cp437;

constexpr auto PassRunningNotice =
    "ZYKLO-STAR: Es läuft bereits ein Durchlauf - diesmal wird nichts ausgeführt."_cp437;

constexpr uint8_t Block = 0xFE;  // ■

void WriteNotice(std::span<const uint8_t> text) {
  CountedString<CountdownScreen.NoticeWidth> notice;
  notice.Assign(text);
  CenterPad(notice, CountdownScreen.NoticeWidth);
  WriteAt(CountdownScreen.Notice, *NormalColor, notice);
}

void DrawCountdownScreen(const CommandEntry& entry, int16_t days) {
  const uint8_t normal = *NormalColor;
  const CountdownLayout& screen = CountdownScreen;
  WriteAt(screen.Title, normal, TitleText);
  WriteAt(uint8_t(screen.Title.X + TitleText.size), screen.Title.Y, normal, ProgramVersion);
  WriteAt(screen.Maker, normal, MakerNotice);
  DrawCrossLine(screen.UpperLine, 0xC6, 0xCD, 0xB5);  // ╞ ═ ╡
  WriteAt(uint8_t((WholeScreen.X2 + 1 - entry.Command.Length()) / 2), screen.CommandRow, normal,
          entry.Command);
  WriteAt(screen.LastRun, normal, LastRunLabel);
  const uint8_t lastRunX = uint8_t(screen.LastRun.X + LastRunLabel.size);
  if (days > ShownDays)
    WriteAt(lastRunX, screen.LastRun.Y, normal, "------"_cp437);
  else
    WriteDateAt(DateToText(entry.LastRun), lastRunX, screen.LastRun.Y);
  CountedString<5> count = NumberToText(entry.RunCount);
  PadLeft(count, 4, ' ');
  WriteAt(screen.Runs, normal, RunsLabel);
  WriteAt(uint8_t(screen.Runs.X + RunsLabel.size), screen.Runs.Y, normal, count);
  DrawCrossLine(screen.LowerLine, 0xC3, 0xC4, 0xB4);  // ├ ─ ┤
}

// One key, both bytes of one without a character.
uint8_t TakeKey() {
  const uint8_t key = ReadKey();
  if (key == 0) ReadKey();
  return key;
}

// The five seconds in which Escape skips the command; false when it did.
bool CountDown() {
  const uint8_t normal = *NormalColor;
  const CountdownLayout& screen = CountdownScreen;
  const uint8_t row = screen.Notice.Y;
  WriteAt(screen.CountdownTextColumn, row, normal, CountdownText);
  for (uint8_t i = 0; i < screen.Blocks; ++i) {
    PutCell(uint8_t(screen.LeftBlocks + i), row, Block, normal);
    PutCell(uint8_t(screen.RightBlocks + i), row, Block, normal);
  }
  // Each second the two blocks nearest the text go.
  for (uint8_t i = 1; i <= screen.Blocks; ++i) {
    WaitTicks(Second);
    PutCell(uint8_t(screen.LeftBlocks + screen.Blocks - i), row, ' ', normal);
    PutCell(uint8_t(screen.RightBlocks - 1 + i), row, ' ', normal);
    if (KeyWaiting() && TakeKey() == KeyChar::Escape) return false;
  }
  return true;
}

// ⌊n / 2⌋, also for negative n.
int FloorHalf(int n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

void ShowWarning(const CountedString<CommandLength>& command, uint8_t messageColumn,
                 std::span<const uint8_t> message, std::span<const uint8_t> messageEnd) {
  const uint8_t warning = *WarningColor;
  const WarningLayout& layout = WarningWindow;
  OpenShadowWindowOrAbort(layout.Window, warning, FrameStyle::Single, warning);
  WriteAt(layout.Title, warning, "┤ ZYKLO-STAR - WARNUNG ├"_cp437);
  const int width = layout.Window.X2 - layout.Window.X1 + 1;
  WriteAt(uint8_t(layout.Window.X1 + FloorHalf(width - int(command.Length()))), layout.CommandRow,
          warning, command);
  WriteAt(messageColumn, layout.MessageRow, warning, message);
  WriteAt(uint8_t(messageColumn + message.size()), layout.MessageRow, warning, messageEnd);
  WriteAt(layout.Key, warning, "< TASTE >"_cp437);
  CountedString<80> said;
  said.Assign(message);
  said.Append(messageEnd);
  NoteWarning(command.Text(), said.Text());
  AlarmUntilKey();
  CloseWindow(true);
}

}  // namespace

bool ShowCountdown(CommandEntry entry, int16_t days) {
  ClrScr();
  const uint8_t normal = *NormalColor;
  if (!OpenFramedWindow(CountdownScreen.Window, normal, FrameStyle::Single, normal))
    AbortLowMemory();
  DrawCountdownScreen(entry, days);
  SetCursorPos(WholeScreen.X1, CountdownScreen.OutputRow, 0);
  if (entry.AbortAllowed != 0 && !CountDown()) {
    WriteAt(CountdownScreen.CountdownTextColumn, CountdownScreen.Notice.Y, normal, AbortedText);
    CloseWindow(false);
    WaitTicks(Second);
    return false;
  }
  if (entry.SwapOut == 0) WriteNotice(NoSwapNotice);
  CloseWindow(false);
  return true;
}

int16_t SwapNotice(int16_t, int16_t mode, FarPtr, FarPtr) {
  std::span<const uint8_t> text;
  if (mode > 0) {
    switch (SwapState->SwapMedium) {
      case MediumEms: text = EmsNotice; break;
      case MediumXms: text = XmsNotice; break;
      case MediumFile: text = FileNotice; break;
      default: break;
    }
  }
  WriteNotice(text);
  WaitTicks(Second);
  NoteChildStart();
  return 0;
}

void ShowExitCodeWarning(uint8_t exitCode, const CountedString<CommandLength>& command) {
  CountedString<5> end;
  end.Assign(NumberToText(exitCode));
  end.Append(" !"_cp437);
  ShowWarning(command, WarningWindow.ExitCodeColumn, "AUFRUF WURDE BEENDET MIT ERRORLEVEL "_cp437,
              end.Text());
}

void ShowLaunchError(const CountedString<CommandLength>& command) {
  ShowWarning(command, WarningWindow.LaunchErrorColumn,
              "FEHLER BEI DER AUSFÜHRUNG AUFGETRETEN !"_cp437, {});
}

namespace {

// True when the table is held now; ends the program when another program
// holds it beyond the wait.
bool HoldTable() {
  if (LockCommandTable()) return true;
  if (!TableHeldElsewhere()) return false;
  CrtWriteLn(PassRunningNotice);
  NotePassGivenUp(PassRunningNotice);
  Halt(0);
}

}  // namespace

void LoadTableForPass() {
  const bool heldBefore = HoldTable();
  LoadCommandTable(OpenReadWrite);
  if (heldBefore || !HoldTable()) return;
  // Read again as held.
  ResetCommandTable();
  LoadCommandTable(OpenReadWrite);
}

uint16_t LaunchEntry(size_t k) {
  const CommandEntry& entry = CommandTable->Entry(k);
  const uint16_t needed = entry.SwapOut != 0 ? AlwaysSwap : 0;
  const std::span<const uint8_t> line = entry.Command.Text();
  const auto blank = std::find(line.begin(), line.end(), uint8_t(' '));
  CountedString<255> program, tail;
  program.Assign(std::span<const uint8_t>(line.begin(), blank));
  tail.Clear();
  if (blank != line.end()) tail.Assign(std::span<const uint8_t>(blank + 1, line.end()));
  if (program.Empty()) return NoProgramName;
  if (entry.SwapOut != 0) Launcher->BeforeRunHook = SwapNotice;
  uint16_t result = LaunchProgram(program, tail, SchedulerSwapOptions, needed, true);
  if (result == LaunchResult::NotFound) {
    // Commands of the command processor itself, and what it finds by its
    // own rules, still run.
    CountedString<255> processorTail;
    processorTail.Assign("/C ");
    processorTail.Append(program.Text());
    processorTail.Append(' ');
    processorTail.Append(tail.Text());
    result = LaunchProgram(GetEnvVar("COMSPEC"), processorTail, SchedulerSwapOptions, needed, true);
  }
  Launcher->BeforeRunHook = nullptr;
  return result;
}

void RecordRun(size_t k) {
  CommandEntry& entry = CommandTable->Entry(k);
  entry.LastRun = *Today;
  entry.RunCount = uint16_t(entry.RunCount + 1);
  SaveCommandTable();
}

void RunDueCommands() {
  bool nothingDue = true;
  for (size_t k = 1; k <= CommandCount; ++k) {
    const CommandEntry& entry = CommandTable->Entry(k);
    if (entry.Command.Empty()) continue;
    const auto days = int16_t(DaysBetween(entry.LastRun, *Today));
    if (entry.IntervalDays > days && days >= 0) continue;
    nothingDue = false;
    if (!ShowCountdown(entry, days)) {
      NoteCommandSkipped(k);
      continue;
    }
    NoteCommandStart(k);
    const uint16_t result = LaunchEntry(k);
    NoteCommandEnd(k, result);
    // A failed launch counts as a run too; recorded before a warning that
    // waits for a key, so that a pass ended there keeps it.
    RecordRun(k);
    if (result > 0xFF)
      ShowLaunchError(entry.Command);
    else if (result != 0 && entry.ExitCodeAlarm != 0)
      ShowExitCodeWarning(uint8_t(result), entry.Command);
  }
  if (nothingDue) {
    CrtWriteLn();
    CrtWriteLn(Banner->Text());
    CrtWriteLn();
    NoteBanner();
  }
  Halt(0);
}
