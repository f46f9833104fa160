/*
 * Runs the start routines of the launcher's parts, which must be done before any launch uses their
 * records.
 */
#include "launcher/start.h"

#include "dos/runtime/pathsearch.h"
#include "launcher/childrun.h"
#include "launcher/environment.h"
#include "launcher/filename.h"
#include "launcher/launch.h"
#include "launcher/swap.h"

void InitLauncher() {
  StartEnvironmentTable();
  StartFileNameParser();
  StartPathSearch();
  StartSwapEngine();
  StartChildRun();
  StartLaunch();
}
