/*
 * Checks VerifyPackage, which compares a package's data with the four-byte sum at its end, and the
 * file layer beneath it. The helpers build packages from repeatable random data and work out the
 * sum with a block loop of their own, so a test can spoil the data, the trailer or the length one
 * at a time. The files are written through the host and looked up by the installer in the current
 * directory and along PATH. Further tests take DOS memory away or let another program hold the
 * file, to see when the check has to fail.
 */
#include "installer/package.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dos/kernel/calls.h"
#include "dos/kernel/fs/sharing.h"
#include "dos/runtime/runtime.h"
#include "installer/checksum.h"
#include "installer/filelayer.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/otherprogram.h"

using namespace dos;

namespace {

constexpr auto PackageName = "INSTALL.DAT"_cp437;

// A fixed seed gives the same bytes on every run, so a failing case can be repeated.
std::string RandomData(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = char(random());
  return bytes;
}

std::string Trailer(uint32_t value) {
  const DWord trailer = value;
  return std::string(reinterpret_cast<const char*>(trailer.bytes), 4);
}

// The trailer's sum without the length limit: blocks of 32,768 bytes and
// the final block, as 64 bits.
uint64_t WideSum(const std::string& data) {
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  uint64_t sum = 0;
  size_t at = 0;
  // Takes full blocks only. 70,000 bytes give two blocks and a rest of 4,464; exactly 32,768 bytes
  // give one block and an empty rest, whose checksum is still added after the loop.
  for (; at + PackageBlockBytes <= bytes.size(); at += PackageBlockBytes)
    sum += BlockChecksum(bytes.subspan(at, PackageBlockBytes));
  return sum + BlockChecksum(bytes.subspan(at));
}

// The cast keeps the low 32 bits of the sum, so a sum beyond them wraps as the trailer must.
std::string Sealed(const std::string& data) { return data + Trailer(uint32_t(WideSum(data))); }

class PackageTest : public InstallerTest {
 protected:
  // One entry ends in a backslash and one does not, so the search has to join the file name to
  // both forms.
  std::vector<std::string> Environment() const override { return {"PATH=C:\\ONE;C:\\PKG\\"}; }
};

TEST_F(PackageTest, EmptyDataPartPassesWithTheSeedInBothHalves) {
  WriteHostFile("INSTALL.DAT", Trailer(uint32_t(ChecksumSeed) << 16 | ChecksumSeed));
  EXPECT_TRUE(VerifyPackage(PackageName));
  // With the low half zero the trailer is wrong in that half only, so a check of the high half
  // alone would pass it.
  WriteHostFile("INSTALL.DAT", Trailer(uint32_t(ChecksumSeed) << 16));
  EXPECT_FALSE(VerifyPackage(PackageName));
}

TEST_F(PackageTest, ExactBlockIsOneFullBlockAndAnEmptyFinalBlock) {
  const std::string data = RandomData(PackageBlockBytes, 1);
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // This sum leaves out the empty final block. It must fail, since even no bytes at all add the
  // seed in both halves.
  WriteHostFile("INSTALL.DAT", data + Trailer(BlockChecksum(bytes)));
  EXPECT_FALSE(VerifyPackage(PackageName));
  WriteHostFile("INSTALL.DAT", data + Trailer(BlockChecksum(bytes) + BlockChecksum({})));
  EXPECT_TRUE(VerifyPackage(PackageName));
}

TEST_F(PackageTest, FilesShorterThanATrailerFail) {
  for (size_t n = 0; n < 4; ++n) {
    WriteHostFile("INSTALL.DAT", std::string(n, '\0'));
    EXPECT_FALSE(VerifyPackage(PackageName)) << n << " bytes";
  }
}

TEST_F(PackageTest, LargestDataPartPassesAndWrapsOneMoreByteFails) {
  const std::string data = RandomData(size_t(PackageDataLimit) + 1, 5);
  const std::string largest = data.substr(0, size_t(PackageDataLimit));
  // Without a sum above 32 bits the test would pass without ever trying the wrap.
  ASSERT_GT(WideSum(largest), 0xFFFFFFFFull) << "the case must wrap";
  WriteHostFile("INSTALL.DAT", Sealed(largest));
  EXPECT_TRUE(VerifyPackage(PackageName));
  // The trailer is right for these bytes, so only the length, one byte over the limit, can make
  // the check fail.
  WriteHostFile("INSTALL.DAT", Sealed(data));
  EXPECT_FALSE(VerifyPackage(PackageName));
}

TEST_F(PackageTest, AnyChangedByteFails) {
  std::string package = Sealed(RandomData(100000, 9));
  // The package has 100,004 bytes: these are the first byte, one in the second block, the last
  // data byte at 99,999 and the last trailer byte at 100,003.
  for (size_t at : {size_t(0), size_t(40000), package.size() - 5, package.size() - 1}) {
    std::string changed = package;
    changed[at] = char(changed[at] ^ 0x20);
    WriteHostFile("INSTALL.DAT", changed);
    EXPECT_FALSE(VerifyPackage(PackageName)) << "byte " << at;
  }
}

TEST_F(PackageTest, FoundAlongPathPastADirectoryOfTheName) {
  EXPECT_FALSE(VerifyPackage(PackageName));
  // Directories called INSTALL.DAT in the current directory and in the first PATH entry must be
  // passed over, not taken for the package.
  std::filesystem::create_directories(HostPath("INSTALL.DAT"));
  std::filesystem::create_directories(HostPath("ONE/INSTALL.DAT"));
  WriteHostFile("PKG/INSTALL.DAT", Sealed(RandomData(5000, 2)));
  EXPECT_TRUE(VerifyPackage(PackageName));
  WriteHostFile("PKG/INSTALL.DAT", "changed" + Sealed(RandomData(5000, 2)));
  EXPECT_FALSE(VerifyPackage(PackageName));
}

TEST_F(PackageTest, TheBufferIsDosMemoryOutsideTheHeap) {
  WriteHostFile("INSTALL.DAT", Sealed(RandomData(70000, 4)));
  const uint32_t heapFree = MaxAvail();
  // No block of 0xFFFF paragraphs can be had, so the call fails and its value is the size of the
  // largest free block. The same call after the check shows whether that size is back.
  const DosAnswer before = DosAllocate(0xFFFF);
  ASSERT_TRUE(VerifyPackage(PackageName));
  EXPECT_EQ(MaxAvail(), heapFree);
  EXPECT_EQ(DosAllocate(0xFFFF).Value, before.Value) << "the block was given back";

  // With DOS memory taken, the heap's room does not help.
  const DosAnswer rest = DosAllocate(before.Value);
  ASSERT_TRUE(rest.Ok());
  // The heap could hold a block buffer here, so the failure that follows shows that the buffer is
  // not taken from it.
  ASSERT_GE(MaxAvail(), PackageBlockBytes + 16);
  EXPECT_FALSE(VerifyPackage(PackageName));
  DosFree(rest.Value);
  EXPECT_TRUE(VerifyPackage(PackageName));
}

// Another program holds the package open under the DOS sharing rules; the
// check opens it for reading with deny-none (and waits little here for a
// holder that does not let it).
struct HeldCase {
  const char* name;
  uint8_t holderMode;
  bool verifies;
};

void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.name; }

