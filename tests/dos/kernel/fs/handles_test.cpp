/*
 * Covers DOS file handles from the name to the host file: opening, creating, reading, writing,
 * seeking, sharing, disk quotas, the handle table in the PSP, devices and the standard handles.
 * Most tests act through the DOS calls and then look at the host side to see what really happened
 * there. The fixtures that need special drives or host descriptors set them up in Configure, and
 * those that replace standard input or output put it back in TearDown. Handles 0 to 4 are taken
 * from the start, so new ones begin at 5.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

#include "dos/bios/video.h"
#include "dos/console/console.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/sharing.h"
#include "dos/kernel/loader.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/otherprogram.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

fs::perms PermissionsOf(const fs::path& path) { return fs::status(path).permissions(); }

// Takes away the write bits of owner, group and others and leaves the remaining permissions as
// they are.
void MakeReadOnly(const fs::path& path) {
  fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

using FilesTest = DosTest;

TEST_F(FilesTest, CreatedFilesGetTheUpperCaseDosNameAndKeepWhatWasWritten) {
  MakeHostDirectory("sub");
  // Each row gives the name as a DOS program passes it and the host path expected for it. The
  // existing directory sub keeps its small letters, and only the newly created file gets capitals.
  const struct {
    std::string_view dosName;
    std::string_view hostName;
  } cases[] = {
      {"new.txt", "NEW.TXT"},
      {"C:\\sub\\x.dat", "sub/X.DAT"},
      {"C:/sub/../y", "Y"},
      {"\x81"
       "ber.txt",
       "ÜBER.TXT"},                           // ü in code page 437
      {"longfilename.text", "LONGFILE.TEX"},  // cut to 8.3 as DOS cuts it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosName);
    const uint16_t handle = Opened(DosCreate(Name(c.dosName), 0));
    EXPECT_EQ(Write(handle, "hello").Value, 5);
    // Starting at 1 shows that the call itself stores the 0.
    uint32_t position = 1;
    EXPECT_TRUE(DosSeek(handle, SeekStart, 0, position).Ok());
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(Read(handle, 100), "hello");
    EXPECT_TRUE(DosClose(handle).Ok());
    EXPECT_EQ(ReadHostFile(c.hostName), "hello");
  }
}

TEST_F(FilesTest, AnExistingHostFileIsFoundWhateverTheCaseOfEitherName) {
  WriteHostFile("Mixed.Txt", "abc");
  const uint16_t handle = Opened(DosOpen(Name("mIXED.tXT"), OpenRead));
  EXPECT_EQ(Read(handle, 10), "abc");
  DosClose(handle);
  // Creating over it empties that file instead of adding a second one.
  DosClose(Opened(DosCreate(Name("MIXED.TXT"), 0)));
  EXPECT_EQ(ReadHostFile("Mixed.Txt"), "");
  // One host entry means that no second file differing only in case was added.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.Path()), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, OpenAnswersTheErrorsDosAnswers) {
  WriteHostFile("DIR/FILE", "x");
  // With 128 characters this name is longer than a DOS path can be.
  const std::string longName(128, 'A');
  std::string deep;
  for (int i = 0; i < 8; ++i) deep += "\\DIRECTOR";  // 72 characters of directories
  // The rows with a bad mode name a file that exists, so the error can only come from the mode.
  // 0x03 has an undefined access value and 0x50 an undefined sharing value. A missing last part
  // answers FileNotFound, while a missing or malformed part before it answers PathNotFound.
  const struct {
    std::string name;
    uint8_t mode;
    DosError error;
  } cases[] = {
      {"MISSING.TXT", OpenRead, DosError::FileNotFound},
      {"NODIR\\FILE", OpenRead, DosError::PathNotFound},
      {"DIR\\FILE\\X", OpenRead, DosError::PathNotFound},
      {"DIR\\FILE\\", OpenRead, DosError::PathNotFound},
      {"DIR", OpenRead, DosError::AccessDenied},
      {"DIR\\FILE", 0x03, DosError::InvalidAccess},
      {"DIR\\FILE", 0x50, DosError::InvalidAccess},
      {"Q:\\FILE", OpenRead, DosError::PathNotFound},
      {"\\..\\FILE", OpenRead, DosError::PathNotFound},
      {"DIR\\\\FILE", OpenRead, DosError::PathNotFound},
      {"A.B.C", OpenRead, DosError::PathNotFound},
      {"", OpenRead, DosError::PathNotFound},
      {longName, OpenRead, DosError::PathNotFound},
      {deep + "\\FILE", OpenRead, DosError::PathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosOpen(Name(c.name), c.mode).Error, c.error);
  }
}

// The host lets root write to files without write bits, so under root these refusals must come
// from the DOS calls checking the bits.
TEST_F(FilesTest, ReadOnlyFilesStayUntouchedEvenForRoot) {
  WriteHostFile("RO.DAT", "keep");
  MakeReadOnly(HostPath("RO.DAT"));
  EXPECT_EQ(DosOpen(Name("RO.DAT"), OpenWrite).Error, DosError::AccessDenied);
  EXPECT_EQ(DosOpen(Name("RO.DAT"), OpenReadWrite).Error, DosError::AccessDenied);
  EXPECT_EQ(DosCreate(Name("RO.DAT"), 0).Error, DosError::AccessDenied);
  // That the file exists is reported before its read-only state matters.
  EXPECT_EQ(DosCreateNew(Name("RO.DAT"), 0).Error, DosError::FileExists);
  EXPECT_EQ(DosDelete(Name("RO.DAT")).Error, DosError::AccessDenied);
  const uint16_t handle = Opened(DosOpen(Name("RO.DAT"), OpenRead));
  EXPECT_EQ(Write(handle, "lost").Error, DosError::AccessDenied);
  // Writing nothing cuts a file at the position, here at 0, so an empty write must be refused too
  // or the content would be lost.
  EXPECT_EQ(Write(handle, "").Error, DosError::AccessDenied);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile("RO.DAT"), "keep");
  EXPECT_EQ(DosGetAttributes(Name("RO.DAT")).Value, AttrReadOnly | AttrArchive);

  // Clearing the attribute gives the owner the write bit back.
  EXPECT_TRUE(DosSetAttributes(Name("RO.DAT"), AttrArchive).Ok());
  DosClose(Opened(DosOpen(Name("RO.DAT"), OpenWrite)));
  EXPECT_TRUE((PermissionsOf(HostPath("RO.DAT")) & fs::perms::owner_write) != fs::perms::none);
}

TEST_F(FilesTest, TheReadOnlyAttributeOfCreateHoldsForLaterOpensOnly) {
  const uint16_t handle = Opened(DosCreate(Name("MADE.RO"), AttrReadOnly));
  // The attribute is already set on the file, but the handle that created it may still write.
  EXPECT_EQ(Write(handle, "data").Value, 4);
  DosClose(handle);
  EXPECT_EQ(ReadHostFile("MADE.RO"), "data");
  EXPECT_EQ(DosOpen(Name("MADE.RO"), OpenWrite).Error, DosError::AccessDenied);
  EXPECT_EQ(DosCreate(Name("VOLUME"), AttrVolume).Error, DosError::AccessDenied);
}

TEST_F(FilesTest, ProgramFilesGetExecuteBitsAndOthersDoNot) {
  DosClose(Opened(DosCreate(Name("RUN.EXE"), 0)));
  DosClose(Opened(DosCreate(Name("RUN.COM"), 0)));
  DosClose(Opened(DosCreate(Name("DATA.TXT"), 0)));
  // The execute bit follows from the extension alone, since all three files are created empty in
  // the same way.
  EXPECT_NE(PermissionsOf(HostPath("RUN.EXE")) & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(PermissionsOf(HostPath("RUN.COM")) & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(PermissionsOf(HostPath("DATA.TXT")) & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(FilesTest, CreateNewRefusesAnExistingFile) {
  WriteHostFile("THERE", "x");
  EXPECT_EQ(DosCreateNew(Name("there"), 0).Error, DosError::FileExists);
  EXPECT_EQ(ReadHostFile("THERE"), "x");
  DosClose(Opened(DosCreateNew(Name("FRESH"), 0)));
  EXPECT_TRUE(fs::exists(HostPath("FRESH")));
}

TEST_F(FilesTest, CreateUniqueAppendsEightDigitsAndCreatesOwnerOnlyFiles) {
  MakeHostDirectory("TMP");
  // The call writes the finished path back into this buffer, so the buffer has to have room for
  // the added name.
  const FarPtr pathBuffer = Name("C:\\TMP\\");
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    // This writes into the same scratch slot as pathBuffer, which puts the bare directory back
    // after the previous round appended its file name.
    ScratchAsciiz(i == 2 ? "C:\\TMP" : "C:\\TMP\\");  // the backslash is added when missing
    const uint16_t handle = Opened(DosCreateUnique(pathBuffer, 0));
    DosClose(handle);
    const std::string path(reinterpret_cast<const char*>(MemoryBytesAt(pathBuffer, 1).data()));
    ASSERT_EQ(path.size(), 15u) << path;
    EXPECT_EQ(path.substr(0, 7), "C:\\TMP\\");
    const std::string name = path.substr(7);
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;
    names.insert(name);
    // Compared against all permission bits, so any access for group or others fails the test.
    EXPECT_EQ(PermissionsOf(HostPath("TMP/" + name)) & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // The set drops duplicates, so a size of 3 means that all three names differ.
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(DosCreateUnique(Name("C:\\NOWHERE\\"), 0).Error, DosError::PathNotFound);
}

TEST_F(FilesTest, WritingNothingCutsOrExtendsTheFileAtThePosition) {
  const uint16_t handle = Opened(DosCreate(Name("CUT"), 0));
  Write(handle, "0123456789");
  uint32_t position = 0;
  DosSeek(handle, SeekStart, 4, position);
  EXPECT_EQ(Write(handle, "").Value, 0);
  // The host file is read while the handle is open, so the cut must reach it at once and not only
  // on closing.
  EXPECT_EQ(ReadHostFile("CUT"), "0123");
  DosSeek(handle, SeekStart, 6, position);
  Write(handle, "");
  // Extending from 4 to 6 bytes fills the gap with zeros. The explicit length is needed because
  // the string contains them.
  EXPECT_EQ(ReadHostFile("CUT"), std::string("0123\0\0", 6));
  DosClose(handle);
}

TEST_F(FilesTest, SeekCountsFromEachOriginAndRefusesPositionsBeforeTheStart) {
  WriteHostFile("SEEK", "abcdefghij");
  const uint16_t handle = Opened(DosOpen(Name("SEEK"), OpenRead));
  uint32_t position = 0;
  // Ten bytes less 3 gives 7. Reading two moves to 9, and going back 5 gives 4.
  EXPECT_TRUE(DosSeek(handle, SeekEnd, -3, position).Ok());
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(Read(handle, 2), "hi");
  EXPECT_TRUE(DosSeek(handle, SeekCurrent, -5, position).Ok());
  EXPECT_EQ(position, 4u);
  EXPECT_EQ(Read(handle, 1), "e");
  // The read of one byte left the position at 5, so -6 would land on -1.
  EXPECT_EQ(DosSeek(handle, SeekCurrent, -6, position).Error, DosError::SeekError);
  EXPECT_EQ(DosSeek(handle, 3, 0, position).Error, DosError::InvalidFunction);
  // Going past the end is allowed: 10 + 5 = 15. Reading there gives nothing and is no error.
  EXPECT_TRUE(DosSeek(handle, SeekEnd, 5, position).Ok());
  EXPECT_EQ(position, 15u);
  EXPECT_EQ(Read(handle, 4), "");
  DosClose(handle);
}

TEST_F(FilesTest, AccessModesLimitReadingAndWriting) {
  WriteHostFile("MODE", "abc");
  const uint16_t reader = Opened(DosOpen(Name("MODE"), OpenRead));
  const uint16_t writer = Opened(DosOpen(Name("MODE"), OpenWrite));
  DosError error = DosError::None;
  Read(writer, 1, &error);
  EXPECT_EQ(error, DosError::AccessDenied);
  EXPECT_EQ(Write(reader, "x").Error, DosError::AccessDenied);
  EXPECT_EQ(Write(writer, "XY").Value, 2);
  // The reader has a position of its own, still 0, and sees what was written through the other
  // handle although that one is still open.
  EXPECT_EQ(Read(reader, 3), "XYc");
  DosClose(reader);
  DosClose(writer);
}

TEST_F(FilesTest, BadHandlesAnswerSix) {
  const uint16_t handle = Opened(DosCreate(Name("ONCE"), 0));
  EXPECT_TRUE(DosClose(handle).Ok());
  EXPECT_EQ(DosClose(handle).Error, DosError::InvalidHandle);
  DosError error = DosError::None;
  Read(handle, 1, &error);
  EXPECT_EQ(error, DosError::InvalidHandle);
  // The table has 20 entries by default, 0 to 19, so 20 is the first number outside it, also as a
  // target for DosForceDuplicate.
  EXPECT_EQ(DosClose(20).Error, DosError::InvalidHandle);
  EXPECT_EQ(DosDuplicate(0xFFFF).Error, DosError::InvalidHandle);
  EXPECT_EQ(DosForceDuplicate(1, 20).Error, DosError::InvalidHandle);
}

// The open modes of two opens in order and whether the second may succeed. The flag takes the
// write bits off the host file first, which changes the rule for compatibility mode.
struct SharingCase {
  uint8_t first, second;
  bool allowed;
  bool readOnlyFile = false;
};

// GoogleTest finds this by its name and argument types and uses it to describe the parameter of a
// failing case.
void PrintTo(const SharingCase& c, std::ostream* out) {
  char text[64];
  std::snprintf(text, sizeof text, "%02Xh then %02Xh %s%s", c.first, c.second,
                c.allowed ? "allowed" : "refused", c.readOnlyFile ? ", read-only file" : "");
  *out << text;
}

// The same rules hold when the first open is another program's.
class SharingTest : public DosTest,
                    public ::testing::WithParamInterface<std::tuple<SharingCase, bool>> {};

TEST_P(SharingTest, SecondOpenOfTheSameFile) {
  const auto& [c, otherProgram] = GetParam();
  WriteHostFile("SHARED", "data");
  if (c.readOnlyFile) chmod(HostPath("SHARED").c_str(), 0444);
  SetSharingRetry(2, 1);
  // Its lifetime is the other program's hold on the file: filled in to take it, reset to let it
  // go.
  std::optional<OtherProgramHolding> other;
  uint16_t first = 0;
  if (otherProgram) {
    other.emplace("SHARED", c.first);
    ASSERT_TRUE(other->Holds());
  } else {
    first = Opened(DosOpen(Name("SHARED"), c.first));
  }
  // The name is in small letters here, so a conflict must be found by the file and not by the
  // spelling.
  const DosAnswer second = DosOpen(Name("shared"), c.second);
  EXPECT_EQ(second.Error, c.allowed ? DosError::None : DosError::AccessDenied);
  if (!c.allowed) {
    // The open itself answers only AccessDenied, and the extended error tells a sharing conflict
    // from a plain refusal.
    EXPECT_EQ(DosGetExtendedError(), Code(DosError::SharingViolation));
  }
  // The second handle must go as well, or it could stand in the way of the last open itself.
  if (second.Ok()) DosClose(second.Value);
  // Once the first handle is closed nothing stands in the way.
  if (otherProgram)
    other.reset();
  else
    DosClose(first);
  // Succeeds in each case, the refused ones included, which shows that the earlier refusal came
  // from the first open and left nothing behind.
  DosClose(Opened(DosOpen(Name("SHARED"), c.second)));
}

// Sharing and access use separate bits of the mode byte, so they can be joined with an or.
constexpr uint8_t Mode(uint8_t sharing, uint8_t access) { return uint8_t(sharing | access); }

// Each pair runs twice, with the first open in this program and in another one. Outside
// compatibility mode an open is refused when either side denies an access the other has. A
// deny-write reader followed by a writer is refused, while a deny-none reader followed by a
// deny-write opener that also writes passes, as the first neither writes nor denies anything. The
// last row repeats a read-only case on a writable file, where it is refused.
INSTANTIATE_TEST_SUITE_P(
    Modes, SharingTest,
    ::testing::Combine(
        ::testing::Values(
            SharingCase{Mode(ShareCompat, OpenRead), Mode(ShareCompat, OpenReadWrite), true},
            SharingCase{Mode(ShareCompat, OpenRead), Mode(ShareDenyNone, OpenRead), false},
            SharingCase{Mode(ShareDenyNone, OpenRead), Mode(ShareCompat, OpenRead), false},
            SharingCase{Mode(ShareDenyAll, OpenRead), Mode(ShareDenyNone, OpenRead), false},
            SharingCase{Mode(ShareDenyNone, OpenRead), Mode(ShareDenyAll, OpenRead), false},
            SharingCase{Mode(ShareDenyWrite, OpenRead), Mode(ShareDenyWrite, OpenRead), true},
            SharingCase{Mode(ShareDenyWrite, OpenRead), Mode(ShareDenyNone, OpenWrite), false},
            SharingCase{Mode(ShareDenyNone, OpenRead), Mode(ShareDenyWrite, OpenReadWrite), true},
            SharingCase{Mode(ShareDenyNone, OpenReadWrite), Mode(ShareDenyWrite, OpenRead), false},
            SharingCase{Mode(ShareDenyRead, OpenWrite), Mode(ShareDenyNone, OpenWrite), true},
            SharingCase{Mode(ShareDenyRead, OpenWrite), Mode(ShareDenyNone, OpenRead), false},
            SharingCase{Mode(ShareDenyNone, OpenReadWrite), Mode(ShareDenyNone, OpenReadWrite),
                        true},
            SharingCase{Mode(ShareDenyWrite, OpenReadWrite), Mode(ShareDenyWrite, OpenReadWrite),
                        false},
            // A compatibility mode read of a read-only file counts as deny-write.
            SharingCase{Mode(ShareDenyWrite, OpenRead), Mode(ShareCompat, OpenRead), true, true},
            SharingCase{Mode(ShareCompat, OpenRead), Mode(ShareDenyWrite, OpenRead), true, true},
            SharingCase{Mode(ShareDenyWrite, OpenRead), Mode(ShareCompat, OpenRead), false}),
        ::testing::Bool()));

TEST_F(FilesTest, CreateDeleteAndRenameRespectAnOpenFile) {
  WriteHostFile("BUSY", "x");
  const uint16_t handle = Opened(DosOpen(Name("BUSY"), Mode(ShareDenyAll, OpenRead)));
  EXPECT_EQ(DosCreate(Name("BUSY"), 0).Error, DosError::AccessDenied);
  // Creating over an open file would empty it, so it meets the same sharing check as opening.
  EXPECT_EQ(DosGetExtendedError(), Code(DosError::SharingViolation));
  EXPECT_EQ(DosDelete(Name("BUSY")).Error, DosError::AccessDenied);
  EXPECT_EQ(DosRename(Name("BUSY"), Name("IDLE", 1)).Error, DosError::AccessDenied);
  DosClose(handle);
  // The same rename succeeds once the handle is closed, so the open file was the only obstacle.
  EXPECT_TRUE(DosRename(Name("BUSY"), Name("IDLE", 1)).Ok());
  EXPECT_TRUE(DosDelete(Name("IDLE")).Ok());
  EXPECT_FALSE(fs::exists(HostPath("IDLE")));
}

// D: holds 600 bytes in OLD.DAT of its quota.
class QuotaTest : public DosTest {
 protected:
  // A derived fixture overrides this to get the same drive with another limit, since Configure
  // asks for it through the virtual call.
  virtual uint64_t Quota() const { return 1000; }
  void Configure(MachineConfig& c) override {
    fs::create_directories(root.Path() / "quota");
    // The temporary stream closes at the end of the statement, so the 600 bytes are in the file
    // before the drive is mapped.
    std::ofstream(root.Path() / "quota" / "OLD.DAT") << std::string(600, 'o');
    c.Drives[3] = DriveConfig{DriveState::Mapped, (root.Path() / "quota").string(), false, Quota()};
  }
};

class LargeQuotaTest : public QuotaTest {
 protected:
  // 1 << 20 is 1048576 bytes.
  uint64_t Quota() const override { return 1 << 20; }
};

TEST_F(QuotaTest, WritesBeyondTheQuotaComeUpShort) {
  const uint16_t handle = Opened(DosCreate(Name("D:\\NEW.DAT"), 0));
  // Of 1000 bytes 600 are taken, so 400 fit. The write answers the smaller count, and the next one
  // answers 0.
  EXPECT_EQ(Write(handle, std::string(500, 'n')).Value, 400);
  EXPECT_EQ(Write(handle, "more").Value, 0);
  // This function counts drives from 0, so 3 is D:, whereas DosGetFreeSpace below takes 4 for D:.
  EXPECT_EQ(DriveFreeBytes(3), 0u);
  // Writing over what the file holds takes no room.
  uint32_t position = 0;
  DosSeek(handle, SeekStart, 0, position);
  // The drive is full, but the file already holds these 400 bytes, so they are written in full.
  EXPECT_EQ(Write(handle, std::string(400, 'r')).Value, 400);
  DosClose(handle);
  EXPECT_EQ(fs::file_size(root.Path() / "quota" / "NEW.DAT"), 400u);
}

TEST_F(LargeQuotaTest, FreeSpaceReportsTheQuotaLessWhatTheFilesHold) {
  const DiskFree free = DosGetFreeSpace(4);
  // 0xFFFF is the answer for an invalid drive. Stopping here keeps the cluster arithmetic from
  // running on it.
  ASSERT_NE(free.SectorsPerCluster, 0xFFFF);
  const uint32_t cluster = uint32_t(free.SectorsPerCluster) * free.BytesPerSector;
  // Space is reported in whole clusters. Dividing and multiplying again rounds the expected value
  // down in the same way.
  EXPECT_EQ(uint32_t(free.TotalClusters) * cluster, (1u << 20) / cluster * cluster);
  // The 600 bytes are taken off before rounding, so the used space itself is not rounded up to a
  // cluster first.
  EXPECT_EQ(uint32_t(free.FreeClusters) * cluster, ((1u << 20) - 600) / cluster * cluster);
  EXPECT_TRUE(DosDelete(Name("D:OLD.DAT")).Ok());
  EXPECT_EQ(uint32_t(DosGetFreeSpace(4).FreeClusters) * cluster, (1u << 20) / cluster * cluster);
  EXPECT_EQ(DosGetFreeSpace(17).SectorsPerCluster, 0xFFFF);  // Q: does not exist
  // The current drive is C:, a host directory without quota.
  EXPECT_GT(DosGetFreeSpace(0).TotalClusters, 0);
}

TEST_F(FilesTest, DuplicatesShareOnePositionAndOutliveTheOriginal) {
  const uint16_t handle = Opened(DosCreate(Name("DUP"), 0));
  const uint16_t copy = Opened(DosDuplicate(handle));
  EXPECT_NE(copy, handle);
  Write(handle, "ab");
  // Both handles share one position, so cd lands after ab. With a position of its own the copy
  // would overwrite it.
  Write(copy, "cd");
  EXPECT_TRUE(DosClose(handle).Ok());
  uint32_t position = 0;
  DosSeek(copy, SeekStart, 0, position);
  // The original is closed by now, and the file stays open through the copy.
  EXPECT_EQ(Read(copy, 10), "abcd");
  DosClose(copy);
}

TEST_F(FilesTest, ForceDuplicateRedirectsAStandardHandle) {
  // Taken before the redirection, to compare with at the end.
  const uint16_t standardInfo = DosIoctlDeviceInfo(1).Value;
  const uint16_t file = Opened(DosCreate(Name("OUT.TXT"), 0));
  // Keeps the standard output reachable while handle 1 points elsewhere. Without this copy it
  // could not be put back.
  const uint16_t saved = Opened(DosDuplicate(1));
  EXPECT_TRUE(DosForceDuplicate(file, 1).Ok());
  // Handle 1 still refers to the file, so closing this one does not end the redirection.
  DosClose(file);
  Write(1, "to the file");
  // Pointing handle 1 back drops the last handle on the file.
  EXPECT_TRUE(DosForceDuplicate(saved, 1).Ok());
  DosClose(saved);
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "to the file");
  // Handle 1 is the standard output again (a device, or a file it was
  // redirected to), not the closed file.
  EXPECT_EQ(DosIoctlDeviceInfo(1).Value, standardInfo);
}

TEST_F(FilesTest, HandleCallsGoThroughTheTableThePspNames) {
  const uint16_t handle = Opened(DosCreate(Name("JFT"), 0));
  ProgramSegmentPrefix& psp = Psp();
  // A program moves its handles into a larger table of its own.
  const FarPtr table = GetMem(30);
  FillMemory(table, JftUnused, 30);
  // The copy has to come before the next two lines, since it reads the old table and count from
  // the PSP.
  CopyMemory(table, psp.HandleTable, psp.HandleCount);
  psp.HandleTable = table;
  psp.HandleCount = 30;
  // The byte in the table says which open file a handle stands for. Moving it to slot 25 moves the
  // file there, and the old number becomes invalid.
  PokeByte(table + 25, PeekByte(table + handle));
  PokeByte(table + handle, JftUnused);
  EXPECT_EQ(Write(handle, "x").Error, DosError::InvalidHandle);
  EXPECT_EQ(Write(25, "via 25").Value, 6);
  EXPECT_TRUE(DosClose(25).Ok());
  EXPECT_EQ(ReadHostFile("JFT"), "via 25");
  // A shorter count hides the handles above it.
  psp.HandleCount = 3;
  // Handle 4 is open from the start and its byte is still in the table, but with a count of 3 only
  // 0 to 2 are valid.
  EXPECT_EQ(Write(4, "x").Error, DosError::InvalidHandle);
}

// Open, create, dup and force dup find their slots in the table the PSP
// points to, whatever its place and size; the PSP's own entries stay as
// they are.
TEST_F(FilesTest, NewHandlesGoIntoAMovedOrResizedTable) {
  ProgramSegmentPrefix& psp = Psp();
  const FarPtr table = GetMem(40);
  FillMemory(table, JftUnused, 40);
  // Only the five standard handles are carried over, so the slots from 5 on are for the test to
  // fill.
  CopyMemory(table, psp.HandleTable, 5);
  // A copy of the PSP's own 20 entries, compared later to show that calls working on the new table
  // do not touch them.
  uint8_t own[20];
  std::copy(std::begin(psp.JobFileTable), std::end(psp.JobFileTable), own);
  psp.HandleTable = table;
  psp.HandleCount = 40;
  for (uint16_t h = 5; h < 30; ++h) PokeByte(table + h, 0);  // busy: all name handle 0's entry
  // Slots 0 to 29 are taken, so the lowest free one is 30, beyond what the PSP's own table could
  // hold.
  EXPECT_EQ(Opened(DosCreate(Name("MOVED"), 0)), 30);
  EXPECT_EQ(Opened(DosOpen(Name("MOVED"), OpenRead)), 31);
  EXPECT_EQ(Opened(DosDuplicate(30)), 32);
  // 39 is the last slot of a table of 40, and 40, tried below, is the first one outside.
  EXPECT_TRUE(DosForceDuplicate(30, 39).Ok());
  EXPECT_EQ(Write(39, "via 39").Value, 6);
  EXPECT_EQ(DosForceDuplicate(30, 40).Error, DosError::InvalidHandle);
  EXPECT_TRUE(std::equal(std::begin(own), std::end(own), psp.JobFileTable));
  for (uint16_t h : {30, 31, 32, 39}) EXPECT_TRUE(DosClose(h).Ok());
  EXPECT_EQ(ReadHostFile("MOVED"), "via 39");

  // A smaller count: the slots above it are not there.
  for (uint16_t h = 5; h < 30; ++h) PokeByte(table + h, JftUnused);
  psp.HandleCount = 7;
  // With a count of 7 only slots 5 and 6 are free. The open and the duplicate take them, and the
  // next calls find none although the table's memory goes on.
  EXPECT_EQ(Opened(DosOpen(Name("MOVED"), OpenRead)), 5);
  EXPECT_EQ(Opened(DosDuplicate(5)), 6);
  EXPECT_EQ(DosDuplicate(5).Error, DosError::TooManyOpenFiles);
  EXPECT_EQ(DosCreate(Name("OTHER"), 0).Error, DosError::TooManyOpenFiles);
  EXPECT_EQ(DosForceDuplicate(5, 7).Error, DosError::InvalidHandle);
  // The create that found no slot must not leave an empty file on the host.
  EXPECT_FALSE(std::filesystem::exists(HostPath("OTHER")));
}

TEST_F(FilesTest, AFullHandleTableAnswersFour) {
  WriteHostFile("MANY", "");
  // Handles 0 to 4 exist already, so these 15 opens fill all 20 slots.
  for (int i = 5; i < 20; ++i) Opened(DosOpen(Name("MANY"), OpenRead));
  EXPECT_EQ(DosOpen(Name("MANY"), OpenRead).Error, DosError::TooManyOpenFiles);
  EXPECT_EQ(DosDuplicate(0).Error, DosError::TooManyOpenFiles);
  DosClose(7);
  // The freed slot is used again, as it is the only free one.
  EXPECT_EQ(Opened(DosOpen(Name("MANY"), OpenRead)), 7);
}

TEST_F(FilesTest, AFullHandleTableLeavesTheHostFilesAsTheyWere) {
  WriteHostFile("KEEP.DAT", "kept");
  for (int i = 5; i < 20; ++i) Opened(DosOpen(Name("KEEP.DAT"), OpenRead));
  // Creating over an existing file empties it, so a free slot must be found before the host file
  // is touched. Otherwise the call would fail and the content would be lost anyway.
  EXPECT_EQ(DosCreate(Name("KEEP.DAT"), 0).Error, DosError::TooManyOpenFiles);
  EXPECT_EQ(DosCreate(Name("NEW.DAT"), 0).Error, DosError::TooManyOpenFiles);
  EXPECT_EQ(DosCreateNew(Name("NEWER.DAT"), 0).Error, DosError::TooManyOpenFiles);
  const FarPtr unique = Name("C:\\", 1);
  EXPECT_EQ(DosCreateUnique(unique, 0).Error, DosError::TooManyOpenFiles);
  EXPECT_EQ(ReadHostFile("KEEP.DAT"), "kept");
  std::vector<std::string> names;
  // Only KEEP.DAT may be listed: neither the named creates nor the unique one may leave a file
  // behind.
  for (const auto& entry : fs::directory_iterator(root.Path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"KEEP.DAT"});
}

TEST_F(FilesTest, DevicesAreKnownByNameInEveryDirectoryThatExists) {
  MakeHostDirectory("SUB");
  // A device is recognised in either case, with an extension and behind a directory. Each of these
  // takes what is written and gives nothing back.
  for (std::string_view name : {"NUL", "nul.txt", "C:\\SUB\\NUL", "AUX", "PRN.DAT"}) {
    SCOPED_TRACE(name);
    const uint16_t handle = Opened(DosOpen(Name(name), OpenReadWrite));
    EXPECT_EQ(Write(handle, "gone").Value, 4);
    EXPECT_EQ(Read(handle, 10), "");
    EXPECT_NE(DosIoctlDeviceInfo(handle).Value & DeviceInfoIsDevice, 0);
    DosClose(handle);
  }
  // The directory is still checked, so a device name does not hide a wrong path.
  EXPECT_EQ(DosOpen(Name("C:\\NOSUCH\\NUL"), OpenRead).Error, DosError::PathNotFound);
  EXPECT_FALSE(fs::exists(HostPath("NUL")));
  DosClose(Opened(DosCreate(Name("NUL"), 0)));
  // Creating a device name opens the device and makes no host file.
  EXPECT_FALSE(fs::exists(HostPath("NUL")));
}

TEST_F(FilesTest, AuxAndPrnStartAsHandlesThreeAndFourActingLikeNul) {
  const ProgramSegmentPrefix& psp = Psp();
  // At the start each standard handle h has the table entry h.
  for (uint8_t h = 0; h < 5; ++h) EXPECT_EQ(PeekByte(psp.HandleTable + h), h);
  for (uint16_t h : {3, 4}) {
    EXPECT_EQ(Write(h, "printer").Value, 7);
    EXPECT_EQ(Read(h, 10), "");
  }
  EXPECT_EQ(DosIoctlDeviceInfo(3).Value & (DeviceInfoIsDevice | DeviceInfoNul),
            DeviceInfoIsDevice);  // a device, not NUL itself
  EXPECT_EQ(DosIoctlDeviceInfo(Opened(DosOpen(Name("NUL"), OpenRead))).Value &
                (DeviceInfoIsDevice | DeviceInfoNul),
            DeviceInfoIsDevice | DeviceInfoNul);
}

TEST_F(FilesTest, ConReadsALineWithEchoAndEscapeEndsTheInput) {
  const uint16_t con = Opened(DosOpen(Name("CON"), OpenReadWrite));
  // The backspace takes back the b, and the left arrow changes nothing, so the line is acd.
  ASSERT_TRUE(PushKeys("ab{BKSP}c{LEFT}d{ENTER}{ESC}"));
  EXPECT_EQ(Read(con, 3), "acd");
  // The first read asked for 3 characters. The rest of the line, its carriage return and line
  // feed, waits for the next read, and no new line is started before it is used up.
  EXPECT_EQ(Read(con, 10), "\r\n");
  // Escape makes this read empty, which a program takes as the end of the input.
  EXPECT_EQ(Read(con, 10), "");
  // A cell of the text screen is two bytes, the character and then its attribute, so the
  // characters are at the even offsets.
  const auto screen = MemoryBytesAt(FarPtr{ColorVideoSegment, 0}, 6);
  EXPECT_EQ(std::string({char(screen[0]), char(screen[2]), char(screen[4])}), "acd");
  EXPECT_EQ(Write(con, "!").Value, 1);
  // Enter moved the cursor to the start of the second row, TextColumns cells of two bytes further
  // on.
  EXPECT_EQ(PeekByte(FarPtr{ColorVideoSegment, TextColumns * 2}), '!');
  DosClose(con);
}

TEST_F(FilesTest, ConTakesAtMost127CharactersBeforeEnter) {
  const uint16_t con = Opened(DosOpen(Name("CON"), OpenReadWrite));
  // The 127 letters fill the line, so b, c and d are dropped. The backspace then removes the last
  // a, not the d, and e takes its place: 126 times a and one e.
  ASSERT_TRUE(PushKeys(std::string(127, 'a') + "bcd{BKSP}e{ENTER}"));
  EXPECT_EQ(Read(con, 200), std::string(126, 'a') + "e\r\n");
  // The keys past the limit showed nothing: the line ends at column 47 of row 1.
  EXPECT_EQ(PeekByte(FarPtr{ColorVideoSegment, (TextColumns + 46) * 2}), 'e');
  EXPECT_EQ(PeekByte(FarPtr{ColorVideoSegment, (TextColumns + 47) * 2}), ' ');
  DosClose(con);
}

TEST_F(FilesTest, DeviceInformationOfFilesNamesTheDriveAndWhetherWritten) {
  const uint16_t handle = Opened(DosCreate(Name("INFO"), 0));
  // The low bits hold the drive counted from 0, so 2 is C:. The first write clears the not-written
  // flag.
  EXPECT_EQ(DosIoctlDeviceInfo(handle).Value, DeviceInfoNotWritten | 2);  // C:, not written yet
  Write(handle, "x");
  EXPECT_EQ(DosIoctlDeviceInfo(handle).Value, 2);
  EXPECT_EQ(DosIoctlHandleRemote(handle).Value & HandleRemoteBit, 0);
  DosClose(handle);
}

class RemoteDriveTest : public DosTest {
 protected:
  void Configure(MachineConfig& c) override {
    fs::create_directories(root.Path() / "net");
    // Index 13 is N:, and the true marks it as a remote drive although it is an ordinary host
    // directory.
    c.Drives[13] = DriveConfig{DriveState::Mapped, (root.Path() / "net").string(), true, {}};
  }
};

TEST_F(RemoteDriveTest, FilesOnARemoteDriveSayRemote) {
  const uint16_t handle = Opened(DosCreate(Name("N:\\SWAP"), 0));
  EXPECT_NE(DosIoctlHandleRemote(handle).Value & HandleRemoteBit, 0);
  DosClose(handle);
}

// The host's standard output as handle 1, caught in a file for the test.
class StandardHandlesTest : public DosTest {
 protected:
  void Configure(MachineConfig&) override {
    // Text still buffered belongs to the real output. Without the flush it would end up in the
    // capture file.
    std::fflush(stdout);
    savedStdout = dup(STDOUT_FILENO);
    // O_TMPFILE makes a file without a name in the given directory, so it adds no entry to C: and
    // vanishes with its last descriptor.
    const int capture = open(root.Path().c_str(), O_TMPFILE | O_RDWR, 0600);
    ASSERT_GE(capture, 0);
    dup2(capture, STDOUT_FILENO);
    // Descriptor 1 now keeps the file open on its own.
    close(capture);
  }
  // The base fixture finishes first, while descriptor 1 is still the capture. The flush then sends
  // leftover buffered text there, before the real output comes back.
  void TearDown() override {
    DosTest::TearDown();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
  }
  std::string Captured() const {
    std::string text(64, '\0');
    // Reading with pread at offset 0 leaves the file position alone, so later writes still go to
    // the end. At most 64 bytes are returned, and a failed read gives an empty string.
    const ssize_t n = pread(STDOUT_FILENO, text.data(), text.size(), 0);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
  }
  int savedStdout = -1;
};

TEST_F(StandardHandlesTest, HandleOneWritesToTheHostStandardOutput) {
  EXPECT_EQ(Write(1, "through DOS\r\n").Value, 13);
  EXPECT_EQ(Captured(), "through DOS\r\n");
  // Closing the handle leaves the host's own descriptor alone.
  EXPECT_TRUE(DosClose(1).Ok());
  // Written directly through the host descriptor, which would fail if closing handle 1 had closed
  // it. The character lands after the 13 bytes already captured.
  EXPECT_EQ(write(STDOUT_FILENO, "!", 1), 1);
  EXPECT_EQ(Captured(), "through DOS\r\n!");
}

// Standard input as the host gives it: a pipe, or a file redirected in.
struct StandardInputCase {
  const char* name;
  bool regularFile;
  // What DosIoctlDeviceInfo must answer for handle 0, which tells a device from a redirected file.
  uint16_t deviceInfo;
};

void PrintTo(const StandardInputCase& c, std::ostream* out) { *out << c.name; }

class StandardInputTest : public DosTest, public ::testing::WithParamInterface<StandardInputCase> {
 protected:
  // Replaces the test process's own standard input. The original descriptor is kept so that
  // TearDown can put it back.
  void Configure(MachineConfig&) override {
    savedStdin = dup(STDIN_FILENO);
    int input = -1;
    if (GetParam().regularFile) {
      WriteHostFile("INPUT.TXT", "abc");
      input = open(HostPath("INPUT.TXT").c_str(), O_RDONLY);
    } else {
      int ends[2];
      ASSERT_EQ(pipe(ends), 0);
      ASSERT_EQ(write(ends[1], "abc", 3), 3);
      input = ends[0];
      // With the write end open the pipe does not report the end of input after abc, so a read for
      // more has to settle for what is there.
      writeEnd = ends[1];  // kept open: more may come
    }
    ASSERT_GE(input, 0);
    dup2(input, STDIN_FILENO);
    close(input);
  }
  void TearDown() override {
    DosTest::TearDown();
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    // Still open only if the test's writer thread did not close it, as after a failed setup.
    if (writeEnd >= 0) close(writeEnd);
  }
  int savedStdin = -1, writeEnd = -1;
};

TEST_P(StandardInputTest, ReadsWhatIsThereAndTellsFileFromDevice) {
  // More input comes once the read is back, or, should the read wait for a
  // full buffer, after a while, so that such a read ends and is seen.
  std::promise<void> readBack;
  // The read asks for 128 bytes while 3 are there. If it waited for a full buffer, the thread
  // would write def after 5 seconds and close the pipe, so the read would end with abcdef and the
  // test would fail instead of hanging. Normally the promise wakes the thread at once.
  std::thread writer([&, back = readBack.get_future()] {
    // A redirected file has no pipe to write to.
    if (writeEnd < 0) return;
    back.wait_for(std::chrono::seconds(5));
    EXPECT_EQ(write(writeEnd, "def", 3), 3);
    close(writeEnd);
    writeEnd = -1;
  });
  const std::string read = Read(0, 128);
  readBack.set_value();
  // The thread changes writeEnd, so it must be finished before TearDown looks at it.
  writer.join();
  EXPECT_EQ(read, "abc");
  EXPECT_EQ(DosIoctlDeviceInfo(0).Value, GetParam().deviceInfo);
}

// The lambda ends the test names with Pipe or File instead of a number, so the names must stay
// unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Inputs, StandardInputTest,
                         ::testing::Values(StandardInputCase{"Pipe", false, 0x80C1},
                                           // C:, not written
                                           StandardInputCase{"File", true,
                                                             DeviceInfoNotWritten | 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
