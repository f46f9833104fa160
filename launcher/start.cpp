#include "launcher/start.h"

#include "launcher/childrun.h"
#include "launcher/environment.h"
#include "launcher/filename.h"
#include "launcher/launch.h"
#include "launcher/pathsearch.h"
#include "launcher/swap.h"

void InitLauncher() {
  StartEnvironmentTable();
  StartFileNameParser();
  StartPathSearch();
  StartSwapEngine();
  StartChildRun();
  StartLaunch();
}
