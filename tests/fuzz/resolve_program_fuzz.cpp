// Any program name and PATH value: ResolveProgram answers one of its kinds
// or error codes; a name it finds is a full path to a file that exists,
// with the extension of its kind; it changes nothing but the parse buffers
// and the name, and no drive that is not ready reaches a prompt.
//
// The input: a flag byte (bit 0: no command processor), the name's length,
// the name, then the PATH value (up to a NUL, as in the environment).
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/critical.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "launcher/environment.h"
#include "launcher/filename.h"
#include "launcher/resolve.h"
#include "launcher/start.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

using Name = CountedString<255>;

Global<Name> name;
Global<Name> pathEntry;  // PATH=value, where the snapshot's PATH entry points
Global<CountedString<64>> directoryBuffer;
Global<FindData> found;
Global<std::array<uint8_t, 256>> dosName;

// C:\WORK (the current directory) and C:\BIN, C:\BIN2 hold programs, batch
// files, files of other extensions and without one, directories named as
// programs, a FIFO and a dangling link; E:\APPS a program on another
// drive; D: is not ready.
void MakeDriveTree(const std::filesystem::path& root) {
  for (const char* dir :
       {"WORK/SUB", "WORK/DIR.EXE", "BIN/X.COM", "BIN2", "LANGERNAME/TIEF", "E/APPS"})
    std::filesystem::create_directories(root / dir);
  for (const char* file :
       {"WORK/PROG.COM", "WORK/PROG.EXE", "WORK/JOB.BAT", "WORK/NOTE.TXT", "WORK/PLAIN",
        "WORK/SUB/INNER.EXE", "BIN/TOOL.EXE", "BIN/RUN.BAT", "BIN/COMMAND.COM", "BIN2/RUN.COM",
        "BIN2/ONLY.BAT", "LANGERNAME/TIEF/Lower.exe", "E/APPS/APP.EXE"})
    std::ofstream(root / file) << "x";
  mkfifo((root / "WORK/FIFO.COM").c_str(), 0644);
  std::filesystem::create_symlink("NOWHERE.EXE", root / "BIN/GONE.EXE");
}

uint16_t PathEntryIndex() {
  for (uint16_t k = 1; k <= Launcher->EnvironmentTable.Count; ++k) {
    const auto entry = EnvironmentEntry(k);
    if (std::string_view(reinterpret_cast<const char*>(entry.data()), entry.size())
            .starts_with("PATH="))
      return k;
  }
  FuzzRequire(false, "the environment has no PATH");
  return 0;
}

void BootOnce() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  const std::filesystem::path& root = FuzzDriveRoot();
  MakeDriveTree(root);
  MachineConfig config = FuzzMachineConfig();
  config.Drives[3] = DriveConfig{DriveState::NotReady, root.string(), false, std::nullopt};
  config.Drives[4] = DriveConfig{DriveState::Mapped, (root / "E").string(), false, std::nullopt};
  config.StartDirectory = "C:\\WORK";
  BootMachine(config);
  const std::string environment[] = {"COMSPEC=C:\\BIN\\COMMAND.COM", "PATH=C:\\BIN"};
  FuzzRequire(StartProgram("C:\\FUZZ.EXE", {}, environment, ProgramLayout{}),
              "the program does not load");
  InitLauncher();
  FindCommandProcessor();
  FuzzRequire(Launcher->CommandProcessorPath == "C:\\BIN\\COMMAND.COM",
              "no command processor to start with");
  PlaceGlobal(name);
  PlaceGlobal(pathEntry);
  PlaceGlobal(directoryBuffer);
  PlaceGlobal(found);
  PlaceGlobal(dosName);
  View<FarPtr>(Launcher->EnvironmentTable.Entries + uint16_t((PathEntryIndex() - 1) * 4)) =
      pathEntry.Address();
}

bool IsKind(ProgramKind kind) { return kind >= KindNoCommandProcessor && kind <= 3; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = char(UpCaseChar(uint8_t(c)));
  return upper;
}

// Asked of DOS by a search, not by the attributes the launcher asks for.
bool NamesAFile(const Name& path) {
  std::copy(path.Text().begin(), path.Text().end(), dosName->begin());
  (*dosName)[path.Length()] = 0;
  const FarPtr dta = DosGetDta();
  DosSetDta(found.Address());
  const bool file = DosFindFirst(dosName.Address(), AttrReadOnly | AttrHidden | AttrSystem).Ok() &&
                    !(found->Attributes & AttrDirectory);
  DosSetDta(dta);
  return file;
}

void CheckFound(ProgramKind kind, const Name& path) {
  const std::string text(path.View());
  FuzzRequire(text.size() <= 80, "a found name longer than 80 characters");
  FuzzRequire(
      text.size() >= 4 && text[0] >= 'A' && text[0] <= 'Z' && text[1] == ':' && text[2] == '\\',
      "a found name that is no full path");
  FuzzRequire(
      text.find_first_of("/*?") == std::string::npos && text.find("\\.\\") == std::string::npos &&
          text.find("\\..\\") == std::string::npos && text.find("\\\\") == std::string::npos,
      "a found name that is not canonical");
  const size_t dot = text.rfind('.'), slash = text.rfind('\\');
  FuzzRequire(dot != std::string::npos && dot > slash, "a found name without an extension");
  const bool batch = Upper(text.substr(dot)) == ".BAT";
  FuzzRequire(batch == (kind == KindBatch), "the extension is not the kind's");
  FuzzRequire(NamesAFile(path), "a found name that names no file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  if (size < 2) return 0;
  const bool noProcessor = data[0] & 1;
  const size_t nameLength = std::min<size_t>(data[1], size - 2);
  const std::span<const uint8_t> typed(data + 2, nameLength);
  // An environment string ends at its NUL.
  const uint8_t* const pathStart = data + 2 + nameLength;
  const std::span<const uint8_t> pathValue(
      pathStart, std::min<size_t>(size_t(std::find(pathStart, data + size, 0) - pathStart), 250));

  pathEntry->Assign("PATH=");
  pathEntry->Append(pathValue);
  name->Assign(typed);
  const Name processor = Launcher->CommandProcessorPath;
  if (noProcessor) Launcher->CommandProcessorPath.Clear();

  static MemoryCopy outside = MemoryOutside({RangeOf(LauncherParse.Address(), sizeof(ParseBuffers)),
                                             RangeOf(name.Address(), sizeof(Name))});
  const DosSettings settings = CurrentDosSettings(directoryBuffer.Address());
  TakeCopy(outside);
  const uint32_t prompts = DefaultCriticalHandlerRuns();
  const bool empty = name->Empty();

  const ProgramKind kind = ResolveProgram(*name);

  FuzzRequire(CopyUnchanged(outside), "memory outside the parse buffers and the name changed");
  FuzzRequire(DefaultCriticalHandlerRuns() == prompts, "a drive that is not ready asked for help");
  FuzzRequire(CurrentDosSettings(directoryBuffer.Address()) == settings,
              "the critical-error vector, the disk transfer area or the current directory "
              "is not restored");
  FuzzRequire(IsKind(kind), "an answer that is no kind and no error");
  FuzzRequire(empty == (kind == KindCommandProcessor || kind == KindNoCommandProcessor),
              "the command processor's answers for a name that is not empty, or the other way");
  if (empty) FuzzRequire((kind == KindNoCommandProcessor) == noProcessor, "the wrong empty answer");
  if (kind == KindProgram || kind == KindBatch) CheckFound(kind, *name);

  Launcher->CommandProcessorPath = processor;
  return 0;
}
