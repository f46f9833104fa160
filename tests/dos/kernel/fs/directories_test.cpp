/*
 * Drives the DOS calls for directories, the current drive, renaming and attributes against real
 * host directories, and checks both the DOS answer and what is left on the host. C: is the
 * fixture's host root, and D: is a directory inside it, mapped before the machine runs. Names
 * reach DOS as strings in emulated memory, so a call with two names puts the second in slot 1 to
 * keep both there at once. Steps within a test build on each other: the current directory, the
 * selected drive and the host tree carry over from one call to the next.
 */
#include <string>

#include "dos/kernel/fs/drives.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

class DirectoriesTest : public DosTest {
 protected:
  void Configure(MachineConfig& c) override {
    // Mixed case on the host: the tests ask for DATA and OLD, so these are found only if the
    // lookup ignores case.
    fs::create_directories(root.Path() / "d" / "Data" / "Old");
    // Drives are indexed from A: as 0, so 3 is D:. The false marks the drive as not remote, and
    // the empty last field sets no quota.
    c.Drives[3] = DriveConfig{DriveState::Mapped, (root.Path() / "d").string(), false, {}};
  }

  // Here drives count from 1 for A:, with 0 for the current drive, so D: is 4. A failure comes
  // back as text such as "error 15", which lets callers compare success and failure in the same
  // way.
  static std::string CurrentDirectory(uint8_t drive = 0) {
    const FarPtr at = Name("", 3);
    // The fill makes an untouched buffer differ from the empty string that stands for a root
    // directory.
    FillMemory(at, 0xAA, 64);
    const DosAnswer answer = DosGetCurrentDirectory(drive, at);
    if (!answer.Ok()) return "error " + std::to_string(Code(answer.Error));
    return reinterpret_cast<const char*>(MemoryBytesAt(at, 1).data());
  }
};

TEST_F(DirectoriesTest, ChangeDirectoryFollowsRelativePathsAndDotsPerDrive) {
  MakeHostDirectory("Work/Src");
  // Fields left out expect no error and an empty directory, which is the root, since DOS answers
  // the path without drive or leading backslash.
  const struct {
    std::string_view to;
    DosError error = DosError::None;
    std::string_view currentC, currentD;
  } steps[] = {
      {.to = "work", .currentC = "WORK"},
      {.to = "src", .currentC = "WORK\\SRC"},
      {.to = "..", .currentC = "WORK"},
      {.to = ".\\SRC\\..\\..\\WORK\\.", .currentC = "WORK"},
      {.to = "D:DATA",
       .currentC = "WORK",
       .currentD = "DATA"},  // another drive, current drive stays C:
      {.to = "D:old", .currentC = "WORK", .currentD = "DATA\\OLD"},
      {.to = "D:\\", .currentC = "WORK"},
      {.to = "\\"},
      {.to = "..", .error = DosError::PathNotFound},
      {.to = "MISSING", .error = DosError::PathNotFound},
      {.to = "X:\\", .error = DosError::PathNotFound},
      {.to = "WORK/SRC/", .currentC = "WORK\\SRC"},
  };
  // Each step starts where the one before it ended. From WORK, .\SRC\..\..\WORK\. goes to
  // WORK\SRC, back to WORK, up to the root and into WORK again. A failing step must leave both
  // drives where they were, which is why the failures after "\" still expect empty strings.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.to);
    EXPECT_EQ(DosChangeDirectory(Name(step.to)).Error, step.error);
    EXPECT_EQ(CurrentDirectory(), step.currentC);
    EXPECT_EQ(CurrentDirectory(4), step.currentD);
  }
  EXPECT_EQ(DosGetCurrentDrive(), 2);
  EXPECT_EQ(CurrentDirectory(24), "error 15");
}

