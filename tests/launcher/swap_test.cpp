/*
 * Checks that a program's memory can be swapped out to EMS, XMS or a file and brought back
 * unchanged. The order of calls is PrepareSwap, which surveys the blocks and picks a medium, then
 * WriteSwapImage, then a reader that rebuilds the blocks from the state copied into the resident
 * area; ReleaseMedium gives up a medium that is not read back. The fixture imitates the resident
 * part by freeing and overwriting the memory in between. Other tests force failures, choose media,
 * directories and file names, and rebuild single blocks in a hand-made memory chain.
 */
#include "launcher/swap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/memory.h"
#include "dos/core/trace.h"
#include "dos/drivers/ems.h"
#include "dos/drivers/xms.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"
#include "dos/runtime/runtime.h"
#include "launcher/childrun.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

// One memory control block with its position. Comparing lists of these shows a block that moved,
// changed its size or owner, or was split or joined.
struct ChainEntry {
  uint16_t Header;
  uint8_t Signature;
  uint16_t Owner, Size;
  friend bool operator==(const ChainEntry&, const ChainEntry&) = default;
};

std::vector<ChainEntry> Chain() {
  std::vector<ChainEntry> chain;
  for (uint16_t header = MemoryChainStart(); header != 0; header = NextMcb(header)) {
    const MemoryControlBlock& block = McbAt(header);
    chain.push_back({header, block.Signature, block.Owner, block.Size});
  }
  return chain;
}

// The result is a copy, so it keeps its contents when the memory is overwritten later.
std::vector<uint8_t> Bytes(uint32_t linear, uint32_t size) {
  const auto bytes = MemoryBytesAt(Linear(linear), size);
  return {bytes.begin(), bytes.end()};
}

// The factor 13 alone would repeat every 256 bytes; adding i >> 8 makes each 256-byte stretch
// differ from the one before. With seed 0, byte 0 is 0 and byte 256 is 1. Data restored at a
// shifted offset within these blocks therefore shows up as a difference.
void FillPattern(uint16_t segment, uint32_t bytes, uint8_t seed) {
  auto area = MemoryBytesAt(FarPtr{segment, 0}, bytes);
  for (size_t i = 0; i < area.size(); ++i) area[i] = uint8_t(seed + i * 13 + (i >> 8));
}

// Puts a NUL behind the text, at the index equal to its length, because the name is also read as a
// NUL-terminated string.
SwapFileName FileName(std::string_view text) {
  SwapFileName name;
  name.Assign(text);
  name.chars[name.Length()] = 0;
  return name;
}

// The bytes of a descriptor that the writer fills; the rest is undefined.
constexpr size_t DescriptorWritten = offsetof(BlockDescriptor, Unused);

// The image as the writer must have laid it out, from memory as it is.
std::vector<uint8_t> ExpectedImage() {
  const SwapStateRecord& state = *SwapState;
  const BlockDescriptor own = OwnBlockDescriptor();
  std::vector<uint8_t> image =
      Bytes(uint32_t(own.Header) * 16 + own.DataOffset, uint32_t(own.Paragraphs) * 16);
  uint16_t after = state.FurtherBlocks;
  for (uint16_t header = MemoryChainStart(); header != 0; header = NextMcb(header)) {
    const MemoryControlBlock& block = McbAt(header);
    // A block belongs to the program when its owner is the PSP segment, which lies one paragraph
    // behind the own block's header. The own block is already in the image, and a kept block is
    // never part of it.
    if (header == state.OwnBlock || header == state.KeptBlock || block.Owner != own.Header + 1)
      continue;
    BlockDescriptor descriptor{};
    descriptor.Header = header;
    descriptor.Size = block.Size;
    descriptor.DataOffset = 0;
    // The control block's own paragraph is written along with the data, so a block of 0x0123
    // paragraphs takes 0x0124.
    descriptor.Paragraphs = uint16_t(block.Size + 1);
    // Counts down to the blocks still to come: with three further blocks the descriptors hold 2, 1
    // and 0, and the 0 marks the last.
    descriptor.BlocksAfter = --after;
    const auto* raw = reinterpret_cast<const uint8_t*>(&descriptor);
    image.insert(image.end(), raw, raw + DescriptorWritten);
    image.insert(image.end(), sizeof descriptor.Unused, 0);  // compared as zero below
    const std::vector<uint8_t> data = Bytes(uint32_t(header) * 16, (block.Size + 1u) * 16);
    image.insert(image.end(), data.begin(), data.end());
  }
  return image;
}

// Zeroes the undefined bytes of every descriptor in an image.
void ClearUndefinedBytes(std::vector<uint8_t>& image) {
  // The first descriptor lies right behind the own block's data. From there each step skips the
  // descriptor and the number of paragraphs it names, so the walk depends on the sizes stored in
  // the image itself.
  size_t at = size_t(OwnBlockDescriptor().Paragraphs) * 16;
  while (at + sizeof(BlockDescriptor) <= image.size()) {
    BlockDescriptor descriptor;
    std::copy_n(image.begin() + ptrdiff_t(at), sizeof descriptor,
                reinterpret_cast<uint8_t*>(&descriptor));
    std::fill_n(image.begin() + ptrdiff_t(at + DescriptorWritten), sizeof descriptor.Unused, 0);
    at += sizeof descriptor + size_t(descriptor.Paragraphs) * 16;
  }
}

