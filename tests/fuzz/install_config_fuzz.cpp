// Any content of INSTALL.CFG is either read, with every text within its
// field and the default target offered at the prompt, or answered with
// message 7 and the end of the program; nothing else happens.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/bios/keyboard.h"
#include "dos/core/interrupts.h"
#include "dos/machine.h"
#include "dos/runtime/crt.h"
#include "dos/runtime/runtime.h"
#include "installer/flow.h"
#include "installer/installer.h"
#include "screen/library.h"
#include "screen/screen.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

int keyWaits = 0;

// Stands in for the keyboard interrupt and answers every function with Enter, scan code 1Ch and
// character 0Dh, with the zero flag clear to say that a key is ready. Only function 0, the read
// that waits, is counted, so polling does not disturb the count.
void AnswerEnter(Regs& regs) {
  if (regs.ah() == 0x00) ++keyWaits;
  regs.ax = 0x1C0D;
  regs.zero = false;
}

void Read() { ReadInstallerConfig(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  // An odd first byte asks for the rest padded to a whole record, so that
  // short inputs reach the reading of one too.
  std::string file(reinterpret_cast<const char*>(input), inputSize);
  if (!file.empty() && (file[0] & 1)) {
    file.erase(0, 1);
    if (file.size() < sizeof(InstallerConfigRecord))
      file.resize(sizeof(InstallerConfigRecord), '\0');
  }
  // Taken only now, because the erase and resize above can move or change the string's bytes.
  const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
  const size_t size = file.size();
  // Each input gets a fresh machine, since a short file ends the program; ShutdownMachine at the
  // end pairs with this boot.
  BootMachine(FuzzMachineConfig());
  FuzzRequire(StartProgram("C:\\INSTALL.EXE", {}, {}, ProgramLayout{}),
              "the program does not load");
  // The stream is a temporary, so the file is closed at the end of this statement, before the
  // installer opens it.
  std::ofstream(FuzzDriveRoot() / "INSTALL.CFG", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  StartCrt();
  StartScreenLibrary();
  StartInstaller();
  // Must be in place before the run, or the wait behind message 7 would find no key.
  SetVector(KeyboardVector, HostEntry(AnswerEnter));
  keyWaits = 0;
  const int code = RunProgramEntry(Read);
  FuzzRequire(code == 0, "an exit code other than 0");
  const bool whole = size >= sizeof(InstallerConfigRecord);
  // A file longer than the record still counts as whole, and its extra bytes are ignored. A short
  // or empty one must wait for exactly one key.
  FuzzRequire(keyWaits == (whole ? 0 : 1),
              "message 7 shown for a whole record, or not for a short one");
  if (whole) {
    // The expected record is built straight from the input bytes, without the installer's file
    // reading, so a wrong offset or a partial read shows up as a difference.
    InstallerConfigRecord expected;
    std::memcpy(&expected, data, sizeof expected);
    DescrambleConfigTexts(expected);
    const InstallerConfigRecord& read = *InstallerConfig;
    bool same = read.ProgramTitle.View() == expected.ProgramTitle.View() &&
                read.DefaultTarget.View() == expected.DefaultTarget.View() &&
                read.ClosingLine.View() == expected.ClosingLine.View() &&
                uint32_t(read.RequiredSpace) == uint32_t(expected.RequiredSpace);
    for (size_t i = 0; i < InfoLineCount; ++i)
      same = same && read.InfoLines[i].View() == expected.InfoLines[i].View();
    FuzzRequire(same, "the record was not unscrambled field by field");
    FuzzRequire(Installer->TargetDirectory.View() == expected.DefaultTarget.View(),
                "the target is not the default");
    FuzzRequire(InstallerConfig->ProgramTitle.length <= 60 &&
                    InstallerConfig->DefaultTarget.length <= 50 &&
                    InstallerConfig->ClosingLine.length <= 70,
                "a text longer than its field");
    for (const auto& line : InstallerConfig->InfoLines)
      FuzzRequire(line.length <= 70, "an info line longer than its field");
  }
  ShutdownMachine();
  return 0;
}
