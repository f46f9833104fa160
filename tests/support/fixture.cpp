#include "tests/support/fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dos/machine.h"
#include "dos/runtime/runtime.h"

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zyk-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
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
  ASSERT_TRUE(StartProgram(ProgramPath(), Arguments(), Environment(), Layout()));
}

void MachineTest::TearDown() { ShutdownMachine(); }

std::filesystem::path MachineTest::HostPath(std::string_view relative) const {
  return root.Path() / relative;
}

void MachineTest::WriteHostFile(std::string_view relative, std::string_view bytes) const {
  const auto path = HostPath(relative);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string MachineTest::ReadHostFile(std::string_view relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RunAsProgram(void (*body)()) { return RunProgramEntry(body); }
