#include "launcher/start.h"

#include "launcher/environment.h"
#include "launcher/filename.h"
#include "launcher/pathsearch.h"

void InitLauncher() {
  StartEnvironmentTable();
  StartFileNameParser();
  StartPathSearch();
}
