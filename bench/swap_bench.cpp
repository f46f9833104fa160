// What a swap costs: the image of zyklos written out and read back through
// each medium, against the plain copies of the same bytes (EMS, XMS: out
// to host memory and back) and one host write and read of them (file).
// zyklos is booted as a user runs it (drive C: the host root, the
// benchmark's environment), its swap file in the host's temporary
// directory. No tool a user runs swaps a program out.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/figures.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "launcher/childrun.h"
#include "launcher/start.h"
#include "launcher/swap.h"
#include "scheduler/startup.h"
#include "tests/support/test_config.h"

using namespace dos;

namespace {

// What the child run saves of the PSP and puts back afterwards.
constexpr uint32_t ResidentSaveBytes = ResidentAreaEnd - ResidentAreaStart;

// zyklos as a user's boots: its image holds the DOS form of the
// benchmark's environment.
void BootZyklos() {
  BootAsUsersRunIt(std::filesystem::path(PROGRAM_DIR) / "zyklos", 1024, 1024, ZyklosLayout);
  InitLauncher();
}

// The swap files and their bound go into the host's temporary directory,
// among what it holds.
const std::filesystem::path& SwapDirectory() {
  static const std::filesystem::path directory = std::filesystem::temp_directory_path();
  return directory;
}

// The own block's area behind the resident part and every further block
// with its header: the bytes the image holds, as host spans.
std::vector<std::span<uint8_t>> ImageAreas() {
  std::vector<std::span<uint8_t>> areas;
  const uint16_t psp = DosGetPsp();
  for (uint16_t header = MemoryChainStart(); header != 0; header = NextMcb(header)) {
    const MemoryControlBlock& block = McbAt(header);
    if (header == psp - 1)
      areas.push_back(
          MemoryBytesAt(FarPtr{psp, ResidentAreaEnd}, (block.Size - ResidentParagraphs) * 16u));
    else if (block.Owner == psp)
      areas.push_back(MemoryBytesAt(FarPtr{header, 0}, (block.Size + 1u) * 16));
  }
  return areas;
}

size_t ImageBytes() {
  size_t bytes = 0;
  for (const auto& area : ImageAreas()) bytes += area.size();
  return bytes + 16 * (ImageAreas().size() - 1);  // the descriptors
}

// Out and back as the child run does it, less the child: the further
// blocks are freed before the reader, which must re-create them.
void SwapRoundTrip(benchmark::State& state, SwapOptions mode) {
  BootZyklos();
  const uint16_t psp = DosGetPsp();
  std::vector<uint8_t> resident(ResidentSaveBytes);
  std::string swapDirectory;
  if (!HostToDosPath(SwapDirectory().string(), swapDirectory)) std::abort();
  swapDirectory += '\\';
  for (auto _ : state) {
    SwapFileName name;
    name.Assign(swapDirectory);
    name.chars[name.Length()] = 0;
    const int16_t medium = PrepareSwap(mode, name);
    if (medium <= 0 || WriteSwapImage() != 0) {
      state.SkipWithError("no swap");
      break;
    }
    const auto area = MemoryBytesAt(FarPtr{psp, ResidentAreaStart}, ResidentSaveBytes);
    std::copy(area.begin(), area.end(), resident.begin());
    View<SwapStateRecord>(FarPtr{psp, ResidentStateOffset}) = *SwapState;
    View<BlockDescriptor>(FarPtr{psp, ResidentDescriptorOffset}) = OwnBlockDescriptor();
    for (uint16_t header = SwapState->FirstBlock; header != 0; header = NextMcb(header))
      if (header != psp - 1 && McbAt(header).Owner == psp) DosFree(uint16_t(header + 1));
    Psp().Environment = 0;
    SwapReaderFor(int8_t(medium))(psp);
    std::copy(resident.begin(), resident.end(), area.begin());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * ImageBytes()));
  state.counters["image_bytes"] = double(ImageBytes());
  ShutdownMachine();
}

void SwapEmsRoundTrip(benchmark::State& state) { SwapRoundTrip(state, SwapEms); }
void SwapXmsRoundTrip(benchmark::State& state) { SwapRoundTrip(state, SwapXms); }
void SwapFileRoundTrip(benchmark::State& state) {
  SwapRoundTrip(state, SwapFile | SwapCreateUnique);
}
BENCHMARK(SwapEmsRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(SwapXmsRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(SwapFileRoundTrip)->Unit(benchmark::kMicrosecond);

// The bound of EMS and XMS: the same bytes copied out and back.
void PlainCopyRoundTrip(benchmark::State& state) {
  BootZyklos();
  const std::vector<std::span<uint8_t>> areas = ImageAreas();
  std::vector<uint8_t> host(ImageBytes());
  for (auto _ : state) {
    size_t at = 0;
    for (const auto& area : areas) {
      std::memcpy(host.data() + at, area.data(), area.size());
      at += area.size() + 16;
    }
    benchmark::ClobberMemory();
    at = 0;
    for (const auto& area : areas) {
      std::memcpy(area.data(), host.data() + at, area.size());
      at += area.size() + 16;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations() * ImageBytes()));
  ShutdownMachine();
}
BENCHMARK(PlainCopyRoundTrip)->Unit(benchmark::kMicrosecond);

// The bound of the file: a private file, one write and one read of the
// same bytes, gone again.
void HostFileRoundTrip(benchmark::State& state) {
  BootZyklos();
  const size_t bytes = ImageBytes();
  std::vector<uint8_t> data(bytes, 0x5A);
  const std::string path =
      (SwapDirectory() / ("zyklos-bound-" + std::to_string(getpid()))).string();
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data.data(), bytes) != ssize_t(bytes) || lseek(fd, 0, SEEK_SET) != 0 ||
        read(fd, data.data(), bytes) != ssize_t(bytes)) {
      state.SkipWithError("host file");
      break;
    }
    close(fd);
    unlink(path.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * bytes));
  ShutdownMachine();
}
BENCHMARK(HostFileRoundTrip)->Unit(benchmark::kMicrosecond);

BENCH_FIGURES({.Name = "Swap of zyklos out and back, EMS",
               .Value = {"SwapEmsRoundTrip"},
               .AgainstName = "a plain copy of the bytes",
               .Against = {"PlainCopyRoundTrip"},
               .Goal = {GoalKind::RatioBelow, 2}},
              {.Name = "Swap of zyklos out and back, XMS",
               .Value = {"SwapXmsRoundTrip"},
               .AgainstName = "a plain copy of the bytes",
               .Against = {"PlainCopyRoundTrip"},
               .Goal = {GoalKind::RatioBelow, 2}},
              {.Name = "Swap of zyklos out and back, file",
               .Value = {"SwapFileRoundTrip"},
               .AgainstName = "one host write and read of the bytes",
               .Against = {"HostFileRoundTrip"},
               .Goal = {GoalKind::RatioBelow, 2}},
              {.Name = "Swap image of zyklos",
               .Value = {"SwapEmsRoundTrip", "image_bytes", "bytes"}});

}  // namespace