// A program with an environment, a filled heap and two blocks of its own
// besides: the blocks the swap must bring back. EMS, XMS and C:\TMP are
// there unless a test says otherwise.
class SwapTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.EmsKb = 1024;
    c.XmsKb = 1024;
    fs::create_directories(HostPath("TMP"));
  }
  std::vector<std::string> Environment() const override { return {"TMP=C:\\TMP", "PATH=C:\\"}; }

  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
    psp = DosGetPsp();
    // The larger block has 0x0800 paragraphs, or 32768 bytes, so it cannot fit in a single 16 KB
    // EMS page and the image has to cross page borders inside it.
    for (uint16_t size : {0x0123, 0x0800}) {
      const DosAnswer block = DosAllocate(size);
      ASSERT_TRUE(block.Ok());
      FillPattern(block.Value, size * 16u, uint8_t(size));
      blocks.push_back(block.Value);
    }
    // These come from the program's heap inside the own block, unlike the two DOS blocks above, so
    // both kinds of memory carry known contents.
    for (uint16_t size : {100, 2000, 30000}) {
      const FarPtr p = GetMem(size);
      ASSERT_FALSE(p.IsNil());
      FillMemory(p, uint8_t(size), size);
    }
  }

  // The control block lies one paragraph in front of the PSP and gives the size in paragraphs
  // without itself.
  uint32_t OwnBytes() const { return uint32_t(McbAt(uint16_t(psp - 1)).Size) * 16; }

  struct Snapshot {
    std::vector<uint8_t> Own;  // from PSP:0580h to the end
    std::vector<std::vector<uint8_t>> Blocks;
    std::vector<ChainEntry> Chain;
    uint16_t Environment;
  };
  // The own block is taken only from ResidentAreaEnd on, because the area below it is not part of
  // the image and is put back separately. The other blocks are copied from their header on, one
  // paragraph more than their size, with the environment last.
  Snapshot Take() const {
    Snapshot s{Bytes(uint32_t(psp) * 16 + ResidentAreaEnd, OwnBytes() - ResidentAreaEnd),
               {},
               Chain(),
               Psp().Environment};
    for (uint16_t block : blocks)
      s.Blocks.push_back(Bytes(uint32_t(block - 1) * 16, (McbAt(block - 1).Size + 1u) * 16));
    s.Blocks.push_back(Bytes(uint32_t(Psp().Environment - 1) * 16,
                             (McbAt(uint16_t(Psp().Environment - 1)).Size + 1u) * 16));
    return s;
  }
  void ExpectRestored(const Snapshot& before) const {
    const Snapshot after = Take();
    EXPECT_EQ(after.Chain, before.Chain);
    EXPECT_EQ(after.Environment, before.Environment);
    // The byte lists are compared inside EXPECT_TRUE, so a mismatch names the block that differs
    // rather than listing its bytes.
    EXPECT_TRUE(after.Own == before.Own) << "own block differs";
    ASSERT_EQ(after.Blocks.size(), before.Blocks.size());
    for (size_t i = 0; i < after.Blocks.size(); ++i)
      EXPECT_TRUE(after.Blocks[i] == before.Blocks[i]) << "block " << i << " differs";
  }

  // The part of the child run that the resident part plays, up to the
  // reader: the resident area filled, the program's blocks freed, the own
  // block shrunk, free memory overwritten, the own block grown back.
  void GiveUpAndGrowBack() {
    // The resident area is saved first, since the next steps write the state and the descriptor
    // over part of it. RestoreResidentArea puts it back after the reader is done.
    resident = Bytes(uint32_t(psp) * 16 + ResidentAreaStart, ResidentAreaEnd - ResidentAreaStart);
    // The reader gets only the PSP and works from these copies, because the launcher's own records
    // may lie in memory that is overwritten below.
    View<SwapStateRecord>(FarPtr{psp, ResidentStateOffset}) = *SwapState;
    const BlockDescriptor own = OwnBlockDescriptor();
    View<BlockDescriptor>(FarPtr{psp, ResidentDescriptorOffset}) = own;
    for (uint16_t header = SwapState->FirstBlock; header != 0; header = NextMcb(header)) {
      if (header == SwapState->OwnBlock || header == SwapState->KeptBlock ||
          McbAt(header).Owner != psp)
        continue;
      ASSERT_TRUE(DosFree(uint16_t(header + 1)).Ok());
      // The environment's segment in the PSP must not point to a freed block. The reader sets it
      // again when it brings the block back.
      if (header == SwapState->EnvironmentBlock) Psp().Environment = 0;
    }
    ASSERT_TRUE(DosResize(psp, ResidentParagraphs).Ok());
    // Filling the free memory with 0xE5 destroys the old contents, so a byte the reader leaves out
    // cannot pass by still being there from before. This must follow the freeing and shrinking, or
    // the program's memory would not count as free yet.
    for (uint16_t header = MemoryChainStart(); header != 0; header = NextMcb(header))
      if (McbAt(header).Owner == McbFree)
        FillMemory(FarPtr{uint16_t(header + 1), 0}, 0xE5, McbAt(header).Size * 16u);
    // Growing back to the old size succeeds only while the memory right behind the own block is
    // free. The regained part holds the fill byte until the reader has run.
    ASSERT_TRUE(DosResize(psp, own.Size).Ok());
  }
  // Call this only after the reader: it overwrites the state and descriptor copies that the reader
  // depends on.
  void RestoreResidentArea() {
    std::copy(resident.begin(), resident.end(),
              MemoryBytesAt(FarPtr{psp, ResidentAreaStart}, uint32_t(resident.size())).begin());
  }
  void RoundTrip(int8_t medium) {
    GiveUpAndGrowBack();
    SwapReaderFor(medium)(psp);
    RestoreResidentArea();
  }

  // PrepareSwap completes the name in place, so it is kept in a member where a test can look at it
  // afterwards. The answer is the medium chosen, or a code such as MediumUnavailable when there is
  // none.
  int16_t Prepare(SwapOptions mode, std::string_view name = "C:\\TMP\\") {
    swapName = FileName(name);
    return PrepareSwap(mode, swapName);
  }

  std::vector<fs::path> SwapFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(HostPath("TMP"))) files.push_back(entry.path());
    return files;
  }

  uint16_t psp = 0;
  std::vector<uint16_t> blocks;
  std::vector<uint8_t> resident;
  SwapFileName swapName;
};

