// Any name of up to 255 bytes, parsed in both modes, gets a well-formed
// answer and leaves everything but the parse buffers as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/core/config.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/critical.h"
#include "dos/machine.h"
#include "dos/runtime/global.h"
#include "dos/runtime/runtime.h"
#include "launcher/filename.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using Name = CountedString<255>;
using DirectoryBuffer = CountedString<64>;

Global<Name> name;
Global<DirectoryBuffer> currentDirectory;
// C: holds a few files and directories, D: is not ready.
void BootOnce() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  const std::filesystem::path& root = FuzzDriveRoot();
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

std::string CurrentDirectoryOfC() {
  FuzzRequire(DosGetCurrentDirectory(3, currentDirectory.Address()).Ok(),
              "C: has no current directory");
  const FarPtr text = currentDirectory.Address();
  return {reinterpret_cast<const char*>(MemoryBytesAt(text, 1).data()), AsciizLength(text, 64)};
}

// The memory a parse may not touch: the vector table and conventional
// memory from the first memory block on, without the parse buffers and the
// name it parses.
struct Range {
  size_t from, to;
};
std::vector<Range> OutsideTheParseBuffers() {
  const auto linear = [](FarPtr p) { return size_t(ToUnsigned(p.ToLinear())); };
  const size_t parse = linear(LauncherParse.Address());
  const size_t text = linear(name.Address());
  FuzzRequire(parse + sizeof(ParseBuffers) <= text, "records out of order");
  return {{0, 0x400},
          {linear(FarPtr{FirstMcbSegment, 0}), parse},
          {parse + sizeof(ParseBuffers), text},
          {text + sizeof(Name), size_t(CurrentConfig().MemoryKb) * 1024}};
}

void Snapshot(const std::vector<Range>& ranges, std::vector<uint8_t>& bytes) {
  bytes.clear();
  for (const Range& r : ranges)
    bytes.insert(bytes.end(), MachineMemory.begin() + r.from, MachineMemory.begin() + r.to);
}

bool Unchanged(const std::vector<Range>& ranges, const std::vector<uint8_t>& bytes) {
  auto at = bytes.begin();
  for (const Range& r : ranges) {
    if (!std::equal(MachineMemory.begin() + r.from, MachineMemory.begin() + r.to, at)) return false;
    at += r.to - r.from;
  }
  return true;
}

template <size_t N>
bool Terminated(const CountedString<N>& text) {
  return text.Length() < N && text.chars[text.Length()] == 0;
}

void CheckAnswer(int16_t answer) {
  const ParseBuffers& b = *LauncherParse;
  const Name& fullPath = *name;
  FuzzRequire(Terminated(b.Drive) && Terminated(b.Directory) && Terminated(b.BaseName) &&
                  Terminated(b.Extension) && Terminated(fullPath),
              "an output without its NUL");
  FuzzRequire(answer >= ParseCriticalError, "an unknown error answer");
  if (answer < 0) {
    FuzzRequire(fullPath.Empty(), "an error with a full path");
    return;
  }
  const NameFlags flags = NameFlags(answer);
  FuzzRequire((flags & 0x80C0) == 0, "flag bits that mean nothing");
  FuzzRequire(
      b.Drive.Length() == 2 && b.Drive.At(2) == ':' && b.Drive.At(1) >= 'A' && b.Drive.At(1) <= 'Z',
      "a malformed drive");
  FuzzRequire(b.Directory.Length() >= 1 && b.Directory.At(1) == '\\' &&
                  b.Directory.At(b.Directory.Length()) == '\\' &&
                  b.Directory.Length() <= MaxDirectoryPart,
              "a directory that is not absolute");
  FuzzRequire(b.BaseName.Length() <= BaseNameLength && b.Extension.Length() <= 1 + ExtensionLength,
              "a name part too long");
  FuzzRequire(b.Extension.Empty() || b.Extension.At(1) == '.', "an extension without its dot");
  FuzzRequire(!(flags & NameBaseName) == b.BaseName.Empty(), "base name flag and text disagree");
  FuzzRequire(!(flags & NameExtension) == b.Extension.Empty(), "extension flag and text disagree");
  FuzzRequire(!(flags & NameExists) || !(flags & NameWildcard), "a wildcard name that exists");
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
  static const std::vector<Range> outside = OutsideTheParseBuffers();
  static std::vector<uint8_t> before;
  for (uint16_t mode : {0, 1}) {
    ParseBuffers& b = *LauncherParse;
    const FarPtr vector = DosGetVector(CriticalVector);
    const FarPtr dta = DosGetDta();
    const uint8_t drive = DosGetCurrentDrive();
    const std::string directory = CurrentDirectoryOfC();
    name->Assign(input);
    Snapshot(outside, before);
    const int16_t answer =
        ParseFileName(*name, mode, b.Drive, b.Directory, b.BaseName, b.Extension, *name);
    FuzzRequire(Unchanged(outside, before), "memory outside the parse buffers changed");
    CheckAnswer(answer);
    FuzzRequire(DosGetVector(CriticalVector) == vector,
                "the critical-error vector is not restored");
    FuzzRequire(DosGetDta() == dta, "the disk transfer area is not restored");
    FuzzRequire(DosGetCurrentDrive() == drive, "the current drive changed");
    FuzzRequire(CurrentDirectoryOfC() == directory, "the current directory changed");
  }
  return 0;
}
