// What the file and memory services answer where DOS has a documented
// answer that is easy to get wrong: a drive that does not exist inside a
// path, searches that find nothing or a device, growth that does not fit.
#include <cstring>

#include "dos/kernel/dispatch/services.h"
#include "dos/kernel/mcb.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

class AnswersTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    MakeHostDirectory("WORK");
    WriteHostFile("WORK/FILE.TXT", "data");
  }
};

// Q: does not exist; the services that take a path answer 3 for it, the
// ones that take a drive number 15.
TEST_F(AnswersTest, ADriveThatDoesNotExistInAPathIsAPathNotFound) {
  struct Case {
    const char* name;
    DosAnswer (*call)(FarPtr name);
  };
  const Case cases[] = {
      {"3Dh", [](FarPtr n) { return DosOpen(n, OpenRead); }},
      {"3Ch", [](FarPtr n) { return DosCreate(n, 0); }},
      {"5Bh", [](FarPtr n) { return DosCreateNew(n, 0); }},
      {"39h", DosMakeDirectory},
      {"3Ah", DosRemoveDirectory},
      {"3Bh", DosChangeDirectory},
      {"41h", DosDelete},
      {"4300h", DosGetAttributes},
      {"4301h", [](FarPtr n) { return DosSetAttributes(n, 0); }},
      {"56h", [](FarPtr n) { return DosRename(n, Name("Q:\\OTHER", 1)); }},
      {"4Eh", [](FarPtr n) { return DosFindFirst(n, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(Name("Q:\\FILE.TXT")).Error, DosError::PathNotFound);
  }
  const FarPtr unique = Name("Q:\\", 2);
  EXPECT_EQ(DosCreateUnique(unique, 0).Error, DosError::PathNotFound);

  EXPECT_EQ(DosGetCurrentDirectory(17, buffer).Error, DosError::InvalidDrive);
  EXPECT_EQ(DosGetFreeSpace(17).SectorsPerCluster, 0xFFFF);
  DosSelectDrive(16);
  EXPECT_EQ(DosGetCurrentDrive(), 2) << "selecting Q: leaves C: current";
}

TEST_F(AnswersTest, FindFirstAnswersWhatItFound) {
  struct Case {
    const char* pattern;
    DosError error;
    const char* name = "";  // what it found
    uint8_t attributes = 0;
  };
  const Case cases[] = {
      {.pattern = "C:\\WORK\\*.BAT", .error = DosError::NoMoreFiles},
      {.pattern = "C:\\WORK\\NOTHERE.TXT", .error = DosError::NoMoreFiles},
      {.pattern = "C:\\MISSING\\*.*", .error = DosError::PathNotFound},
      {.pattern = "C:\\WORK\\FILE.TXT",
       .error = DosError::None,
       .name = "FILE.TXT",
       .attributes = AttrArchive},
      {.pattern = "NUL", .error = DosError::None, .name = "NUL", .attributes = AttrDevice},
      {.pattern = "C:\\WORK\\CON",
       .error = DosError::None,
       .name = "CON",
       .attributes = AttrDevice},
      {.pattern = "C:\\WORK\\AUX.TXT",
       .error = DosError::None,
       .name = "AUX",
       .attributes = AttrDevice},
      {.pattern = "PRN", .error = DosError::None, .name = "PRN", .attributes = AttrDevice},
      {.pattern = "C:\\CLOCK$",
       .error = DosError::None,
       .name = "CLOCK$",
       .attributes = AttrDevice},
      {.pattern = "C:\\MISSING\\NUL", .error = DosError::PathNotFound},
  };
  const FarPtr dta = buffer + 0x1000;
  DosSetDta(dta);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(DosFindFirst(Name(c.pattern), 0).Error, c.error);
    if (c.error != DosError::None) continue;
    const FindData& found = View<FindData>(dta);
    EXPECT_STREQ(found.Name, c.name);
    EXPECT_EQ(found.Attributes, c.attributes);
    if (c.attributes == AttrDevice) {
      // The machine's date: 1995-06-15.
      EXPECT_EQ(uint16_t(found.Date), (1995 - 1980) << 9 | 6 << 5 | 15);
      EXPECT_EQ(uint32_t(found.Size), 0u);
    }
    EXPECT_EQ(DosFindNext().Error, DosError::NoMoreFiles);
  }
}

TEST_F(AnswersTest, AGrowthThatDoesNotFitGrowsAsFarAsItCan) {
  const DosAnswer block = DosAllocate(0x100);
  ASSERT_TRUE(block.Ok());
  const DosAnswer largest = DosAllocate(0xFFFF);
  ASSERT_EQ(largest.Error, DosError::NotEnoughMemory);
  const DosAnswer grown = DosResize(block.Value, 0xFFFF);
  EXPECT_EQ(grown.Error, DosError::NotEnoughMemory);
  EXPECT_EQ(grown.Value, 0x100 + 1 + largest.Value);
  EXPECT_EQ(McbAt(uint16_t(block.Value - 1)).Size, grown.Value) << "the block has grown";
  EXPECT_EQ(DosAllocate(1).Error, DosError::NotEnoughMemory);
  EXPECT_TRUE(DosFree(block.Value).Ok());
}

TEST_F(AnswersTest, CommitAndTheExtendedError) {
  const uint16_t handle = Opened(DosOpen(Name("C:\\WORK\\FILE.TXT"), OpenReadWrite));
  EXPECT_TRUE(Write(handle, "more").Ok());
  EXPECT_TRUE(DosCommit(handle).Ok());
  EXPECT_TRUE(DosCommit(1).Ok()) << "a device commits at once";
  EXPECT_TRUE(DosClose(handle).Ok());
  EXPECT_EQ(DosCommit(handle).Error, DosError::InvalidHandle);
  EXPECT_EQ(DosGetExtendedError(), Code(DosError::InvalidHandle));
  EXPECT_EQ(DosOpen(Name("C:\\WORK\\NONE.TXT"), OpenRead).Error, DosError::FileNotFound);
  EXPECT_EQ(DosGetExtendedError(), Code(DosError::FileNotFound));
  EXPECT_TRUE(DosGetAttributes(Name("C:\\WORK\\FILE.TXT")).Ok());
  EXPECT_EQ(DosGetExtendedError(), Code(DosError::FileNotFound)) << "kept until the next failure";
}

}  // namespace