// The media take turns on the same program, so each pass starts from what the one before restored,
// and damage left by one reader would carry into the next.
TEST_F(SwapTest, RoundTripThroughEachMediumRestoresTheProgram) {
  for (const auto& [mode, medium] :
       {std::pair{SwapEms, MediumEms}, std::pair{SwapXms, MediumXms},
        std::pair{SwapOptions(SwapFile | SwapCreateUnique), MediumFile}}) {
    SCOPED_TRACE(int(medium));
    ASSERT_EQ(Prepare(mode), medium);
    EXPECT_EQ(SwapState->FurtherBlocks, 3);  // the environment and the two blocks
    const Snapshot before = Take();
    ASSERT_EQ(WriteSwapImage(), 0);
    RoundTrip(medium);
    ExpectRestored(before);
    EXPECT_TRUE(SwapFiles().empty());
  }
  Regs regs;
  regs.set_ah(uint8_t(EmsFunction::GetPageCounts));
  Interrupt(EmsVector, regs);
  // The call returns the free pages in BX and the total in DX; they are equal only if the reader
  // gave back the pages of its image.
  EXPECT_EQ(regs.bx, regs.dx) << "every EMS page is free again";
}

TEST_F(SwapTest, EveryMediumHoldsTheSameImage) {
  ASSERT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumFile);
  // The expected image is read from memory as it stands, so it is built anew after each
  // preparation and before the write it is compared with.
  std::vector<uint8_t> expected = ExpectedImage();
  ASSERT_EQ(WriteSwapImage(), 0);
  const std::string path = reinterpret_cast<const char*>(SwapState->FileName);
  // The state holds a DOS path; the part behind the last backslash is the file's name in the host
  // directory TMP.
  const std::string file = ReadHostFile("TMP/" + path.substr(path.rfind('\\') + 1));
  std::vector<uint8_t> image(file.begin(), file.end());
  ClearUndefinedBytes(image);
  EXPECT_EQ(image.size(), expected.size());
  EXPECT_TRUE(image == expected) << "file image differs";
  ReleaseMedium();

  ASSERT_EQ(Prepare(SwapEms), MediumEms);
  expected = ExpectedImage();
  ASSERT_EQ(WriteSwapImage(), 0);
  image.clear();
  // The image's pages are mapped one after another into the first page of the frame and copied
  // from there. The last page usually reaches past the end of the image, so the surplus is cut off
  // after the loop.
  for (uint16_t page = 0; image.size() < expected.size(); ++page) {
    ASSERT_TRUE(EmsMapPage(0, page, SwapState->Handle).Ok());
    const std::vector<uint8_t> bytes = Bytes(uint32_t(EmsFrameSegment) * 16, EmsPageBytes);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  image.resize(expected.size());
  ClearUndefinedBytes(image);
  EXPECT_TRUE(image == expected) << "EMS image differs";
  ReleaseMedium();

  ASSERT_EQ(Prepare(SwapXms), MediumXms);
  expected = ExpectedImage();
  ASSERT_EQ(WriteSwapImage(), 0);
  // Both buffers come from the heap inside the own block, so they are allocated only after the
  // image is written; earlier they would change the very memory being compared.
  const FarPtr move = GetMem(sizeof(XmsMove));
  constexpr uint32_t Piece = 0x4000;
  const FarPtr piece = GetMem(Piece);
  image.clear();
  for (uint32_t offset = 0; offset < expected.size(); offset += Piece) {
    // The last piece is shortened to what is left. XMS moves need an even length, which holds
    // because the image consists of whole paragraphs.
    const uint32_t length = std::min<uint32_t>(Piece, uint32_t(expected.size()) - offset);
    View<XmsMove>(move) = XmsMove{.Length = length,
                                  .SourceHandle = SwapState->Handle,
                                  .SourceOffset = offset,
                                  .DestinationHandle = 0,
                                  .DestinationOffset = XmsConventional(piece)};
    ASSERT_TRUE(XmsMoveBlock(SwapState->XmsEntry, move).Ok());
    const std::vector<uint8_t> bytes = Bytes(ToUnsigned(piece.ToLinear()), length);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  ClearUndefinedBytes(image);
  EXPECT_TRUE(image == expected) << "XMS image differs";
  ReleaseMedium();
}

// The area that stays resident is not in the image, so nothing could bring it back if the writer
// changed it.
TEST_F(SwapTest, WritingLeavesTheResidentAreaAsItWas) {
  ASSERT_EQ(Prepare(SwapXms), MediumXms);
  const std::vector<uint8_t> before = Bytes(uint32_t(psp) * 16, ResidentAreaEnd);
  ASSERT_EQ(WriteSwapImage(), 0);
  EXPECT_TRUE(Bytes(uint32_t(psp) * 16, ResidentAreaEnd) == before);
  ReleaseMedium();
}

TEST_F(SwapTest, KeptEnvironmentIsNeitherCountedWrittenNorFreed) {
  const uint16_t environment = uint16_t(Psp().Environment - 1);
  const uint16_t environmentSize = McbAt(environment).Size;
  ASSERT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumFile);
  const uint32_t withEnvironment = uint32_t(ExpectedImage().size());
  ReleaseMedium();
  ASSERT_EQ(Prepare(SwapFile | SwapCreateUnique | SwapKeepEnvironment), MediumFile);
  EXPECT_EQ(SwapState->KeptBlock, environment);
  EXPECT_EQ(SwapState->FurtherBlocks, 2);
  const uint32_t kept = uint32_t(ExpectedImage().size());
  // Keeping the environment saves its data, its control block and the descriptor in front of it,
  // hence its size plus two paragraphs.
  EXPECT_EQ(withEnvironment - kept, (environmentSize + 2u) * 16);
  const Snapshot before = Take();
  ASSERT_EQ(WriteSwapImage(), 0);
  const std::string path = reinterpret_cast<const char*>(SwapState->FileName);
  EXPECT_EQ(fs::file_size(HostPath("TMP/" + path.substr(path.rfind('\\') + 1))), kept);
  // RoundTrip is split into its steps here, so that the kept block can be checked while the
  // program is given up and before the reader runs.
  GiveUpAndGrowBack();
  EXPECT_EQ(McbAt(environment).Owner, psp) << "the kept block stays while the child runs";
  ReadFileImage(psp);
  RestoreResidentArea();
  ExpectRestored(before);
}

