// The child run over time and under failures: a thousand launches in one
// process give back everything they took, and every EMS, XMS and file call
// of a swapped run, failed in turn, ends as its place in the run calls for
// without leaving a swap file or the memory of a medium behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/memory.h"
#include "dos/core/trace.h"
#include "dos/drivers/ems.h"
#include "dos/drivers/xms.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/mcb.h"
#include "dos/machine.h"
#include "dos/runtime/global.h"
#include "dos/runtime/runtime.h"
#include "launcher/childrun.h"
#include "launcher/launch.h"
#include "launcher/start.h"
#include "launcher/swap.h"
#include "tests/support/fixture.h"
#include "tests/support/rounds.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

struct MediumCase {
  const char* name;
  SwapOptions options;  // 0: no swapping
  int8_t medium;
};

// The program with a block of its own besides its environment, so that two
// further blocks are written, re-created and read back; the test child as
// C:\PROBE.EXE; EMS, XMS and C:\TMP for the swap.
class SwappedLaunchTest : public MachineTest, public ::testing::WithParamInterface<MediumCase> {
 protected:
  void Configure(MachineConfig& c) override {
    c.EmsKb = 1024;
    c.XmsKb = 1024;
    fs::create_directories(HostPath("TMP"));
  }
  std::vector<std::string> Environment() const override { return {"TMP=C:\\TMP"}; }
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
    fs::copy_file(CHILDPROBE_PATH, HostPath("PROBE.EXE"), fs::copy_options::overwrite_existing);
    ASSERT_TRUE(DosAllocate(0x0200).Ok());
    program = CountedInHeap("C:\\PROBE.EXE");
  }

 public:
  // One launch as LaunchProgram makes it: the swap directory and the
  // medium, then the run. PrepareSwap's answer when it found no medium.
  int32_t Launch(FarPtr tail, FarPtr output = NilPtr) {
    int16_t mode = 0;
    if (GetParam().options) {
      SwapFileName name;
      if (!FindSwapDirectory(name)) return MediumUnavailable;
      mode = int16_t(GetParam().options | SwapCreateUnique);
      if (const int16_t medium = PrepareSwap(SwapOptions(mode), name); medium != GetParam().medium)
        return medium;
    }
    preparedCalls = TraceRecords().size();
    return RunChild(mode, program, tail, 0, NilPtr, NilPtr, output, NilPtr);
  }

 protected:
  // All their memory can be had at once.
  static bool MediaWhole() {
    return EmsAllocatePages(64).Ok() && XmsAllocate(XmsDriverEntry(), 1024).Ok();
  }
  bool SwapFileLeft() const { return !fs::is_empty(HostPath("TMP")); }

  FarPtr program;
  size_t preparedCalls = 0;  // trace records when the medium was ready
};

std::string MediumName(const ::testing::TestParamInfo<MediumCase>& info) { return info.param.name; }
void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.name; }

constexpr MediumCase Ems{"Ems", SwapEms, MediumEms};
constexpr MediumCase Xms{"Xms", SwapXms, MediumXms};
constexpr MediumCase File{"File", SwapFile, MediumFile};

// The host descriptors of this process, but the one that lists them.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> descriptors;
  DIR* directory = opendir("/proc/self/fd");
  if (!directory) return descriptors;
  while (const dirent* entry = readdir(directory))
    if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != dirfd(directory))
      descriptors.push_back(entry->d_name);
  closedir(directory);
  return descriptors;
}

struct Resources {
  std::string Chain;
  uint32_t HeapFree, HeapLargest;
  std::vector<std::string> Descriptors;
  bool operator==(const Resources&) const = default;
};

Resources Take() { return {DescribeMemoryChain(), MemAvail(), MaxAvail(), OpenDescriptors()}; }

using LongRunTest = SwappedLaunchTest;

