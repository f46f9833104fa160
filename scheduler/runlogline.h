// One line of the run log ZYKLOS.LOG: what the automatic pass did with one
// entry (or, for a pass that ran nothing, with the whole table), as the
// pass writes it and as readers take it apart.
//
// A line is UTF-8 text of six fields separated by TABs, ended by a LF:
//   2026-12-20 08:15:03 <TAB> 3 <TAB> exit 0 <TAB> 2.35s <TAB> xms <TAB> backup.bat /home/me
// the local date and time the command started, the entry number (1-15, "-"
// for the whole pass), how it ended, how long it ran (hundredths of a
// second) and which swap medium it ran with ("-" for both when nothing
// ran), and the command (empty for the whole pass). How it ended:
//   exit N           the command ended with exit code N
//   ctrl-c           it was ended by Ctrl-C (DOS: Ctrl-Break)
//   signal N         it was ended by another signal (DOS: a critical error)
//   resident N       it stayed resident with exit code N
//   failed 0xNNNN: reason   it could not be started: the launch result word
//   skipped with Escape     Escape in the countdown skipped it
//   busy: another pass holds the table, nothing run
// The command's control characters are written as their code page 437
// glyphs, so a line holds no TAB, no LF and nothing a terminal acts on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class RunEnd : uint8_t { Exited, CtrlC, Signal, Resident, NotStarted, Skipped, Busy };

enum class SwapUsed : uint8_t { None, Ems, Xms, File };

struct RunLogRecord {
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  uint8_t Entry = 0;  // 1-15; 0 for the whole pass (Busy)
  RunEnd End = RunEnd::Exited;
  // Exited, Resident: the exit code; Signal: the signal's number;
  // NotStarted: the launch result word.
  uint16_t Code = 0;
  // How long the command ran, for the ends of a command that ran.
  std::optional<uint32_t> Hundredths;
  SwapUsed Swap = SwapUsed::None;
  std::string Command;  // UTF-8

  friend bool operator==(const RunLogRecord&, const RunLogRecord&) = default;
};

// True for the ends of a command that ran (it has a time and a medium).
bool RunEndRan(RunEnd end);

// The line without its LF.
std::string RunLogLine(const RunLogRecord& record);
// False for a line that is no run log line: damaged, cut, or foreign.
bool ParseRunLogLine(std::string_view line, RunLogRecord& record);

// How it ended, for people: "exit code 3 after 0.35 s, swapped to XMS",
// "not started: program not found (0x0200)".
std::string DescribeRunEnd(const RunLogRecord& record);
// "2026-12-20 08:15:03".
std::string RunLogTime(const RunLogRecord& record);
// "0.35 s", "12 min 05 s", "2 h 03 min".
std::string DurationText(uint32_t hundredths);
