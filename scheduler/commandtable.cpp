/*
 * Keeps the one table in memory and its defaults; StartCommandTable and StartCalendar must both
 * have run before ResetCommandTable.
 */
#include "scheduler/commandtable.h"

Global<CommandTableRecord> CommandTable;

void StartCommandTable() { PlaceGlobal(CommandTable); }

void ResetEntry(size_t k) {
  CommandEntry& entry = CommandTable->Entry(k);
  entry.Command.Clear();
  // Blanks replace the old command's characters, as BlockEqual compares these bytes too.
  BlankFillTail(entry.Command, CommandLength);
  entry.LastRun = NeverRun;
  entry.IntervalDays = 0;
  entry.RunCount = 0;
  entry.ExitCodeAlarm = 0;
  entry.SwapOut = 0;
  entry.AbortAllowed = 1;
}

void ResetCommandTable() {
  CommandTable->TableDate = *Today;
  for (size_t k = 1; k <= CommandCount; ++k) ResetEntry(k);
}
