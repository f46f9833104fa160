// The run log beside the table: ZYKLOS.LOG, one line per command the
// automatic pass started or skipped (scheduler/runlogline.h), and
// ZYKLOS.OLD, the lines of before the log last started anew.
//
// Programs append in turns, as they use the table: the log is held open
// with a deny-write sharing mode while a line is added, so lines of two
// programs never mix, and each line goes in one write, so a kill loses at
// most that line (a line cut short stays on a line of its own). Once the
// log holds RunLogLines lines, its content replaces ZYKLOS.OLD and the log
// starts empty, so the two keep between RunLogLines and twice that many.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr uint32_t RunLogLines = 1000;
inline constexpr auto RunLogName = "ZYKLOS.LOG";
inline constexpr auto OlderRunLogName = "ZYKLOS.OLD";

// Places the log's names; part of the Scheduler's records.
void StartRunLog();

// Appends the line (UTF-8, without its LF) to the log beside the table;
// false when the log cannot be written (no access, a name that is no file
// to DOS, held by another program beyond the wait, a full disk). Never
// stops the program: the log only tells what the pass did.
bool AppendRunLog(std::string_view line);