TEST_F(SwapTest, EnvironmentComesBackAtItsSegment) {
  const uint16_t environment = Psp().Environment;
  ASSERT_EQ(Prepare(SwapXms), MediumXms);
  const Snapshot before = Take();
  ASSERT_EQ(WriteSwapImage(), 0);
  GiveUpAndGrowBack();
  // While the program is given up, the PSP names no environment and its old place is free. The
  // reader must then rebuild the block at exactly that segment, since pointers to it may be held
  // in the restored program.
  ASSERT_EQ(Psp().Environment, 0);
  EXPECT_EQ(McbAt(uint16_t(environment - 1)).Owner, McbFree);
  ReadXmsImage(psp);
  EXPECT_EQ(Psp().Environment, environment);
  RestoreResidentArea();
  ExpectRestored(before);
}

// The launcher's code lies in the last paragraphs of the code; a code
// stand-in of just those paragraphs puts it right behind the PSP.
class SmallCodeTest : public SwapTest {
 protected:
  ProgramLayout Layout() const override { return {.CodeParagraphs = LauncherCodeParagraphs}; }
};

TEST_F(SmallCodeTest, LayoutWithTheLauncherInTheResidentAreaIsRefused) {
  EXPECT_FALSE(LayoutAllowsSwap());
  // All the media are allowed and present, so only the layout can be the reason for the refusal,
  // and no file may have been created by then.
  EXPECT_EQ(Prepare(SwapEms | SwapXms | SwapFile | SwapCreateUnique), MediumLayout);
  EXPECT_EQ(SwapState->SwapMedium, MediumLayout);
  EXPECT_TRUE(SwapFiles().empty());
}

TEST_F(SwapTest, AFailedStepOfThePreparationPassesToTheNextMedium) {
  const SwapOptions all = SwapEms | SwapXms | SwapFile | SwapCreateUnique;
  std::vector<PlannedFailure> failures;
  // Each entry names a driver function and which call of it fails. In the first preparation
  // getting EMS pages and an XMS block both fail, which leaves the file. Those two failures are
  // then used up, so the second gets EMS. The third asks for the page frame for the third time,
  // fails there and moves on to XMS.
  ASSERT_TRUE(ParseFailures("ems.43:1,xms.09:1,ems.41:3", failures));
  PlanFailures(failures);
  EXPECT_EQ(Prepare(all), MediumFile) << "no EMS pages, no XMS block";
  ReleaseMedium();
  EXPECT_EQ(Prepare(all), MediumEms);
  ReleaseMedium();
  EXPECT_EQ(Prepare(all), MediumXms) << "no page frame";
  ReleaseMedium();
  EXPECT_TRUE(SwapFiles().empty());
}

// The writer must notice when the blocks no longer match what the preparation counted and
// measured, since the medium was sized for the old ones. It refuses and releases the medium
// itself. One case frees a block, the other shrinks one.
TEST_F(SwapTest, BlocksChangedAfterTheSurvey) {
  ASSERT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumFile);
  ASSERT_TRUE(DosFree(blocks[0]).Ok());
  EXPECT_EQ(WriteSwapImage(), LaunchResult::BlocksChanged);
  EXPECT_TRUE(SwapFiles().empty());
  ASSERT_EQ(Prepare(SwapEms), MediumEms);
  ASSERT_TRUE(DosResize(blocks[1], 0x0100).Ok());
  EXPECT_EQ(WriteSwapImage(), LaunchResult::BlocksChanged);
  // 64 pages of 16 KB are the whole 1024 KB of the machine, so this succeeds only if no page is
  // still held.
  EXPECT_EQ(EmsAllocatePages(64).Error, EmsError::None) << "the pages were given back";
}

TEST_F(SwapTest, WriterFailuresReleaseTheMedium) {
  struct Case {
    const char* plan;
    SwapOptions mode;
  };
  // The first DOS write is the pre-allocation's byte.
  const Case cases[] = {
      {"ems.44:2", SwapEms},
      {"xms.0B:3", SwapXms},
      {"dos.40:3:0", SwapOptions(SwapFile | SwapCreateUnique)},
      {"dos.40:2", SwapOptions(SwapFile | SwapCreateUnique)},
      {"dos.3E:1", SwapOptions(SwapFile | SwapCreateUnique)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plan);
    // Failures planned for one case must not be left over for the next, where they would hit the
    // wrong call.
    ClearFailures();
    std::vector<PlannedFailure> failures;
    ASSERT_TRUE(ParseFailures(c.plan, failures));
    PlanFailures(failures);
    // The preparation has to succeed, so the planned failure falls into the writing. For the file,
    // the second DOS write is the first one after the pre-allocation's byte.
    ASSERT_GT(Prepare(c.mode), 0);
    EXPECT_EQ(WriteSwapImage(), LaunchResult::SwapWriteFailed);
    EXPECT_TRUE(SwapFiles().empty());
  }
  ClearFailures();
  // Both requests ask for all the memory of their driver, so a page or block left behind by any of
  // the failed writes would make them fail.
  EXPECT_TRUE(EmsAllocatePages(64).Ok());
  EXPECT_TRUE(XmsAllocate(XmsDriverEntry(), 1024).Ok());
}