TEST_F(DirectoriesTest, SelectDriveChangesTheDriveRelativeNamesUse) {
  // Selecting counts from 0, so 3 is D:. The answer is the number of drives, not the drive
  // selected.
  EXPECT_EQ(DosSelectDrive(3), 26);
  EXPECT_EQ(DosGetCurrentDrive(), 3);
  EXPECT_TRUE(DosChangeDirectory(Name("DATA")).Ok());
  WriteHostFile("d/Data/Old/F.TXT", "on d");
  // The name has neither drive nor leading backslash, so it resolves through both the selected
  // drive and its current directory, to D:\DATA\OLD\F.TXT.
  const uint16_t handle = Opened(DosOpen(Name("OLD\\F.TXT"), OpenRead));
  EXPECT_EQ(Read(handle, 10), "on d");
  DosClose(handle);
  // A bad drive number is noticed only by asking for the current drive afterwards, which must
  // still be D:.
  DosSelectDrive(20);  // U: does not exist
  EXPECT_EQ(DosGetCurrentDrive(), 3);
}

TEST_F(DirectoriesTest, DirectoriesLongerThanDosKeepsAnswerThree) {
  // 63 characters after "C:\\", the most DOS keeps.
  std::string path = "C:";
  // Six names of 8 characters, one of 9 with its dot, and the 6 backslashes between them give 48 +
  // 9 + 6 = 63.
  for (std::string_view name :
       {"DIRNAME1", "DIRNAME2", "DIRNAME3", "DIRNAME4", "DIRNAME5", "DIRNAME6", "DIRNA.EXT"}) {
    path += "\\" + std::string(name);
    ASSERT_TRUE(DosMakeDirectory(Name(path)).Ok()) << path;
  }
  EXPECT_TRUE(DosChangeDirectory(Name(path)).Ok());
  EXPECT_EQ(CurrentDirectory().size(), 63u);
  // One more level would need 63 + 2 = 65 characters. The relative and the absolute spelling must
  // both be refused, so the limit applies to the resolved path.
  EXPECT_EQ(DosMakeDirectory(Name("X")).Error, DosError::PathNotFound);
  EXPECT_EQ(DosMakeDirectory(Name(path + "\\X")).Error, DosError::PathNotFound);
  // The limit counts directories only, so a file may still be created in the deepest one.
  EXPECT_EQ(DosCreate(Name("FILE.TXT"), 0).Error, DosError::None);
  EXPECT_TRUE(DosChangeDirectory(Name("..")).Ok());
  // The parent path is 63 - 10 = 53 characters long, so \X fits there.
  EXPECT_TRUE(DosMakeDirectory(Name("X")).Ok());
}

