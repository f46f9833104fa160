#include "scheduler/startup.h"

#include "dos/crt.h"
#include "dos/doscalls.h"
#include "dos/runtime.h"
#include "launcher/environment.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"
#include "scheduler/editor.h"
#include "scheduler/menu.h"
#include "screen/dialogs.h"
#include "screen/screen.h"

Global<uint8_t> NormalColor;
Global<uint8_t> WarningColor;
Global<CountedString<80>> Banner;

namespace {

constexpr uint8_t ColorNormal = 0x1F, ColorWarning = 0x4F;  // bright white on blue, on red
constexpr uint8_t MonoNormal = 0x07, MonoWarning = 0x70;    // light grey on black, inverse

}  // namespace

void PlaceSchedulerRecords() {
  PlaceGlobal(NormalColor);
  PlaceGlobal(WarningColor);
  PlaceGlobal(Banner);
  StartCommandTable();
  StartMenu();
}

void SetSchedulerColors() {
  const bool color = Screen->IsColor != 0;
  *NormalColor = color ? ColorNormal : MonoNormal;
  *WarningColor = color ? ColorWarning : MonoWarning;
}

void BuildBanner() {
  Banner->Assign("■■■ ZYKLO-STAR "_cp437);
  Banner->Append(ProgramVersion);
  Banner->Append(" (C) 1995 ZYKLO-SOFT ■■■"_cp437);
}

bool AutoModeRequested() {
  if (ParamCount() < 1) return false;
  CountedString<255> argument = ParamStr(1);
  UpCaseText(argument);
  return argument == "/AUTO";
}

void ZyklosMain() {
  StartCrt();
  StartScreenLibrary();
  StartCalendar();
  InitLauncher();
  PlaceSchedulerRecords();
  SetSchedulerColors();
  ResetCommandTable();
  LocateDataFile();
  BuildBanner();
  LoadCommandTable(OpenReadWrite);
  if (AutoModeRequested()) {
    // The automatic pass is not built yet: the program ends after the load.
    Halt(0);
  }
  RunInteractive();
}

void RunInteractive() {
  CursorHidden();
  FlushKeys();
  for (;;) {
    DrawMainScreen();
    const uint16_t choice =
        MenuSelect(27, 9, 3, 1, 2, 1, 26, *WarningColor, *NormalColor, false);
    if (choice == 'a') EditCommandTable();
    if (choice == 'b') ShowInfoScreen();
    if (choice == 'c' || choice == KeyChar::Escape) ExitScheduler();
  }
}

void ExitScheduler() {
  for (uint8_t open = Screen->WindowStack.Count; open > 0; --open) CloseWindow(true);
  ClrScr();
  CursorNormal();
  Halt(0);
}