// Reader failures end the process; each runs in a child process of the
// test, which must end with exit code 255 and leave no swap file.
struct LostCase {
  const char* plan;
  SwapOptions mode;
};

// The child process runs its steps through a plain function pointer, which can carry no captured
// variables. The fixture and the present case are therefore reached through the two static
// pointers; lostCase must be set before ExpectLostImage where the steps use it.
class LostImageTest : public SwapTest {
 public:
  void SetUp() override {
    SwapTest::SetUp();
    current = this;
  }
  // What the resident part has: the launcher's own records are gone.
  const SwapStateRecord& ResidentState() const {
    return View<SwapStateRecord>(FarPtr{psp, ResidentStateOffset});
  }
  // The medium is taken from the state in the resident area, as the launcher's own record may have
  // been overwritten by now.
  void ReadBack() { SwapReaderFor(ResidentState().SwapMedium)(psp); }
  // Runs in the child: the program, the read-back that fails, and the end.
  static void ExpectLostImage(void (*readBack)()) {
    // Memory changes stay in the child process, so the parent's program is intact for the next
    // case; files are shared, so the parent can check that none is left. If the read-back wrongly
    // returned, the result of RunAsProgram would become the exit code. _Exit skips the exit
    // handlers and static destructors inherited from the test.
    EXPECT_EXIT(std::_Exit(RunAsProgram(readBack)), testing::ExitedWithCode(SwapLostExitCode), "");
  }
  void SwapOutAndGiveUp(SwapOptions mode) {
    ASSERT_GT(Prepare(mode), 0);
    ASSERT_EQ(WriteSwapImage(), 0);
    GiveUpAndGrowBack();
  }

  static inline LostImageTest* current = nullptr;
  static inline const LostCase* lostCase = nullptr;
};

TEST_F(LostImageTest, EveryReaderFailureEndsTheProgramWithoutASwapFile) {
  const LostCase cases[] = {
      {"ems.44:2", SwapEms},
      {"xms.0B:2", SwapXms},
      {"dos.3D00:1", SwapOptions(SwapFile | SwapCreateUnique)},
      {"dos.3F:3:0", SwapOptions(SwapFile | SwapCreateUnique)},
  };
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.plan);
    lostCase = &c;
    ExpectLostImage([] {
      // The swap-out runs before the failures are planned, so the counts begin with the read-back:
      // "ems.44:2" hits the second such call while reading, not while writing.
      current->SwapOutAndGiveUp(lostCase->mode);
      std::vector<PlannedFailure> failures;
      ParseFailures(lostCase->plan, failures);
      PlanFailures(failures);
      current->ReadBack();
    });
    EXPECT_TRUE(SwapFiles().empty());
  }
}

// The reader must put blocks back at their old segments. One paragraph allocated at the
// environment's place is enough to prevent that, and the program must end instead of going on
// without the block.
TEST_F(LostImageTest, ABlockInUseWhereOneMustComeBackEndsTheProgram) {
  ExpectLostImage([] {
    current->SwapOutAndGiveUp(SwapFile | SwapCreateUnique);
    // The environment's place, the first free block, is taken.
    ASSERT_EQ(DosAllocate(1).Value, current->ResidentState().EnvironmentBlock + 1);
    current->ReadBack();
  });
  EXPECT_TRUE(SwapFiles().empty());
}

// The child must still die of the signal itself, not exit normally, and the file must be gone
// although no reader ran.
TEST_F(SwapTest, ASignalWhileSwappedOutLeavesNoSwapFile) {
  ASSERT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumFile);
  ASSERT_EQ(WriteSwapImage(), 0);
  EXPECT_EXIT(
      {
        GiveUpAndGrowBack();
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(SwapFiles().empty());
}

TEST_F(SwapTest, SwapFileIsOwnerOnly) {
  ASSERT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumFile);
  const std::vector<fs::path> files = SwapFiles();
  ASSERT_EQ(files.size(), 1u);
  // The permissions are checked before anything is written, so the file is closed to others from
  // the time it can hold the program's memory.
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(swapName.View(), "C:\\TMP\\" + files[0].filename().string())
      << "the caller's name is completed";
  ReleaseMedium();
  EXPECT_TRUE(SwapFiles().empty());
}

// An own block of exactly the given image size: 88 paragraphs stay, the
// environment is kept, no block besides.
class ImageSizeTest : public MachineTest, public testing::WithParamInterface<uint16_t> {
 protected:
  void Configure(MachineConfig& c) override {
    c.EmsKb = 1024;
    c.XmsKb = 1024;
  }
  ProgramLayout Layout() const override {
    ProgramLayout layout{
        .CodeParagraphs = 0x0100, .DataParagraphs = 0x0100, .StackParagraphs = 0x0040};
    // The heap fills what the image still needs. The PSP and the other parts take 16 + 256 + 256 +
    // 64 = 592 paragraphs; for an image of 1024 the heap gets 1024 + 88 - 592 = 520, and the own
    // block is 1112 in all.
    const uint16_t beforeHeap = sizeof(ProgramSegmentPrefix) / 16 + layout.CodeParagraphs +
                                layout.DataParagraphs + layout.StackParagraphs;
    layout.HeapParagraphs = uint16_t(GetParam() + ResidentParagraphs - beforeHeap);
    return layout;
  }
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }
};