TEST_F(DirectoriesTest, MakeAndRemoveAnswerAsDos) {
  EXPECT_TRUE(DosMakeDirectory(Name("newdir")).Ok());
  EXPECT_TRUE(fs::is_directory(HostPath("NEWDIR")));
  WriteHostFile("FULL/FILE", "");
  // The rows run in order. NEWDIR exists from the call above, so making it again is refused, and
  // the last row removes it. FULL cannot go while it holds a file, and removing FULL\FILE answers
  // PathNotFound because a file is no directory.
  const struct {
    std::string_view name;
    bool make;
    DosError error;
  } cases[] = {
      {"NEWDIR", true, DosError::AccessDenied},      {"FULL\\FILE", true, DosError::AccessDenied},
      {"NOPARENT\\X", true, DosError::PathNotFound}, {"NUL", true, DosError::AccessDenied},
      {"FULL", false, DosError::AccessDenied},       {"FULL\\FILE", false, DosError::PathNotFound},
      {"MISSING", false, DosError::PathNotFound},    {"\\", false, DosError::AccessDenied},
      {"D:\\", false, DosError::AccessDenied},       {"NEWDIR", false, DosError::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((c.make ? DosMakeDirectory(Name(c.name)) : DosRemoveDirectory(Name(c.name))).Error,
              c.error);
  }
  EXPECT_FALSE(fs::exists(HostPath("NEWDIR")));
}

TEST_F(DirectoriesTest, TheCurrentDirectoryAndWhatHoldsItStay) {
  MakeHostDirectory("A/B");
  ASSERT_TRUE(DosChangeDirectory(Name("A\\B")).Ok());
  EXPECT_EQ(DosRemoveDirectory(Name("C:\\A\\B")).Error, DosError::CurrentDirectory);
  // A directory above the current one is held as well, since removing it would take the current
  // directory along.
  EXPECT_EQ(DosRemoveDirectory(Name("C:\\A")).Error, DosError::CurrentDirectory);
  // Renaming the same directory answers AccessDenied, not the CurrentDirectory error that removal
  // gives.
  EXPECT_EQ(DosRename(Name("C:\\A"), Name("C:\\Z", 1)).Error, DosError::AccessDenied);
  // On another drive the same names are other directories.
  EXPECT_TRUE(DosMakeDirectory(Name("D:\\A")).Ok());
  // D:\A can go although A is part of the current path on C:, so the check must compare the drive
  // as well as the name.
  EXPECT_TRUE(DosRemoveDirectory(Name("D:\\A")).Ok());
  EXPECT_TRUE(fs::is_directory(HostPath("A/B")));
}

TEST_F(DirectoriesTest, HostDirectoriesWithoutWriteBitsTakeNoNewEntries) {
  MakeHostDirectory("LOCKED");
  WriteHostFile("LOCKED/IN", "x");
  // Read and execute stay, so names inside can still be listed and looked up. Root is not held
  // back by these bits on the host, so for root the refusals below must come from a check in the
  // DOS calls themselves.
  fs::permissions(HostPath("LOCKED"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(DosGetAttributes(Name("LOCKED")).Value, AttrDirectory | AttrReadOnly);
  EXPECT_EQ(DosCreate(Name("LOCKED\\NEW"), 0).Error, DosError::AccessDenied);
  EXPECT_EQ(DosMakeDirectory(Name("LOCKED\\SUB")).Error, DosError::AccessDenied);
  EXPECT_EQ(DosDelete(Name("LOCKED\\IN")).Error, DosError::AccessDenied);
  EXPECT_EQ(DosCreateUnique(Name("C:\\LOCKED\\"), 0).Error, DosError::AccessDenied);
  EXPECT_EQ(DosRename(Name("LOCKED\\IN"), Name("LOCKED\\OUT", 1)).Error, DosError::AccessDenied);
  // The listing is taken from the host to show that no refused call left a new entry behind, and
  // that IN was neither deleted nor renamed.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(HostPath("LOCKED")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"IN"});
}

TEST_F(DirectoriesTest, TheReadOnlyBitOfADirectoryLeavesItOpenToNewEntries) {
  WriteHostFile("d/Data/OLD.TXT", "");
  const auto before = fs::status(root.Path() / "d" / "Data").permissions();
  ASSERT_TRUE(DosSetAttributes(Name("D:\\DATA"), AttrDirectory | AttrReadOnly).Ok());
  // The attribute is accepted, but the host permissions stay as they were. Taking away the write
  // bits would give the locked directory of the test above.
  EXPECT_EQ(fs::status(root.Path() / "d" / "Data").permissions(), before);
  // The order matters: the rename turns OLD.TXT into MOVED.TXT, which the delete then removes. The
  // lambdas capture nothing, so they convert to plain function pointers.
  const struct {
    std::string_view what;
    DosAnswer (*change)();
  } changes[] = {
      {"create", [] { return DosCreate(Name("D:\\DATA\\NEW.TXT"), 0); }},
      {"mkdir", [] { return DosMakeDirectory(Name("D:\\DATA\\SUB")); }},
      {"rename",
       [] { return DosRename(Name("D:\\DATA\\OLD.TXT"), Name("D:\\DATA\\MOVED.TXT", 1)); }},
      {"delete", [] { return DosDelete(Name("D:\\DATA\\MOVED.TXT")); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    const DosAnswer answer = c.change();
    EXPECT_EQ(answer.Error, DosError::None);
    // Of these calls only the create answers with a handle that has to be closed.
    if (c.what == "create" && answer.Ok()) DosClose(answer.Value);
  }
  EXPECT_TRUE(fs::exists(root.Path() / "d" / "Data" / "NEW.TXT"));
  EXPECT_TRUE(fs::is_directory(root.Path() / "d" / "Data" / "SUB"));
  EXPECT_FALSE(fs::exists(root.Path() / "d" / "Data" / "OLD.TXT"));
}

TEST_F(DirectoriesTest, RenameMovesFilesOnOneDriveOnly) {
  WriteHostFile("OLD.TXT", "content");
  WriteHostFile("TAKEN", "");
  EXPECT_EQ(DosRename(Name("OLD.TXT"), Name("D:\\NEW.TXT", 1)).Error, DosError::NotSameDevice);
  // An existing target is never overwritten. OLD.TXT keeps its content for the successful move
  // below.
  EXPECT_EQ(DosRename(Name("OLD.TXT"), Name("TAKEN", 1)).Error, DosError::AccessDenied);
  EXPECT_EQ(DosRename(Name("NONE"), Name("X", 1)).Error, DosError::FileNotFound);
  EXPECT_TRUE(DosMakeDirectory(Name("INTO")).Ok());
  EXPECT_TRUE(DosRename(Name("OLD.TXT"), Name("into\\new.txt", 1)).Ok());
  EXPECT_EQ(ReadHostFile("INTO/NEW.TXT"), "content");
  // A directory keeps its parent.
  EXPECT_EQ(DosRename(Name("INTO"), Name("D:\\DATA\\INTO", 1)).Error, DosError::NotSameDevice);
  // This would move OLD from D:\DATA to the root of D:, which is refused for a directory. The next
  // rename changes only the name within D:\DATA and succeeds.
  EXPECT_EQ(DosRename(Name("D:\\DATA\\OLD"), Name("D:\\NEWER", 1)).Error, DosError::AccessDenied);
  EXPECT_TRUE(DosRename(Name("D:\\DATA\\OLD"), Name("D:\\DATA\\OLDER", 1)).Ok());
  EXPECT_TRUE(fs::is_directory(root.Path() / "d" / "Data" / "OLDER"));
}

TEST_F(DirectoriesTest, AttributesComeFromTheHost) {
  WriteHostFile("PLAIN", "");
  EXPECT_EQ(DosGetAttributes(Name("PLAIN")).Value, AttrArchive);
  EXPECT_EQ(DosGetAttributes(Name("D:\\DATA")).Value, AttrDirectory);
  EXPECT_EQ(DosGetAttributes(Name("C:\\")).Value, AttrDirectory);
  EXPECT_EQ(DosGetAttributes(Name("NUL")).Value, 0);
  EXPECT_EQ(DosGetAttributes(Name("NONE")).Error, DosError::FileNotFound);
  // The volume and directory bits and 0x40 cannot be set on a file.
  EXPECT_EQ(DosSetAttributes(Name("PLAIN"), AttrVolume).Error, DosError::AccessDenied);
  EXPECT_EQ(DosSetAttributes(Name("PLAIN"), AttrDirectory).Error, DosError::AccessDenied);
  EXPECT_EQ(DosSetAttributes(Name("PLAIN"), 0x40).Error, DosError::AccessDenied);
  EXPECT_TRUE(DosSetAttributes(Name("PLAIN"), AttrHidden | AttrReadOnly).Ok());
  // The hidden bit was accepted but does not come back, while the archive bit shows although the
  // call did not ask for it. Only the read-only bit had a lasting effect.
  EXPECT_EQ(DosGetAttributes(Name("PLAIN")).Value, AttrArchive | AttrReadOnly);
}

}  // namespace
