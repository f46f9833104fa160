// Any name of up to 255 bytes, parsed in both modes, gets a well-formed
// answer and leaves everything but the parse buffers as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "dos/core/config.h"
#include "dos/machine.h"
#include "dos/runtime/global.h"
#include "dos/runtime/runtime.h"
#include "launcher/filename.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

using Name = CountedString<255>;
using DirectoryBuffer = CountedString<64>;

// This string is both the input and the full-path output of ParseFileName, so every run also
// covers a caller that passes the same string for both.
Global<Name> name;
Global<DirectoryBuffer> currentDirectory;
// C: holds a few files and directories, D: is not ready.
void BootOnce() {
  // The fuzz engine calls the entry function many times in one process, so the machine and its
  // drive tree are set up on the first call only.
  static bool booted = false;
  if (booted) return;
  booted = true;
  const std::filesystem::path& root = FuzzDriveRoot();
  // create_directories also makes missing parents, so WORK comes into being through WORK/SUB. The
  // directories have to exist before the loop below, because an ofstream does not create them.
  for (const char* dir : {"WORK/SUB", "BIN", "TMP", "WORK/SUB.DIR"})
    std::filesystem::create_directories(root / dir);
  for (const char* file : {"WORK/PROG", "WORK/PROG.EXE", "WORK/A.BAT", "BIN/X.BAT"})
    std::ofstream(root / file) << "x";

  MachineConfig config = FuzzMachineConfig();
  config.Drives[3] = DriveConfig{DriveState::NotReady, root.string(), false, std::nullopt};
  config.StartDirectory = "C:\\WORK";
  BootMachine(config);
  FuzzRequire(StartProgram("C:\\FUZZ.EXE", {}, {}, ProgramLayout{}), "the program does not load");
  StartFileNameParser();
  PlaceGlobal(name);
  PlaceGlobal(currentDirectory);
}

template <size_t N>
bool Terminated(const CountedString<N>& text) {
  // The length test comes first and is strict, which leaves room for the NUL: with N = 64 the
  // longest text that passes has 63 characters.
  return text.Length() < N && text.chars[text.Length()] == 0;
}

void CheckAnswer(int16_t answer) {
  const ParseBuffers& b = *LauncherParse;
  const Name& fullPath = *name;
  FuzzRequire(Terminated(b.Drive) && Terminated(b.Directory) && Terminated(b.BaseName) &&
                  Terminated(b.Extension) && Terminated(fullPath),
              "an output without its NUL");
  // Errors are the negative answers from -1 down to ParseCriticalError, the lowest one.
  FuzzRequire(answer >= ParseCriticalError, "an unknown error answer");
  // After an error the four parts need only their NUL, checked above; their text may be anything,
  // while the full path must be empty.
  if (answer < 0) {
    FuzzRequire(fullPath.Empty(), "an error with a full path");
    return;
  }
  const NameFlags flags = NameFlags(answer);
  // The mask covers bits 15, 7 and 6. Bit 15 is the sign and is already ruled out here, because
  // negative answers have returned above.
  FuzzRequire((flags & 0x80C0) == 0, "flag bits that mean nothing");
  FuzzRequire(
      b.Drive.Length() == 2 && b.Drive.At(2) == ':' && b.Drive.At(1) >= 'A' && b.Drive.At(1) <= 'Z',
      "a malformed drive");
  // A root directory is the single character "\", which passes as both the first and the last
  // character.
  FuzzRequire(b.Directory.Length() >= 1 && b.Directory.At(1) == '\\' &&
                  b.Directory.At(b.Directory.Length()) == '\\' &&
                  b.Directory.Length() <= MaxDirectoryPart,
              "a directory that is not absolute");
  FuzzRequire(b.BaseName.Length() <= BaseNameLength && b.Extension.Length() <= 1 + ExtensionLength,
              "a name part too long");
  FuzzRequire(b.Extension.Empty() || b.Extension.At(1) == '.', "an extension without its dot");
  // The ! binds tighter than ==, so this demands agreement both ways: a set flag needs a text and
  // a clear flag needs an empty one. The next check does the same for the extension.
  FuzzRequire(!(flags & NameBaseName) == b.BaseName.Empty(), "base name flag and text disagree");
  FuzzRequire(!(flags & NameExtension) == b.Extension.Empty(), "extension flag and text disagree");
  FuzzRequire(!(flags & NameExists) || !(flags & NameWildcard), "a wildcard name that exists");
  // Parts C:, \WORK\, PROG and .EXE must give C:\WORK\PROG.EXE; no separator is added, since the
  // directory ends in its backslash and the extension brings its dot.
  CountedString<MaxFullPathLength> joined;
  joined.Assign(b.Drive);
  joined.Append(b.Directory.Text());
  joined.Append(b.BaseName.Text());
  joined.Append(b.Extension.Text());
  FuzzRequire(fullPath.View() == joined.View(), "the full path is not the parts joined");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  const std::span<const uint8_t> input(data, std::min<size_t>(size, 255));
  // Built once, and only after BootOnce has placed name, whose address it needs. The parse buffers
  // and name are left out because the parse may write them.
  static MemoryCopy outside = MemoryOutside({RangeOf(LauncherParse.Address(), sizeof(ParseBuffers)),
                                             RangeOf(name.Address(), sizeof(Name))});
  for (uint16_t mode : {0, 1}) {
    ParseBuffers& b = *LauncherParse;
    // The settings are read before the copy is taken and again only after the comparison, because
    // the buffer handed over here lies inside the compared memory.
    const DosSettings settings = CurrentDosSettings(currentDirectory.Address());
    // The input is assigned anew for each mode, since the parse before it has put its answer into
    // the same string.
    name->Assign(input);
    TakeCopy(outside);
    const int16_t answer =
        ParseFileName(*name, mode, b.Drive, b.Directory, b.BaseName, b.Extension, *name);
    FuzzRequire(CopyUnchanged(outside), "memory outside the parse buffers changed");
    CheckAnswer(answer);
    FuzzRequire(CurrentDosSettings(currentDirectory.Address()) == settings,
                "the critical-error vector, the disk transfer area or the current directory "
                "is not restored");
  }
  return 0;
}