TEST_P(ImageSizeTest, PagesAndKilobytesForTheImage) {
  const uint16_t paragraphs = GetParam();
  SwapFileName name = FileName("");
  Regs counts;
  counts.set_ah(uint8_t(EmsFunction::GetPageCounts));
  Interrupt(EmsVector, counts);
  ASSERT_EQ(PrepareSwap(SwapEms | SwapKeepEnvironment, name), MediumEms);
  EXPECT_EQ(OwnBlockDescriptor().Paragraphs, paragraphs);
  Regs after;
  after.set_ah(uint8_t(EmsFunction::GetPageCounts));
  Interrupt(EmsVector, after);
  // An EMS page holds 1024 paragraphs and a started page counts in full: 1024 paragraphs take
  // (1024 + 1023) / 1024 = 1 page, 1025 take 2.
  EXPECT_EQ(counts.bx - after.bx, (paragraphs + 1023) / 1024);
  ReleaseMedium();
  ASSERT_EQ(PrepareSwap(SwapXms | SwapKeepEnvironment, name), MediumXms);
  Regs free;
  free.set_ah(uint8_t(XmsFunction::QueryFree));
  CallFar(XmsDriverEntry(), free);
  // XMS is handed out in kilobytes of 64 paragraphs, also rounded up: 1024 paragraphs take 16 KB
  // and 1025 take 17. DX holds the total still free out of the 1024 KB.
  EXPECT_EQ(1024 - free.dx, (paragraphs + 63) / 64);
  ReleaseMedium();
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoPages, ImageSizeTest, testing::Values(1024, 1025));

constexpr SwapOptions All = SwapEms | SwapXms | SwapFile | SwapCreateUnique;

// The defaults describe a machine where all the media would work, so a case names only what it
// takes away. The medium has no default and must be given.
struct MediumCase {
  const char* what;
  uint32_t emsKb = 1024;
  uint8_t emsVersion = 0x40;
  uint32_t xmsKb = 1024;
  SwapOptions mode = All;
  int8_t medium;
};

void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.what; }

class MediumChoiceTest : public SwapTest, public testing::WithParamInterface<MediumCase> {
 protected:
  // The base class sets both memory sizes to 1024 KB, so the case's values must be assigned after
  // it.
  void Configure(MachineConfig& c) override {
    SwapTest::Configure(c);
    c.EmsKb = GetParam().emsKb;
    c.EmsVersion = GetParam().emsVersion;
    c.XmsKb = GetParam().xmsKb;
  }
};

TEST_P(MediumChoiceTest, FirstMediumThatWorks) {
  EXPECT_EQ(Prepare(GetParam().mode), GetParam().medium);
  EXPECT_EQ(SwapState->SwapMedium, GetParam().medium);
  ReleaseMedium();
}

// The media are tried in the order EMS, XMS, file. 64 KB are too small because the two DOS blocks
// and the heap blocks alone hold 4656 + 32768 + 32100 = 69524 bytes.
INSTANTIATE_TEST_SUITE_P(
    Media, MediumChoiceTest,
    testing::Values(
        MediumCase{.what = "EMS 3.2", .emsVersion = 0x32, .medium = MediumEms},
        MediumCase{.what = "EMS 4.0", .medium = MediumEms},
        MediumCase{.what = "EMS 2.0 passed over", .emsVersion = 0x20, .medium = MediumXms},
        MediumCase{.what = "EMS too small", .emsKb = 64, .medium = MediumXms},
        MediumCase{.what = "XMS too small", .emsKb = 0, .xmsKb = 64, .medium = MediumFile},
        MediumCase{.what = "EMS not allowed", .mode = SwapXms | SwapFile, .medium = MediumXms},
        MediumCase{.what = "no driver",
                   .emsKb = 0,
                   .xmsKb = 0,
                   .mode = SwapEms | SwapXms,
                   .medium = MediumUnavailable},
        MediumCase{.what = "nothing allowed", .mode = 0, .medium = MediumUnavailable}),
    [](const auto& info) {
      std::string name = info.param.what;
      // Blanks and dots are not allowed in test names, so "EMS 3.2" becomes "EMS_3_2".
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

// The swap directory: TMP, TEMP, the current directory, the root.
class SwapDirectoryTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override {
    fs::create_directories(HostPath("WORK"));
    fs::create_directories(HostPath("TEMP"));
    fs::create_directories(HostPath("RO"));
    fs::permissions(HostPath("RO"), fs::perms::owner_read | fs::perms::owner_exec);
    c.StartDirectory = "C:\\WORK";
  }
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }
  void TearDown() override {
    // The write permission must be back before the base class cleans up.
    fs::permissions(HostPath("RO"), fs::perms::owner_all);
    MachineTest::TearDown();
  }
  // The directory found ends in a backslash, ready for a file name to be added, and has a NUL
  // behind it.
  std::string Found() {
    SwapFileName name;
    if (!FindSwapDirectory(name)) return "(none)";
    EXPECT_EQ(name.chars[name.Length()], 0);
    return std::string(name.View());
  }
};

class SwapDirectoryTmpMissing : public SwapDirectoryTest {
  std::vector<std::string> Environment() const override { return {"TMP=C:\\NOWHERE"}; }
};
TEST_F(SwapDirectoryTmpMissing, TheCurrentDirectoryServes) { EXPECT_EQ(Found(), "C:\\WORK\\"); }

// The setting has no drive, small letters and a backslash of its own; the result gains the drive,
// is in capitals and still ends in a single backslash.
class SwapDirectoryWithBackslash : public SwapDirectoryTest {
  std::vector<std::string> Environment() const override { return {"TEMP=\\temp\\"}; }
};
TEST_F(SwapDirectoryWithBackslash, TheBackslashIsNotDoubled) { EXPECT_EQ(Found(), "C:\\TEMP\\"); }