// Through LaunchProgram as the pass calls it: the name resolved, the
// redirection cut out of the tail, a copy of the environment, the swap
// when the medium allows it; a hundred launches, a thousand in the soak.
TEST_P(LongRunTest, LaunchesOneAfterAnotherGiveBackEverythingTheyTook) {
  const int runs = int(StressRounds(100, 1000));
  CountedString<255> name;
  name.Assign("C:\\PROBE.EXE");
  std::vector<CountedString<255>> tails(4);
  for (int code = 0; code < 4; ++code)
    tails[code].Assign(" exit=" + std::to_string(code) + " >OUT.TXT");
  const uint16_t needed = GetParam().options ? AlwaysSwap : 0;
  const SwapOptions options = SwapOptions(GetParam().options | SwapCheckRemote);
  const Resources before = Take();
  for (int run = 0; run < runs; ++run) {
    const uint16_t result = LaunchProgram(name, tails[run % 4], options, needed, true);
    if (result != run % 4 || SwapState->SwapMedium != GetParam().medium) {
      ADD_FAILURE() << "run " << run << " gave " << std::hex << result << " medium "
                    << int(SwapState->SwapMedium);
      break;
    }
  }
  const Resources after = Take();
  EXPECT_EQ(after.Chain, before.Chain);
  EXPECT_EQ(after.HeapFree, before.HeapFree);
  EXPECT_EQ(after.HeapLargest, before.HeapLargest);
  EXPECT_EQ(after.Descriptors, before.Descriptors);
  EXPECT_FALSE(SwapFileLeft());
  EXPECT_TRUE(MediaWhole());
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "") << "the probe writes nothing unasked";
}

INSTANTIATE_TEST_SUITE_P(Media, LongRunTest,
                         ::testing::Values(MediumCase{"Unswapped", 0, MediumNone}, Ems, Xms, File),
                         MediumName);

// Where a call stands in the run, which decides how its failure must end.
enum class Phase {
  Prepare,    // the medium is not prepared: MediumUnavailable, nothing held
  Write,      // the image is not written: SwapWriteFailed, the program as before
  Unchecked,  // the unmap after the write: the run goes on
  ReadBack,   // the program was given up: its process ends with 255
  Release,    // the medium freed after the read-back: the run's result stands
};

struct FaultCase {
  PlannedFailure Failure;
  Phase Where;
  Regs In;
};

// The DOS functions of files and handles; memory, EXEC and the rest are
// not the swap path's own.
constexpr std::array FileFunctions = {
    DosFunction::Create,    DosFunction::Open,           DosFunction::Close,
    DosFunction::Read,      DosFunction::Write,          DosFunction::Delete,
    DosFunction::Seek,      DosFunction::Attributes,     DosFunction::Ioctl,
    DosFunction::Duplicate, DosFunction::ForceDuplicate, DosFunction::CreateUnique,
    DosFunction::Commit,    DosFunction::MarkTemporary};

// A call of a function without a subfunction, or of subfunction 0.
template <typename Function>
constexpr ServiceCall CallTo(Service service, Function function) {
  return {service, uint16_t(uint8_t(function) << 8)};
}

DosFunction DosFunctionOf(ServiceCall call) { return DosFunction(call.Function >> 8); }

bool OfTheSwapPath(ServiceCall call) {
  return call.Service != Service::Dos ||
         std::ranges::find(FileFunctions, DosFunctionOf(call)) != FileFunctions.end();
}

bool TransfersData(ServiceCall call) {
  return call.Service == Service::Dos &&
         (DosFunctionOf(call) == DosFunction::Read || DosFunctionOf(call) == DosFunction::Write);
}

Phase PhaseOf(const TraceRecord& record, bool preparing, bool execDone) {
  const ServiceCall call = record.Call;
  if (preparing) return Phase::Prepare;
  if (!execDone)
    return call == CallTo(Service::Ems, EmsFunction::MapPage) && record.In.bx == EmsUnmap
               ? Phase::Unchecked
               : Phase::Write;
  const bool release = call == CallTo(Service::Ems, EmsFunction::DeallocatePages) ||
                       call == CallTo(Service::Xms, XmsFunction::Free) ||
                       call == CallTo(Service::Dos, DosFunction::Close) ||
                       call == CallTo(Service::Dos, DosFunction::Delete);
  return release ? Phase::Release : Phase::ReadBack;
}

