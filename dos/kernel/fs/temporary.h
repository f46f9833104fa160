// Files a program marked temporary (a swap file): removed when a signal
// ends the process, and when the machine stops, so that none is left
// behind; deleting or renaming one through DOS ends its mark. The marks
// live in fixed slots that a signal handler can read.
//
// A mark holds the file itself, not its name: a descriptor of it (closed
// at exec, so no child inherits it) with a host lock that lasts as long as
// this process, and its device and inode. While the mark lasts the name
// opens only when it still is that file, and what is removed is that very
// file, wherever it went; a file that another put under the name is never
// removed. A marked file carries the sticky bit, so that a later process
// can tell one whose process ended without removing it (SIGKILL) by the
// bit without the lock, and remove it (RemoveLostTemporaryFiles).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos/kernel/errors.h"

namespace dos {

// AccessDenied (5) unless the path is a regular file of this user with no
// other link, as a file the program made is; TooManyOpenFiles (4) when
// every slot is taken or the path does not fit.
DosError MarkTemporary(const std::string& hostPath);
bool IsMarkedTemporary(const std::string& hostPath);
// True when the path is marked and info (of an open of it, or of the entry
// at the name) describes another file than the marked one.
bool MarkedFileReplaced(const std::string& hostPath, const struct stat& info);
// A DOS rename ends the mark; the file stays, as an ordinary file.
void UnmarkTemporary(const std::string& hostPath);
// A DOS delete of a marked path: the marked file goes, wherever it is now,
// and the mark ends. The entry now at the name is left alone.
void RemoveMarkedFile(const std::string& hostPath);
// Removes every marked file, drops the marks and hands the signals back.
void RemoveTemporaryFiles();
// Removes those of the files that are this user's and that a mark of an
// ended process held; a file whose process lives is held and stays.
void RemoveLostTemporaryFiles(const std::vector<std::string>& paths);

}  // namespace dos
