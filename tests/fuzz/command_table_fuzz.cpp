// Any content of ZYKLOS.DAT loads into a usable table, and the file that
// stays behind has the current layout unless the load read it as such.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/config.h"
#include "dos/doscalls.h"
#include "dos/machine.h"
#include "dos/program.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"

namespace {

std::filesystem::path driveRoot;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "command_table_fuzz: %s\n", what);
  std::abort();
}

void RemoveDrive() {
  std::error_code error;
  std::filesystem::remove_all(driveRoot, error);
}

void BootOnce() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  std::string pattern = (std::filesystem::temp_directory_path() / "zyk-fuzz-XXXXXX").string();
  Require(mkdtemp(pattern.data()) != nullptr, "no temporary directory");
  driveRoot = pattern;
  std::atexit(RemoveDrive);
  MachineConfig config = DefaultConfig();
  config.drives[2] = DriveConfig{DriveState::Mapped, driveRoot.string(), false, std::nullopt};
  config.startDirectory = "C:\\";
  config.console = ConsoleKind::Headless;
  config.clock = ClockKind::Virtual;
  config.date = CivilDate{1995, 6, 15};
  BootMachine(config);
  Require(LoadProgram("C:\\ZYKLOS.EXE", {}, {}, ProgramLayout{}), "the program does not load");
  StartCalendar();
  ReadToday();
  StartCommandTable();
  DataFileName->Assign("C:\\ZYKLOS.DAT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  const auto file = driveRoot / "ZYKLOS.DAT";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  ResetCommandTable();
  LoadCommandTable(OpenReadWrite);
  const uintmax_t after = std::filesystem::file_size(file);
  Require(size >= sizeof(CommandTableRecord) ? after == size : after == sizeof(CommandTableRecord),
          "the file was not left in the current layout");
  for (size_t k = 1; k <= CommandCount; ++k)
    Require(CommandTable->Entry(k).Command.Text().size() <= CommandLength, "command longer than its field");
  return 0;
}
