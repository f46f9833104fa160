/*
 * Starts the DOS services in a fixed order, ending with the interrupt vector and the start
 * directory, and stops them again.
 */
#include "dos/kernel/dispatch/services.h"

#include "dos/kernel/critical.h"
#include "dos/kernel/dispatch/exec.h"
#include "dos/kernel/dispatch/hostenvironment.h"
#include "dos/kernel/dispatch/int21.h"
#include "dos/kernel/fs/directories.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/find.h"
#include "dos/kernel/fs/handles.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/temporary.h"
#include "dos/kernel/process.h"
#include "dos/kernel/system.h"

namespace dos {

bool StartDosServices(const MachineConfig& config) {
  SetDosVersion({config.VersionMajor, config.VersionMinor});
  ResetProcess();
  ForgetHandedOutAliases();
  StartDrives(config);
  StartFileTable();
  StartFindFile();
  StartExec(config);
  StartHostEnvironment();
  InstallDefaultCriticalHandler();
  StartDosDispatch();
  SetVector(DosVector, HostEntry(DosInterrupt));
  // Needs the drives started above; on false the services stay up.
  return SetStartDirectory(config);
}

void StopDosServices() {
  // Open files are closed first, so the temporary files are removed when the table no longer holds
  // them.
  StopFileTable();
  RemoveTemporaryFiles();
}

}  // namespace dos
