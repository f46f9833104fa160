// The last step of an installation: the package copied into the target
// directory as QMV$INST.EXE, run there with its standard output sent to
// NUL, deleted again, and its end judged.
#pragma once

#include <cstdint>

#include "dos/core/cp437.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

// The package's copy in the target; a package may hold no member of that name.
inline constexpr auto PackageCopyName = "QMV$INST.EXE"_cp437;

struct PackageRunRecord {
  uint8_t OutputRedirected;  // from a RedirectOutput to the next RestoreOutput
  ExecParameterBlock Exec;   // what the run of the package hands DOS
  uint8_t CommandTail[2];    // empty: no characters, the carriage return
  uint8_t BlankFcb[16];      // both FCBs: no drive, a blank name
};
static_assert(PlainRecord<PackageRunRecord>);

extern Global<PackageRunRecord> PackageRun;

// Places the record; standard output is the inherited one.
void StartPackageRun();

// Copies INSTALL.DAT from the start directory into the current target
// directory, runs the copy there and deletes it. Returns only when the
// package ended normally with exit code 0, the running window still open
// and the target current; every failure shows message 5 and ends the
// installer in the start directory.
void RunPackage();

// The source into a newly created or emptied destination through a buffer
// of 20,000 bytes; true when the copy is complete. A copy that comes up
// short (a full disk) is deleted again. The destination is the package's
// copy, which must not outlive the installer: it is marked temporary, so
// that a fatal stop or a signal that ends the installer removes it too.
bool CopyPackage(const CountedString<255>& source, const CountedString<255>& destination);

// Standard output (handle 1) onto the file or device, created or emptied
// (at most 79 characters of the name are used); true on success.
bool RedirectOutput(const CountedString<255>& name);
// Standard output back onto CON after a RedirectOutput; otherwise nothing.
void RestoreOutput();