// TMP exists but cannot be written, so finding the directory is not enough for it to be chosen,
// and TEMP comes next.
class SwapDirectoryReadOnly : public SwapDirectoryTest {
  std::vector<std::string> Environment() const override { return {"TMP=C:\\RO", "TEMP=c:\\temp"}; }
};
TEST_F(SwapDirectoryReadOnly, AReadOnlyDirectoryIsPassedOver) { EXPECT_EQ(Found(), "C:\\TEMP\\"); }

// DOS 2: no create unique, the name is counted up instead.
class Dos2SwapTest : public SwapTest {
 protected:
  void Configure(MachineConfig& c) override {
    SwapTest::Configure(c);
    c.VersionMajor = 2;
    c.VersionMinor = 11;
  }
  // Choosing a name creates no file: asking twice gives the same answer until a file of that name
  // exists.
  std::string NextName() {
    SwapFileName name = FileName("C:\\TMP\\");
    if (!MakeSwapFileName(name)) return "(none)";
    return std::string(name.View());
  }
};

TEST_F(Dos2SwapTest, TheNameIsCountedUpPastExistingFiles) {
  EXPECT_EQ(NextName(), "C:\\TMP\\$$AAAAAA.AAA");
  WriteHostFile("TMP/$$AAAAAA.AAA", "x");
  WriteHostFile("TMP/$$AAAAAA.AAB", "x");
  EXPECT_EQ(NextName(), "C:\\TMP\\$$AAAAAA.AAC");
  for (char c = 'C'; c <= 'Z'; ++c) WriteHostFile(std::string("TMP/$$AAAAAA.AA") + c, "x");
  // With AAA to AAZ taken, the last letter stays at Z and the one before it is counted up, which
  // gives ABZ and not ABA.
  EXPECT_EQ(NextName(), "C:\\TMP\\$$AAAAAA.ABZ");
  SwapFileName name = FileName("C:\\TMP\\");
  ASSERT_TRUE(MakeSwapFileName(name));
  // The name chosen above is passed directly, since Prepare would replace it with the bare
  // directory.
  ASSERT_EQ(PrepareSwap(SwapFile, name), MediumFile);
  EXPECT_EQ(fs::status(HostPath("TMP/$$AAAAAA.ABZ")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const Snapshot before = Take();
  ASSERT_EQ(WriteSwapImage(), 0);
  RoundTrip(MediumFile);
  ExpectRestored(before);
  EXPECT_FALSE(fs::exists(HostPath("TMP/$$AAAAAA.ABZ")));
  // Create unique is unknown to this DOS: asking for it finds no medium.
  EXPECT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumUnavailable);
}

// The names run A..Z in one letter with only A before it and only Z
// behind it, from the last letter to the first after "$$".
TEST_F(Dos2SwapTest, TheCountStopsAtTheLastName) {
  std::string last;
  for (int zs = 0; zs <= 8; ++zs) {
    // From the second round on the letter starts at B, because A followed by the Zs is the last
    // name of the round before. That makes 26 + 8 * 25 = 226 names.
    for (char c = zs == 0 ? 'A' : 'B'; c <= 'Z'; ++c) {
      // Eight letters surround the counted one, nine in all, split into six for the name and three
      // for the extension. With zs = 1 and c = 'B' the result is $$AAAAAA.ABZ.
      std::string letters = std::string(8 - zs, 'A') + c + std::string(zs, 'Z');
      last = "$$" + letters.substr(0, 6) + "." + letters.substr(6);
      if (last != "$$ZZZZZZ.ZZZ") WriteHostFile("TMP/" + last, "x");
    }
  }
  EXPECT_EQ(NextName(), "C:\\TMP\\$$ZZZZZZ.ZZZ");
  WriteHostFile("TMP/" + last, "x");
  EXPECT_EQ(NextName(), "(none)");
}

// C: has room for less than the image; D: is the same, but remote.
class SmallDiskTest : public SwapTest {
 protected:
  void Configure(MachineConfig& c) override {
    SwapTest::Configure(c);
    // 16384 bytes cannot hold the image, since the larger DOS block alone has 32768.
    c.Drives[2].Quota = 16384;
    fs::create_directories(remote.Path() / "TMP");
    c.Drives[3] = DriveConfig{DriveState::Mapped, remote.Path().string(), true, 16384};
  }
  TempDir remote;
};

TEST_F(SmallDiskTest, NoRoomForTheImageLeavesNoSwapFile) {
  EXPECT_EQ(Prepare(SwapFile | SwapCreateUnique), MediumUnavailable);
  EXPECT_TRUE(SwapFiles().empty());
  EXPECT_EQ(Prepare(SwapFile | SwapCreateUnique, "D:\\TMP\\"), MediumUnavailable);
  EXPECT_TRUE(fs::is_empty(remote.Path() / "TMP"));
  // Asked to, a remote drive is not pre-allocated: the file is taken.
  EXPECT_EQ(Prepare(SwapFile | SwapCreateUnique | SwapCheckRemote, "D:\\TMP\\"), MediumFile);
  EXPECT_FALSE(fs::is_empty(remote.Path() / "TMP"));
  EXPECT_EQ(Prepare(SwapFile | SwapCreateUnique | SwapCheckRemote), MediumUnavailable)
      << "a local drive is pre-allocated all the same";
}

// Blocks laid out in the free memory behind the own block, the last one
// free up to the top; offsets count from the first of them.
struct LaidBlock {
  uint16_t Offset;
  uint8_t Signature;
  uint16_t Owner, Size;
  friend bool operator==(const LaidBlock&, const LaidBlock&) = default;
  friend std::ostream& operator<<(std::ostream& out, const LaidBlock& b) {
    return out << "{+" << b.Offset << " " << b.Signature << " owner " << b.Owner << " size "
               << b.Size << "}";
  }
};

// Place and walkFrom are offsets in paragraphs from the first laid block: where the block must be
// rebuilt, and where the search for it begins. The signature is checked only when the rebuilding
// succeeds.
struct RecreateCase {
  const char* what;
  std::vector<std::pair<uint16_t, uint16_t>> layout;  // size, owner; then the free rest
  uint16_t walkFrom = 0, place = 0, size;
  bool recreated;
  uint8_t placeSignature = 0;
  std::vector<LaidBlock> after;  // the first blocks, without the free rest
};

class RecreateTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
    for (uint16_t header = MemoryChainStart(); header != 0; header = NextMcb(header))
      if (McbAt(header).Signature == McbLast) start = header;
    // The paragraph just behind the last block. Lay uses it to size the free rest, so the chain
    // always ends where it did before.
    top = uint16_t(start + McbAt(start).Size + 1);
  }
  // Writes the control blocks directly instead of allocating. Each header lies size + 1 paragraphs
  // behind the one before, and as every layout begins at the same start, a case does not depend on
  // what the last one left.
  void Lay(const std::vector<std::pair<uint16_t, uint16_t>>& layout) const {
    uint16_t header = start;
    for (const auto& [size, owner] : layout) {
      McbAt(header) = MemoryControlBlock{McbMiddle, owner, size, {}, {}};
      header = uint16_t(header + size + 1);
    }
    McbAt(header) = MemoryControlBlock{McbLast, McbFree, uint16_t(top - header - 1), {}, {}};
  }
  std::vector<LaidBlock> Laid() const {
    std::vector<LaidBlock> blocks;
    for (uint16_t header = start; header != 0; header = NextMcb(header)) {
      const MemoryControlBlock& b = McbAt(header);
      blocks.push_back({uint16_t(header - start), b.Signature, b.Owner, b.Size});
    }
    return blocks;
  }
  uint16_t start = 0, top = 0;
};

