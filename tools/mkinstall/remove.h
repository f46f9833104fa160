// mkinstall remove: takes an installation out of its directory again, by
// the list in its INSTALL.LOG, removing only what is still as installed.
#pragma once

#include <string>

// Removes, newest first, every member the log lists whose content (a
// file's bytes, a link's text) is still what was installed, and every
// listed directory left empty; names on standard output what it keeps.
// With nothing kept the log goes too, and the directory when it is then
// empty. Never follows a link to reach a member. Answers the exit code:
// 0 when nothing was kept.
int RemoveInstallation(const std::string& target);
