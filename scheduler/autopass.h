// The automatic pass of zyklos /AUTO: every due entry in turn, with its
// countdown, its run, the warning windows when it failed, and the record of
// the run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "scheduler/commandtable.h"
#include "scheduler/launchresult.h"

// The load at start for a pass. The table file is held from before the
// load to the end of the program (a file the load makes, or finishes from
// its journal, from right after it), so that a second pass on the same
// table, started meanwhile, waits for it; one that still finds it held
// after the wait runs nothing: it writes that a pass is running and ends
// the program with exit code 0.
void LoadTableForPass();

// Runs every due entry in order and records each run in the file as soon
// as it ended (RecordRun), so that a pass stopped midway (a signal, a
// crash, a power loss) keeps the runs before; prints the banner when
// nothing was due and then writes nothing. Ends the program with exit
// code 0.
[[noreturn]] void RunDueCommands();

// Entry k ran today: its date and count, saved at once.
void RecordRun(size_t k);

// Runs entry k's command (program up to the first blank, the rest its
// tail), once more through COMSPEC with /C when the program is not
// found; the launch result word, or NoProgramName.
uint16_t LaunchEntry(size_t k);

// Draws the countdown screen of an entry (days since its last run); false
// when Escape skipped the command, true when it is to run. The screen stays
// while the command runs, its output starting at row 12.
bool ShowCountdown(CommandEntry entry, int16_t days);

// The Scheduler's BeforeRunHook: shows for about a second, in place of the
// countdown line, which medium the launcher prepared; always answers 0.
int16_t SwapNotice(int16_t kind, int16_t mode, FarPtr program, FarPtr tail);

// The warning window with the siren, until a key; the screen comes back.
void ShowExitCodeWarning(uint8_t exitCode, const CountedString<CommandLength>& command);
void ShowLaunchError(const CountedString<CommandLength>& command);
