// What the automatic pass tells of its work: a line in the run log for
// every command it starts or skips and for a pass that gives up, and,
// when the console is headless (nobody sees the screen), lines on
// standard error: the entry and command before it runs, how it ended and
// how long it took after it, the texts of the warning windows and the
// banner. With a terminal the screen says it all and standard error gets
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Places the record of the command going on; part of the Scheduler's
// records.
void StartPassReport();

void NoteCommandStart(size_t k);
// The child is about to run: how long the command took counts from here,
// not from before the swap notice.
void NoteChildStart();
// result: LaunchEntry's answer for entry k.
void NoteCommandEnd(size_t k, uint16_t result);
void NoteCommandSkipped(size_t k);
// The pass runs nothing: another program holds the table; notice is the
// text the pass shows for it (code page 437).
void NotePassGivenUp(std::span<const uint8_t> notice);
// The command and message of a warning window (code page 437).
void NoteWarning(std::span<const uint8_t> command, std::span<const uint8_t> message);
void NoteBanner();