class HeldPackageTest : public PackageTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldPackageTest, VerifiesWhileTheHoldersSharingModeAllowsReading) {
  WriteHostFile("INSTALL.DAT", Sealed(RandomData(40000, 6)));
  SetSharingRetry(2, 1);
  const OtherProgramHolding other("C:\\INSTALL.DAT", GetParam().holderMode);
  // If the holder had failed to open the file, the cases that expect success would prove nothing.
  ASSERT_TRUE(other.Holds());
  EXPECT_EQ(VerifyPackage(PackageName), GetParam().verifies);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HeldPackageTest,
    ::testing::Values(
        HeldCase{
            .name = "DenyWrite", .holderMode = OpenReadWrite | ShareDenyWrite, .verifies = true},
        HeldCase{.name = "DenyNone", .holderMode = OpenReadWrite | ShareDenyNone, .verifies = true},
        HeldCase{
            .name = "ReadingDenyWrite", .holderMode = OpenRead | ShareDenyWrite, .verifies = true},
        HeldCase{
            .name = "DenyRead", .holderMode = OpenReadWrite | ShareDenyRead, .verifies = false},
        HeldCase{.name = "DenyAll", .holderMode = OpenRead | ShareDenyAll, .verifies = false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackageTest, VerifyLeavesTheOpenModeReadAndWrite) {
  WriteHostFile("INSTALL.DAT", Sealed("data"));
  EXPECT_EQ(FileLayer->OpenMode, 0x42);
  ASSERT_TRUE(VerifyPackage(PackageName));
  EXPECT_EQ(FileLayer->OpenMode, 0x42);
  SetOpenMode(0);
  // 0x42 is deny-none, 0x40, with read and write access, 2. Setting access 0 changes the low part
  // and keeps the sharing bits.
  EXPECT_EQ(FileLayer->OpenMode, 0x40);
}

TEST_F(PackageTest, FileLayerRecordsErrorsAndKeepsThePosition) {
  WriteHostFile("FILE.BIN", "0123456789");
  EXPECT_EQ(OpenHandle(ScratchAsciiz("MISSING.BIN")), 0);
  EXPECT_EQ(FileLayer->HandleError, Code(DosError::FileNotFound));
  const uint16_t handle = OpenHandle(ScratchAsciiz("FILE.BIN"));
  ASSERT_NE(handle, 0);
  EXPECT_EQ(FileLayer->HandleError, 0);
  const FarPtr buffer = AllocBlock(1);
  ASSERT_FALSE(buffer.IsNil());
  // 99 is a value no read here can give, so a count that was not written shows.
  uint16_t bytesRead = 99;
  ReadHandle(handle, buffer, 3, bytesRead);
  EXPECT_EQ(bytesRead, 3);
  EXPECT_EQ(HandleFileSize(handle), 10);
  ReadHandle(handle, buffer, 1, bytesRead);
  // Three bytes were read before the size was asked for, so the next byte must be the one at
  // offset 3.
  EXPECT_EQ(PeekByte(buffer), '3') << "the size left the position where it was";
  CloseHandle(handle);
  bytesRead = 99;
  // Uses the closed handle on purpose, to get an error from the read.
  ReadHandle(handle, buffer, 1, bytesRead);
  EXPECT_EQ(FileLayer->HandleError, Code(DosError::InvalidHandle));
  EXPECT_EQ(bytesRead, 99) << "a failed read leaves the count alone";
  FreeBlock(buffer);
}

}  // namespace
