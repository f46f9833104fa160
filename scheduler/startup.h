// Start of zyklos: the subsystems in their order, the Scheduler's records,
// the command table, and the dispatch on the first argument.
#pragma once

#include "dos/kernel/loader.h"

// The image of zyklos. The heap holds the window records with their saved
// screen areas and the environment snapshot; the rest of memory is left to
// the commands.
inline constexpr ProgramLayout ZyklosLayout{
    .CodeParagraphs = 0x0400,
    .DataParagraphs = 0x0400,
    .StackParagraphs = 0x0100,
    .HeapParagraphs = 0x1000,
};

// Places the Scheduler's records (colours, banner, command table, menu).
void PlaceSchedulerRecords();
// True when the first argument is /AUTO in any letter case.
bool AutoModeRequested();

// The menu loop of the interactive mode; ends the program.
[[noreturn]] void RunInteractive();
// Closes every window, clears the screen, shows the cursor, exit code 0.
[[noreturn]] void ExitScheduler();

// The program's entry.
void ZyklosMain();
