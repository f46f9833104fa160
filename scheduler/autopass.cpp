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
constexpr uint16_t AlwaysSwap = 0xFFFF;  // paragraphs no free block has
constexpr uint8_t CountdownBottom = 10;
constexpr uint8_t OutputRow = 12;
constexpr uint8_t NoticeRow = 9, NoticeColumn = 9, NoticeWidth = 60;
constexpr uint8_t CountdownTextColumn = 18;
constexpr uint8_t LeftBlocks = 2, RightBlocks = 73, Blocks = 5;
constexpr uint16_t Second = 18;  // ticks
// A last run longer ago than this shows no date.
constexpr int16_t ShownDays = 1000;

constexpr auto CountdownText = "COUNTDOWN LÄUFT - ABBRUCH MIT ESCAPE MÖGLICH"_cp437;
constexpr auto AbortedText = "         - AUSFÜHRUNG ABGEBROCHEN -         "_cp437;
static_assert(AbortedText.size == CountdownText.size, "written exactly over the countdown text");
constexpr auto NoSwapNotice = "- SPEICHER WIRD NICHT AUSGELAGERT -"_cp437;
constexpr auto EmsNotice = "- SPEICHER WIRD INS EMS AUSGELAGERT -"_cp437;
constexpr auto XmsNotice = "- SPEICHER WIRD INS XMS AUSGELAGERT -"_cp437;
constexpr auto FileNotice = "- SPEICHER WIRD IN EINE DATEI AUSGELAGERT -"_cp437;
constexpr uint8_t MakerColumn = 55;
static_assert(MakerColumn + MakerNotice.size <= 79, "the maker notice ends before the frame");

constexpr auto PassRunningNotice =
    "ZYKLO-STAR: Es läuft bereits ein Durchlauf - diesmal wird nichts ausgeführt."_cp437;

constexpr uint8_t Block = 0xFE;  // ■

void WriteNotice(std::span<const uint8_t> text) {
  CountedString<NoticeWidth> notice;
  notice.Assign(text);
  CenterPad(notice, NoticeWidth);
  WriteAt(NoticeColumn, NoticeRow, *NormalColor, notice);
}

void DrawCountdownScreen(const CommandEntry& entry, int16_t days) {
  const uint8_t normal = *NormalColor;
  WriteAt(2, 1, normal, "ZYKLO-STAR V"_cp437);
  WriteAt(14, 1, normal, ProgramVersion);
  WriteAt(MakerColumn, 1, normal, MakerNotice);
  DrawCrossLine(2, 0xC6, 0xCD, 0xB5);  // ╞ ═ ╡
  WriteAt(uint8_t((80 - entry.Command.Length()) / 2), 4, normal, entry.Command);
  WriteAt(2, 6, normal, "LETZTE AUSFüHRUNG : "_cp437);
  if (days > ShownDays)
    WriteAt(22, 6, normal, "------"_cp437);
  else
    WriteDateAt(DateToText(entry.LastRun), 22, 6);
  CountedString<5> count = NumberToText(entry.RunCount);
  PadLeft(count, 4, ' ');
  WriteAt(52, 6, normal, "AUSFÜHRUNGEN GESAMT : "_cp437);
  WriteAt(74, 6, normal, count);
  DrawCrossLine(8, 0xC3, 0xC4, 0xB4);  // ├ ─ ┤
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
  WriteAt(CountdownTextColumn, NoticeRow, normal, CountdownText);
  for (uint8_t i = 0; i < Blocks; ++i) {
    PutCell(uint8_t(LeftBlocks + i), NoticeRow, Block, normal);
    PutCell(uint8_t(RightBlocks + i), NoticeRow, Block, normal);
  }
  for (uint8_t i = 1; i <= Blocks; ++i) {
    WaitTicks(Second);
    PutCell(uint8_t(7 - i), NoticeRow, ' ', normal);
    PutCell(uint8_t(72 + i), NoticeRow, ' ', normal);
    if (KeyWaiting() && TakeKey() == KeyChar::Escape) return false;
  }
  return true;
}

// ⌊n / 2⌋, also for negative n.
int FloorHalf(int n) { return n >= 0 ? n / 2 : -((1 - n) / 2); }

void ShowWarning(const CountedString<CommandLength>& command, uint8_t messageColumn,
                 std::span<const uint8_t> message, std::span<const uint8_t> messageEnd) {
  const uint8_t warning = *WarningColor;
  OpenShadowWindowOrAbort(10, 8, 69, 15, warning, FrameStyle::Single, warning);
  WriteAt(28, 8, warning, "┤ ZYKLO-STAR - WARNUNG ├"_cp437);
  WriteAt(uint8_t(10 + FloorHalf(60 - int(command.Length()))), 10, warning, command);
  WriteAt(messageColumn, 12, warning, message);
  WriteAt(uint8_t(messageColumn + message.size()), 12, warning, messageEnd);
  WriteAt(12, 14, warning, "< TASTE >"_cp437);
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
  if (!OpenFramedWindow(0, 0, 79, CountdownBottom, normal, FrameStyle::Single, normal))
    AbortLowMemory();
  DrawCountdownScreen(entry, days);
  SetCursorPos(0, OutputRow, 0);
  if (entry.AbortAllowed != 0 && !CountDown()) {
    WriteAt(CountdownTextColumn, NoticeRow, normal, AbortedText);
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
  ShowWarning(command, 20, "AUFRUF WURDE BEENDET MIT ERRORLEVEL "_cp437, end.Text());
}

void ShowLaunchError(const CountedString<CommandLength>& command) {
  ShowWarning(command, 21, "FEHLER BEI DER AUSFÜHRUNG AUFGETRETEN !"_cp437, {});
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
