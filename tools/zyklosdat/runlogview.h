// zyklosdat --log: the last lines of the run log ZYKLOS.LOG (with the older
// ZYKLOS.OLD before it when the log holds fewer), readably or as JSON. A
// line that is no run log line (damaged, cut, foreign) is shown as such,
// its text made safe for the terminal, and the reading goes on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The last count lines of the log at path, preceded by those of the older
// log beside it when path names ZYKLOS.LOG and it holds fewer; false with
// the reason when the log cannot be read (a missing older log is none).
bool ReadRunLogTail(const std::string& path, size_t count, std::vector<std::string>& lines,
                    std::string& problem);

// One line each: "2026-12-20 08:15:03  #3   exit code 0 after 2.35 s: backup.bat".
void PrintRunLog(std::FILE* out, const std::vector<std::string>& lines);
// {"file": ..., "lines": [...]}: per line the time, entry, command, end
// ("exit", "ctrl-c", "signal", "resident", "not started", "skipped",
// "busy"), code, seconds, swap and description, or {"damaged": text}.
void PrintRunLogJson(std::FILE* out, const std::string& name,
                     const std::vector<std::string>& lines);
