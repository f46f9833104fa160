// The installer's dialogue from the start screen to the way out: the
// program information, the prompt for the target directory, the checks
// before anything is installed, and the success window.
#pragma once

#include <cstdint>

#include "dos/runtime/countedstring.h"

// The whole program: starts the run time and the screen library, shows the
// information, prompts, checks, installs; always ends the program.
[[noreturn]] void InstallerMain();

// Places the records of every installer module.
void StartInstaller();
// The blue background with its top and bottom lines.
void DrawInstallerBackground();
// The title and information windows, open to the end.
void ShowProgramInfo();
// The target window with its label, open until the installation is done.
void OpenTargetWindow();
// Edits the target at the prompt and asks for the start until the checks
// pass; Escape ends the installer.
void PromptForTarget();
// The entry as a full path: an entry without a drive is taken relative to
// the start directory, a drive without a root relative to that drive's
// current directory. An invalid drive is kept as typed and fails the checks.
CountedString<255> CompleteTargetPath(const CountedString<50>& entry);
// Verifies the package, creates the target and enters it, checks the free
// space; false after the message of a failure, with the start directory
// current again. A changed package ends the installer.
bool CheckTarget();
// The success window; waits for a key.
void ShowInstallSuccess();
