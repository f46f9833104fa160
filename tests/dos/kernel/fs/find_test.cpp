/*
 * Searches host directories through the DOS find calls and checks which entries come back, in what
 * order, and what the result record says about each. A search starts with DosFindFirst and goes on
 * with DosFindNext, and both work through the current DTA. The record there is the result and also
 * carries the state of the search, so changing the DTA switches between searches.
 */
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "dos/kernel/loader.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

class FindFileTest : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    // The five characters are the size the test of the entry's fields expects.
    WriteHostFile("WORK/PROG.EXE", "12345");
    WriteHostFile("WORK/PROG.COM", "");
    WriteHostFile("WORK/readme.txt", "");
    WriteHostFile("WORK/NOEXT", "");
    WriteHostFile("WORK/Long Name.text", "");
    MakeHostDirectory("WORK/SUB");
    MakeHostDirectory("WORK/BIN.OLD");
  }

  // Every name a search finds, in order.
  static std::vector<std::string> Found(std::string_view pattern, uint16_t attributes) {
    // A search that finds nothing also has to end in NoMoreFiles, so a pattern with a bad path
    // fails here instead of giving an empty list. Nothing in the loop may change the DTA, since
    // DosFindNext continues from it.
    std::vector<std::string> names;
    DosAnswer answer = DosFindFirst(Name(pattern), attributes);
    while (answer.Ok()) {
      // The name is copied into a string before the next search step overwrites the record.
      names.push_back(View<FindData>(DosGetDta()).Name);
      answer = DosFindNext();
    }
    EXPECT_EQ(answer.Error, DosError::NoMoreFiles);
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(FindFileTest, PatternsAndMasksChooseTheEntries) {
  // The expected order is that of the host names byte by byte: readme.txt is in small letters on
  // the host and so comes after SUB. The directory bit adds directories to the plain files, while
  // the read-only and archive bits add nothing. A lone * matches only names without an extension,
  // which leaves out BIN.OLD and the PROG files.
  const struct {
    std::string_view pattern;
    uint16_t attributes;
    Names names;
  } cases[] = {
      {"C:\\WORK\\*.*", 0, {"LONGNA~1.TEX", "NOEXT", "PROG.COM", "PROG.EXE", "README.TXT"}},
      {"C:\\WORK\\*.*",
       AttrDirectory,
       {".", "..", "BIN.OLD", "LONGNA~1.TEX", "NOEXT", "PROG.COM", "PROG.EXE", "SUB",
        "README.TXT"}},
      {"C:\\WORK\\*.*",
       AttrReadOnly | AttrArchive,
       {"LONGNA~1.TEX", "NOEXT", "PROG.COM", "PROG.EXE", "README.TXT"}},
      {"C:\\WORK\\*", AttrDirectory, {".", "..", "NOEXT", "SUB"}},
      {"C:\\WORK\\PROG.*", 0, {"PROG.COM", "PROG.EXE"}},
      {"c:/work/*.exe", 0, {"PROG.EXE"}},
      {"C:\\WORK\\P?OG.E?E", 0, {"PROG.EXE"}},
      {"C:\\WORK\\readme.txt", 0, {"README.TXT"}},
      {"C:\\WORK\\SUB", 0, {}},
      {"C:\\WORK\\SUB", AttrDirectory | AttrHidden | AttrSystem, {"SUB"}},
      {"C:\\WORK\\*.OLD", AttrDirectory, {"BIN.OLD"}},
      {"C:\\WORK\\*.BAT", AttrDirectory, {}},
      {"C:\\WORK\\*.*", AttrVolume, {}},
      {"C:\\*.*", AttrDirectory, {"TEST.EXE", "WORK"}},  // no dots in a root
  };
  // Written here and not in SetUp, as only the last row lists the root.
  WriteHostFile("TEST.EXE", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Found(c.pattern, c.attributes), c.names);
  }
}

