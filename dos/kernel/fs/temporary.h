// Files a program marked temporary (a swap file): removed when a signal
// ends the process, and when the machine stops, so that none is left
// behind; deleting or renaming one through DOS ends its mark. The marks
// live in fixed slots that a signal handler can read.
#pragma once

#include <string>

#include "dos/kernel/errors.h"

// TooManyOpenFiles (4) when every slot is taken or the path does not fit.
DosError MarkTemporary(const std::string& hostPath);
void UnmarkTemporary(const std::string& hostPath);
// Removes every marked file, drops the marks and hands the signals back.
void RemoveTemporaryFiles();
