// Any content of ZYKLOS.DAT loads into a usable table, and the file that
// stays behind has the current layout unless the load read it as such.
#include <filesystem>
#include <fstream>

#include "dos/kernel/calls.h"
#include "dos/kernel/loader.h"
#include "dos/machine.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"
#include "scheduler/tablefile.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

void BootOnce() {
  if (!FuzzBootOnce("C:\\ZYKLOS.EXE")) return;
  StartCalendar();
  ReadToday();
  StartCommandTable();
  StartTableFile();
  DataFileName->Assign("C:\\ZYKLOS.DAT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  const auto file = FuzzDriveRoot() / "ZYKLOS.DAT";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  ResetCommandTable();
  LoadCommandTable(OpenReadWrite);
  const uintmax_t after = std::filesystem::file_size(file);
  FuzzRequire(
      size >= sizeof(CommandTableRecord) ? after == size : after == sizeof(CommandTableRecord),
      "the file was not left in the current layout");
  for (size_t k = 1; k <= CommandCount; ++k)
    FuzzRequire(CommandTable->Entry(k).Command.Text().size() <= CommandLength,
                "command longer than its field");
  return 0;
}
