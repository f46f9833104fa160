#include "dos/kernel/dispatch/services.h"

#include <cstdio>

#include "dos/kernel/critical.h"
#include "dos/kernel/dispatch/exec.h"
#include "dos/kernel/dispatch/int21.h"
#include "dos/kernel/fs/directories.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/find.h"
#include "dos/kernel/fs/handles.h"
#include "dos/kernel/fs/temporary.h"
#include "dos/kernel/process.h"
#include "dos/kernel/system.h"

namespace {

constexpr uint8_t DosVector = 0x21;

}  // namespace

void StartDosServices(const MachineConfig& config) {
  SetDosVersion({config.VersionMajor, config.VersionMinor});
  ResetProcess();
  StartDrives(config);
  StartFileTable();
  StartFindFile();
  StartExec(config);
  InstallDefaultCriticalHandler();
  StartDosDispatch();
  SetVector(DosVector, HostEntry(DosInterrupt));
  if (!SetStartDirectory(config))
    std::fprintf(stderr, "DOS_CWD: %s is no directory of a drive; starting at the root\n",
                 config.StartDirectory.c_str());
}

void StopDosServices() {
  StopFileTable();
  RemoveTemporaryFiles();
}
