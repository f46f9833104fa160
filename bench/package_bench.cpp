// What the package check costs: VerifyPackage on a package near the data
// limit against reading the same file through the same DOS file layer; and
// mkinstall verify against cksum of the same file, as whole processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "installer/checksum.h"
#include "installer/filelayer.h"
#include "installer/installer.h"
#include "installer/package.h"
#include "launcher/environment.h"
#include "launcher/start.h"
#include "tests/support/test_config.h"
#include "tools/mkinstall/hostfiles.h"

using namespace InstallerFiles;

namespace {

constexpr size_t DataBytes = size_t(PackageDataLimit) - 1000;
constexpr auto PackageName = "INSTALL.DAT"_cp437;

// A drive with a sealed package of random bytes, made once.
const std::filesystem::path& PackageDrive() {
  static std::filesystem::path drive;
  if (drive.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zyk-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    drive = pattern;
    std::mt19937 random(1);
    std::string data(DataBytes, '\0');
    for (char& c : data) c = char(random());
    std::ofstream(drive / "INSTALL.DAT", std::ios::binary) << Sealed(std::move(data));
    std::atexit([] { std::filesystem::remove_all(drive); });
  }
  return drive;
}

void BootInstaller() {
  BootMachine(TestConfig(PackageDrive()));
  StartProgram("C:\\INSTALL.EXE", {}, {}, ProgramLayout{});
  InitLauncher();
  StartInstallerRecords();
}

void VerifyNearTheLimit(benchmark::State& state) {
  BootInstaller();
  for (auto _ : state)
    if (!VerifyPackage(PackageName)) state.SkipWithError("the package does not verify");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DataBytes));
  ShutdownMachine();
}
BENCHMARK(VerifyNearTheLimit)->Unit(benchmark::kMillisecond);

// The same opens, reads and frees as the check, without the checksum.
void ReadThroughTheFileLayer(benchmark::State& state) {
  BootInstaller();
  const FarPtr name = InstallerName(PackageName);
  for (auto _ : state) {
    const uint16_t handle = OpenHandle(name);
    const FarPtr buffer = AllocBlock(uint16_t(PackageBlockBytes / 16));
    uint16_t bytesRead = 0;
    do ReadHandle(handle, buffer, uint16_t(PackageBlockBytes), bytesRead);
    while (bytesRead == PackageBlockBytes);
    FreeBlock(buffer);
    CloseHandle(handle);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(DataBytes));
  ShutdownMachine();
}
BENCHMARK(ReadThroughTheFileLayer)->Unit(benchmark::kMillisecond);

void RunProcess(benchmark::State& state, const char* program, const char* command) {
  const std::string file = (PackageDrive() / "INSTALL.DAT").string();
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      if (command)
        execl(program, program, command, file.c_str(), nullptr);
      else
        execlp(program, program, file.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the command failed");
  }
}

void MkinstallVerifyProcess(benchmark::State& state) {
  RunProcess(state, MKINSTALL_PATH, "verify");
}
BENCHMARK(MkinstallVerifyProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void CksumProcess(benchmark::State& state) { RunProcess(state, "cksum", nullptr); }
BENCHMARK(CksumProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
