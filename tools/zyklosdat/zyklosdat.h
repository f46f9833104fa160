// zyklosdat: ZYKLOS.DAT as a readable table, or as JSON with --json, with
// the date each entry is next due on, as the automatic pass decides it;
// with --log the last lines of the run log ZYKLOS.LOG.
//   zyklosdat [--json] [FILE]            (default: ZYKLOS.DAT beside this program)
//   zyklosdat --log [N] [--json] [FILE]  (default: the last 20 lines of ZYKLOS.LOG)
#pragma once

#include <cstdio>

// The tool's entry: the arguments as main has them; the table or the help
// to out, complaints to err. Answers the exit code: 0, 1 for a file it
// cannot read as a table or a log, 2 for bad arguments. The table shows control
// characters of a command as their glyphs, so that a file never sends the
// terminal a sequence of its own.
int RunZyklosdat(int argc, char** argv, std::FILE* out, std::FILE* err);
