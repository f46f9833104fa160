/*
 * Brings the program up, loads the command table and runs the menu. The records are placed before
 * LocateDataFile stores the file name in one of them, and a load needs that name to open the file.
 * With /AUTO a pass comes first; if it returns, the table is loaded again and the menu opens.
 */
#include "scheduler/startup.h"

#include "dos/kernel/calls.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "launcher/environment.h"
#include "launcher/start.h"
#include "launcher/swap.h"
#include "scheduler/appearance.h"
#include "scheduler/autopass.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"
#include "scheduler/editor.h"
#include "scheduler/menu.h"
#include "scheduler/passreport.h"
#include "scheduler/runlog.h"
#include "scheduler/tablefile.h"
#include "screen/dialogs.h"
#include "screen/library.h"
#include "screen/screen.h"

void PlaceSchedulerRecords() {
  PlaceAppearanceRecords();
  StartCommandTable();
  StartTableFile();
  StartRunLog();
  StartPassReport();
  StartMenu();
}

// The whole argument has to match: /auto counts, /auto1 does not.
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
  RemoveLostSwapFiles();
  PlaceSchedulerRecords();
  SetSchedulerColors();
  ResetCommandTable();
  LocateDataFile();
  BuildBanner();
  if (AutoModeRequested()) {
    LoadTableForPass();
    RunDueCommands();
  }
  // Read-write access lets the load finish an interrupted save or convert an older layout through
  // the handle it reads from.
  LoadCommandTable(OpenReadWrite);
  RunInteractive();
}

void RunInteractive() {
  CursorHidden();
  FlushKeys();
  for (;;) {
    DrawMainScreen();
    const uint16_t choice = MenuSelect(MainMenuGrid, *WarningColor, *NormalColor, false);
    if (choice == 'a') EditCommandTable();
    if (choice == 'b') ShowInfoScreen();
    // Any other choice just redraws the screen and asks again.
    if (choice == 'c' || choice == KeyChar::Escape) ExitScheduler();
  }
}

void ExitScheduler() {
  // The count is copied once, so a stack that shrinks with each close does not cut the loop short.
  for (uint8_t open = Screen->WindowStack.Count; open > 0; --open) CloseWindow(true);
  ClrScr();
  CursorNormal();
  Halt(0);
}