TEST_F(RecreateTest, PlacesAreMadeFreeOrRefused) {
  constexpr uint16_t Other = 0x1234;
  // In the first case the free block runs up to offset 0x101. The place at 0x10 leaves 0x0F
  // paragraphs in front; it ends at 0x31, where the rest gets 0x101 - 0x31 - 1 = 0xCF. Joining two
  // blocks of 0x10 gives 0x21, since the second header's paragraph becomes data.
  const RecreateCase cases[] = {
      {.what = "inside a larger free block: cut in front and behind",
       .layout = {{0x100, 0}},
       .place = 0x10,
       .size = 0x20,
       .recreated = true,
       .placeSignature = McbMiddle,
       .after = {{0, 'M', 0, 0x0F}, {0x10, 'M', 0, 0x20}, {0x31, 'M', 0, 0xCF}}},
      {.what = "over two free blocks: joined",
       .layout = {{0x10, 0}, {0x10, 0}, {5, Other}},
       .size = 0x21,
       .recreated = true,
       .placeSignature = McbMiddle,
       .after = {{0, 'M', 0, 0x21}, {0x22, 'M', Other, 5}}},
      {.what = "a larger free block: cut behind",
       .layout = {{0x40, 0}, {5, Other}},
       .size = 0x10,
       .recreated = true,
       .placeSignature = McbMiddle,
       .after = {{0, 'M', 0, 0x10}, {0x11, 'M', 0, 0x2F}, {0x41, 'M', Other, 5}}},
      {.what = "the last free block: the rest behind stays in the chain",
       .size = 0x10,
       .recreated = true,
       .placeSignature = McbMiddle,
       .after = {{0, 'M', 0, 0x10}}},
      {.what = "exactly the free block",
       .layout = {{0x10, 0}},
       .size = 0x10,
       .recreated = true,
       .placeSignature = McbMiddle,
       .after = {{0, 'M', 0, 0x10}}},
      {.what = "a block in use",
       .layout = {{0x40, Other}},
       .size = 0x10,
       .recreated = false,
       .after = {{0, 'M', Other, 0x40}}},
      {.what = "inside a block in use",
       .layout = {{0x40, Other}},
       .place = 5,
       .size = 0x10,
       .recreated = false,
       .after = {{0, 'M', Other, 0x40}}},
      {.what = "reaching into a block in use",
       .layout = {{0x10, 0}, {0x10, Other}},
       .size = 0x18,
       .recreated = false,
       .after = {{0, 'M', 0, 0x10}, {0x11, 'M', Other, 0x10}}},
      {.what = "behind where the walk starts",
       .layout = {{0x10, 0}, {0x10, 0}},
       .walkFrom = 0x11,
       .size = 0x10,
       .recreated = false},
  };
  for (const RecreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    Lay(c.layout);
    SwapStateRecord state{};
    state.OwnBlock = uint16_t(DosGetPsp() - 1);
    // The search goes forward only, so a place in front of this block is not found, as the last
    // case shows. A success moves the field to the rebuilt block, which suits blocks restored in
    // chain order.
    state.FirstBlock = uint16_t(start + c.walkFrom);
    BlockDescriptor block{};
    block.Header = uint16_t(start + c.place);
    block.Size = c.size;
    uint8_t signature = 0;
    EXPECT_EQ(RecreateBlock(state, block, signature), c.recreated);
    if (c.recreated) {
      EXPECT_EQ(signature, c.placeSignature);
      EXPECT_EQ(uint16_t(state.FirstBlock), block.Header) << "the walk goes on from here";
    }
    std::vector<LaidBlock> after = Laid();
    // The chain must be whole after a refusal too, as DOS goes on using it.
    EXPECT_TRUE(MemoryChainIntact());
    EXPECT_EQ(after.back().Signature, McbLast);
    // Cuts off the free rest, whose size depends on the machine. Taking the smaller count keeps
    // resize from adding empty entries when the chain is shorter than expected.
    after.resize(std::min(after.size(), c.after.size()));
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
