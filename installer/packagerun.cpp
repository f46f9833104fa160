#include "installer/packagerun.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "dos/core/cp437.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/runtime.h"
#include "installer/installer.h"
#include "screen/screen.h"

Global<PackageRunRecord> PackageRun;

namespace {

constexpr auto RunningText = "INSTALLATION LÄUFT ..."_cp437;
constexpr auto NullDevice = "NUL"_cp437;
constexpr auto ConsoleDevice = "CON"_cp437;

constexpr uint16_t CopyBufferBytes = 20000;
constexpr size_t RedirectNameLength = 79;
constexpr uint16_t StandardOutput = 1;

// The directory with a backslash behind it, then the file name.
CountedString<255> PathInDirectory(std::span<const uint8_t> directory,
                                   std::span<const uint8_t> name) {
  CountedString<255> path;
  path.Assign(directory);
  if (path.Empty() || path.At(path.Length()) != '\\') path.Append('\\');
  path.Append(name);
  return path;
}

// Reads and writes until the source ends or a write comes up short.
bool CopyData(uint16_t source, uint16_t destination, FarPtr buffer) {
  for (;;) {
    const DosAnswer read = DosRead(source, buffer, CopyBufferBytes);
    CheckIo(read.Error);
    if (read.Value == 0) return true;
    const DosAnswer written = DosWrite(destination, buffer, read.Value);
    CheckIo(written.Error);
    if (written.Value != read.Value) return false;
  }
}

// The copy by its relative name from the current directory, the target,
// with an empty command tail and a copy of the installer's environment.
// False when it could not be started; otherwise termination holds how it
// ended (kind << 8 | exit code).
bool RunPackageCopy(uint16_t& termination) {
  PackageRunRecord& run = *PackageRun;
  const FarPtr record = PackageRun.Address();
  run.CommandTail[0] = 0;
  run.CommandTail[1] = '\r';
  std::fill(std::begin(run.BlankFcb), std::end(run.BlankFcb), uint8_t(0));
  std::fill_n(run.BlankFcb + 1, 11, uint8_t(' '));
  run.Exec.Environment = 0;
  run.Exec.CommandTail = record + uint16_t(offsetof(PackageRunRecord, CommandTail));
  run.Exec.Fcb1 = run.Exec.Fcb2 = record + uint16_t(offsetof(PackageRunRecord, BlankFcb));
  const DosAnswer ran =
      DosExec(InstallerName(PackageCopyName), record + uint16_t(offsetof(PackageRunRecord, Exec)));
  if (!ran.Ok()) return false;
  termination = DosGetReturnCode().Value;
  return true;
}

}  // namespace

void StartPackageRun() {
  PlaceGlobal(PackageRun);
  PackageRun->OutputRedirected = 0;
}

bool CopyPackage(const CountedString<255>& source, const CountedString<255>& destination) {
  const DosAnswer in = OpenForReading(InstallerName(source.Text()));
  if (!in.Ok()) return false;
  const FarPtr destinationName = InstallerName(destination.Text(), 1);
  const DosAnswer out = DosCreate(destinationName, 0);
  if (!out.Ok()) {
    CheckIo(DosClose(in.Value).Error);
    return false;
  }
  DosMarkTemporary(destinationName);
  const FarPtr buffer = GetMem(CopyBufferBytes);
  const bool complete = !buffer.IsNil() && CopyData(in.Value, out.Value, buffer);
  if (!buffer.IsNil()) FreeMem(buffer, CopyBufferBytes);
  CheckIo(DosClose(in.Value).Error);
  CheckIo(DosClose(out.Value).Error);
  // What a full disk left would only make it fuller.
  if (!complete) DosDelete(destinationName);
  return complete;
}

bool RedirectOutput(const CountedString<255>& name) {
  const std::span<const uint8_t> text = name.Text();
  const DosAnswer created =
      DosCreate(InstallerName(text.first(std::min(text.size(), RedirectNameLength))), 0);
  if (!created.Ok()) return false;
  if (!DosForceDuplicate(created.Value, StandardOutput).Ok()) {
    DosClose(created.Value);
    return false;
  }
  DosClose(created.Value);
  PackageRun->OutputRedirected = 1;
  return true;
}

void RestoreOutput() {
  if (!PackageRun->OutputRedirected) return;
  const DosAnswer console = DosOpen(InstallerName(ConsoleDevice), OpenWrite);
  if (!console.Ok()) return;
  DosForceDuplicate(console.Value, StandardOutput);
  DosClose(console.Value);
  PackageRun->OutputRedirected = 0;
}

void RunPackage() {
  OpenBusyWindow(RunningText, 30);
  if (!CopyPackage(PathInDirectory(Installer->StartDirectory.Text(), PackageName),
                   PathInDirectory(Installer->TargetPath.Text(), PackageCopyName)))
    AbandonInstallation(InstallError::InstallationFailed);
  CountedString<255> nul;
  nul.Assign(NullDevice);
  RedirectOutput(nul);
  SwapVectors();
  uint16_t termination = 0;
  const bool started = RunPackageCopy(termination);
  SwapVectors();
  RestoreOutput();
  DosDelete(InstallerName(PackageCopyName));
  // Only a normal end with exit code 0 counts.
  if (!started || termination != 0) AbandonInstallation(InstallError::InstallationFailed);
}