TEST_F(FindFileTest, TheEntryDescribesAttributesSizeAndTime) {
  const fs::path exe = HostPath("WORK/PROG.EXE");
  struct tm when = {};
  // Years count from 1900 and months from 0, so this is 15 June 1995, 13:45:30. The -1 lets mktime
  // work out daylight saving, which keeps the local hour at 13 in every time zone.
  when.tm_year = 95;
  when.tm_mon = 5;
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 45;
  when.tm_sec = 30;
  when.tm_isdst = -1;
  const struct utimbuf times = {mktime(&when), mktime(&when)};
  ASSERT_EQ(utime(exe.c_str(), &times), 0);
  // Without write bits the file reads as read-only. The search below asks for no attributes and
  // must find it all the same.
  chmod(exe.c_str(), 0444);
  ASSERT_TRUE(DosFindFirst(Name("C:\\WORK\\PROG.EXE"), 0).Ok());
  const FindData& data = View<FindData>(DosGetDta());
  EXPECT_EQ(data.Attributes, AttrReadOnly | AttrArchive);
  EXPECT_EQ(uint32_t(data.Size), 5u);
  // The date packs the years since 1980 from bit 9, the month from bit 5 and the day below.
  EXPECT_EQ(uint16_t(data.Date), (1995 - 1980) << 9 | 6 << 5 | 15);
  // Seconds are kept in units of two, so 30 is stored as 15.
  EXPECT_EQ(uint16_t(data.Time), 13 << 11 | 45 << 5 | 15);
  EXPECT_STREQ(data.Name, "PROG.EXE");
  ASSERT_TRUE(DosFindFirst(Name("C:\\WORK\\SUB"), AttrDirectory).Ok());
  // The reference still points at the DTA, which the second search has just refilled.
  EXPECT_EQ(data.Attributes, AttrDirectory);
  EXPECT_EQ(uint32_t(data.Size), 0u);
}

TEST_F(FindFileTest, TheDtaStartsAtThePspAndSearchesKeepTheirOwnState) {
  EXPECT_EQ(DosGetDta(), (FarPtr{CurrentPsp(), DefaultDtaOffset}));
  const FarPtr first = GetMem(sizeof(FindData));
  const FarPtr second = GetMem(sizeof(FindData));
  DosSetDta(first);
  EXPECT_EQ(DosGetDta(), first);
  ASSERT_TRUE(DosFindFirst(Name("C:\\WORK\\PROG.*"), 0).Ok());
  DosSetDta(second);
  ASSERT_TRUE(DosFindFirst(Name("C:\\WORK\\*.TXT"), 0).Ok());
  EXPECT_STREQ(View<FindData>(second).Name, "README.TXT");
  DosSetDta(first);
  // A second search has run since, yet this one goes on from PROG.COM to PROG.EXE, because its
  // state lies in the first area.
  ASSERT_TRUE(DosFindNext().Ok());
  EXPECT_STREQ(View<FindData>(first).Name, "PROG.EXE");
  EXPECT_EQ(DosFindNext().Error, DosError::NoMoreFiles);
  DosSetDta(second);
  EXPECT_EQ(DosFindNext().Error, DosError::NoMoreFiles);
  // An area no search has filled finds nothing.
  DosSetDta(GetMem(sizeof(FindData)));
  // Memory just allocated may hold anything, so it is cleared to be sure it contains no search
  // state.
  FillMemory(DosGetDta(), 0, sizeof(FindData));
  EXPECT_EQ(DosFindNext().Error, DosError::NoMoreFiles);
}

TEST_F(FindFileTest, RelativePatternsStartAtTheCurrentDirectory) {
  ASSERT_TRUE(DosChangeDirectory(Name("WORK\\SUB")).Ok());
  EXPECT_EQ(Found("..\\*.COM", 0), Names{"PROG.COM"});
  // A drive without a backslash means its current directory, here the empty WORK\SUB, which lists
  // only its dots.
  EXPECT_EQ(Found("C:*.*", AttrDirectory), (Names{".", ".."}));
  EXPECT_EQ(DosFindFirst(Name("\\NOWHERE\\*.*"), 0).Error, DosError::PathNotFound);
  // Wildcards count only in the last part of the path. W* is not expanded to WORK, so the
  // directory is not found.
  EXPECT_EQ(DosFindFirst(Name("\\W*\\*.*"), 0).Error, DosError::PathNotFound);
  EXPECT_EQ(DosFindFirst(Name("R:*.*"), 0).Error, DosError::PathNotFound);
}

}  // namespace