std::string Describe(const FaultCase& c) {
  return FormatTraceRecord({c.Failure.Call, c.In, c.In}) + " call " +
         std::to_string(c.Failure.Nth) + " error " + std::to_string(c.Failure.Error);
}

constexpr uint16_t ExitCode = 7;

class SwapFaultTest : public SwappedLaunchTest {
 protected:
  void SetUp() override {
    SwappedLaunchTest::SetUp();
    tail = CountedInHeap(" exit=" + std::to_string(ExitCode));
  }

  // The calls of a run that works, each with its place and phase; a read
  // or write that transfers nothing is a failure of its own.
  std::vector<FaultCase> CasesFromTrace() {
    StartTrace();
    const int32_t result = Launch(tail);
    StopTrace();
    EXPECT_EQ(result, ExitCode);
    std::vector<FaultCase> cases;
    std::vector<std::pair<ServiceCall, uint32_t>> counts;
    bool execDone = false;
    const auto records = TraceRecords();
    for (size_t i = 0; i < records.size(); ++i) {
      const TraceRecord& record = records[i];
      if (record.Call == CallTo(Service::Dos, DosFunction::Exec)) execDone = true;
      if (!OfTheSwapPath(record.Call)) continue;
      auto count = std::ranges::find(counts, record.Call, &std::pair<ServiceCall, uint32_t>::first);
      if (count == counts.end()) count = counts.insert(counts.end(), {record.Call, 0});
      const Phase phase = PhaseOf(record, i < preparedCalls, execDone);
      const uint32_t nth = ++count->second;
      cases.push_back(
          {{record.Call, nth, DefaultFailureError(record.Call.Service)}, phase, record.In});
      if (TransfersData(record.Call)) cases.push_back({{record.Call, nth, 0}, phase, record.In});
    }
    return cases;
  }

  static std::vector<uint8_t> ResidentArea() {
    const auto bytes =
        MemoryBytesAt(FarPtr{DosGetPsp(), ResidentAreaStart}, ResidentAreaEnd - ResidentAreaStart);
    return {bytes.begin(), bytes.end()};
  }

 public:
  static inline SwapFaultTest* current = nullptr;
  static inline int32_t result = 0;
  FarPtr tail;
};

// A driver that refuses to free what it holds keeps it (there is no one
// to tell); a swap file that could not be closed or deleted then is marked
// temporary and goes when the machine stops.
TEST_P(SwapFaultTest, EveryCallOfTheSwapPathFailedInTurn) {
  const std::vector<FaultCase> cases = CasesFromTrace();
  ASSERT_GT(cases.size(), 4u);
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    // A machine of its own for each case, as the image may be lost.
    TearDown();
    SetUp();
    const std::string chain = DescribeMemoryChain();
    const std::vector<uint8_t> area = ResidentArea();
    PlanFailure(c.Failure);
    current = this;
    result = 0;
    const int exitCode = RunAsProgram([] { result = current->Launch(current->tail); });
    SetProgramSwappedOut(false);
    ClearFailures();
    switch (c.Where) {
      case Phase::Prepare: EXPECT_EQ(result, MediumUnavailable); break;
      case Phase::Write: EXPECT_EQ(result, LaunchResult::SwapWriteFailed); break;
      case Phase::Unchecked:
      case Phase::Release: EXPECT_EQ(result, ExitCode); break;
      case Phase::ReadBack: EXPECT_EQ(exitCode, SwapLostExitCode); break;
    }
    if (c.Where != Phase::ReadBack) {
      EXPECT_EQ(exitCode, 0);
      EXPECT_EQ(DescribeMemoryChain(), chain);
      EXPECT_TRUE(ResidentArea() == area) << "PSP:005Ch-057Fh as before";
    }
    if (c.Where != Phase::Release) {
      EXPECT_FALSE(SwapFileLeft());
      EXPECT_TRUE(MediaWhole()) << "EMS pages or the XMS block kept";
    }
    ShutdownMachine();
    EXPECT_FALSE(SwapFileLeft()) << "after the machine stopped";
    BootMachine(config);
  }
}

INSTANTIATE_TEST_SUITE_P(Media, SwapFaultTest, ::testing::Values(Ems, Xms, File), MediumName);

}  // namespace
