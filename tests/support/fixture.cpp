/*
 * Boots a machine for each test and shuts it down afterwards, with a temporary host directory as
 * its drive. SetUp fixes the order: configuration, the test's own changes, boot, then loading the
 * program. The helpers exchange whole files with the host directory, place counted strings in the
 * program's heap and run code as the program.
 */
#include "tests/support/fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dos/core/memory.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"

using namespace dos;

TempDir::TempDir() : path_(MakeTemporaryDirectory()) {}

TempDir::~TempDir() {
  // The calls below report through this code instead of throwing, since an exception must not
  // leave a destructor.
  std::error_code error;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(path_, error);
}

void MachineTest::SetUp() {
  config = TestConfig(root.Path());
  Configure(config);
  BootMachine(config);
  // A failure here is fatal and returns from SetUp; derived fixtures test HasFatalFailure before
  // they go on.
  ASSERT_TRUE(StartProgram(ProgramPath(), Arguments(), Environment(), Layout()));
}

void MachineTest::TearDown() { ShutdownMachine(); }

std::filesystem::path MachineTest::HostPath(std::string_view relative) const {
  return root.Path() / relative;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

void MachineTest::WriteHostFile(std::string_view relative, std::string_view bytes) const {
  WriteWholeFile(HostPath(relative), bytes);
}

std::string MachineTest::ReadHostFile(std::string_view relative) const {
  return ReadWholeFile(HostPath(relative));
}

FarPtr CountedInHeap(std::string_view text) {
  const FarPtr at = GetMem(uint16_t(text.size() + 2));
  // The length has one byte, so the text may hold at most 255 characters. "AB" takes four bytes:
  // 2, A, B, 0.
  PokeByte(at, uint8_t(text.size()));
  std::copy(text.begin(), text.end(), MemoryBytesAt(at + 1, uint32_t(text.size())).begin());
  PokeByte(at + uint16_t(text.size() + 1), 0);
  return at;
}

int RunAsProgram(void (*body)()) { return RunProgramEntry(body); }
