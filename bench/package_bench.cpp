// What the package check costs: VerifyPackage on a package near the data
// limit against reading the same file through the same DOS file layer; and
// mkinstall verify against cat of the same file, as whole processes: one
// read of the file is the floor of any check of its trailer; and beside
// cksum, which a user checks a file with.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "bench/figures.h"
#include "bench/processes.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "installer/checksum.h"
#include "installer/filelayer.h"
#include "installer/flow.h"
#include "installer/installer.h"
#include "installer/package.h"
#include "tests/support/test_config.h"
#include "tools/mkinstall/hostfiles.h"

using namespace dos;

namespace {

constexpr size_t DataBytes = size_t(PackageDataLimit) - 1000;
constexpr auto PackageName = "INSTALL.DAT"_cp437;

// The drive, with a sealed package of random bytes on it, made once.
const std::filesystem::path& PackageDrive() {
  const std::filesystem::path& drive = ProcessTemporaryDirectory();
  if (!std::filesystem::exists(drive / "INSTALL.DAT")) {
    std::mt19937 random(1);
    std::string data(DataBytes, '\0');
    for (char& c : data) c = char(random());
    std::ofstream(drive / "INSTALL.DAT", std::ios::binary) << Sealed(std::move(data));
  }
  return drive;
}

void BootInstaller() {
  BootMachine(TestConfig(PackageDrive()));
  StartProgram("C:\\INSTALL.EXE", {}, {}, ProgramLayout{});
  StartInstaller();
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

// The three whole processes in turn, so that all see the same machine.
void MkinstallVerifyBesideCatAndCksum(benchmark::State& state) {
  const std::string file = (PackageDrive() / "INSTALL.DAT").string();
  Samples verify, cat, cksum;
  for (auto _ : state) {
    bool verified = false, read = false, summed = false;
    verify.Add(RunProcessSeconds({MKINSTALL_PATH, "verify", file}, verified));
    cat.Add(RunProcessSeconds({"cat", file}, read));
    cksum.Add(RunProcessSeconds({"cksum", file}, summed));
    if (!verified || !read || !summed) state.SkipWithError("the command failed");
  }
  state.counters["verify_ms"] = verify.MedianMs();
  state.counters["cat_ms"] = cat.MedianMs();
  state.counters["cksum_ms"] = cksum.MedianMs();
}
BENCHMARK(MkinstallVerifyBesideCatAndCksum)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCH_FIGURES({.Name = "mkinstall verify, package near the limit (whole process)",
               .Value = {"MkinstallVerifyBesideCatAndCksum", "verify_ms", "ms"},
               .AgainstName = "cat of the same file (one read of it)",
               .Against = {"MkinstallVerifyBesideCatAndCksum", "cat_ms", "ms"},
               .Goal = {GoalKind::RatioBelow, 1.5}},
              {.Name = "mkinstall verify, package near the limit (whole process)",
               .Value = {"MkinstallVerifyBesideCatAndCksum", "verify_ms", "ms"},
               .AgainstName = "cksum of the same file (what a user checks a file with)",
               .Against = {"MkinstallVerifyBesideCatAndCksum", "cksum_ms", "ms"}},
              {.Name = "VerifyPackage near the limit (in-process)",
               .Value = {"VerifyNearTheLimit"},
               .AgainstName = "the same reads through the DOS file layer",
               .Against = {"ReadThroughTheFileLayer"},
               .Goal = {GoalKind::RatioBelow, 1.5}});

}  // namespace
