/*
 * Checks the translation between DOS names and host names in both directions. The first two tests
 * work on bare text: one name brought to 8.3 form, and patterns matched in FCB form. The others
 * run on a started machine whose C: is a temporary host directory: they fill it, list it for the
 * DOS name of each entry, and then look those names up again to see that they lead back. Aliases
 * handed out are remembered between calls, so within a test the order in which files appear and
 * are looked up decides their numbers. The later fixtures add nested drives and symlinks, where a
 * name must resolve without leaving its drive.
 */
#include "dos/kernel/fs/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>

#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/paths.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

// The base is cut to 8 characters and the extension to 3 without any "~1": "verylongname.text"
// becomes VERYLONG.TEX. A single trailing dot is dropped, while a second dot or an empty base
// makes the name invalid.
TEST(CanonicalNameTest, UpperCasesCutsAndRejectsAsDosDoes) {
  const struct {
    std::string_view text;
    bool wildcards = false;  // allowed
    bool valid;
    std::string_view name;
  } cases[] = {
      {.text = "readme.txt", .valid = true, .name = "README.TXT"},
      {.text = "verylongname.text", .valid = true, .name = "VERYLONG.TEX"},
      {.text = "noext", .valid = true, .name = "NOEXT"},
      {.text = "trail.", .valid = true, .name = "TRAIL"},
      {.text = "\x81"
               "ber",
       .valid = true,
       .name = "\x9A"
               "BER"},  // ü becomes Ü
      {.text = "a$b!c", .valid = true, .name = "A$B!C"},
      {.text = "a.b.c", .valid = false},
      {.text = ".ext", .valid = false},
      {.text = "", .valid = false},
      {.text = "sp ace", .valid = false},
      {.text = "plus+", .valid = false},
      {.text = "semi;", .valid = false},
      {.text = "ctl\x01", .valid = false},
      {.text = "*.exe", .valid = false},
      {.text = "*.exe", .wildcards = true, .valid = true, .name = "*.EXE"},
      {.text = "prog?.c*", .wildcards = true, .valid = true, .name = "PROG?.C*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string name;
    EXPECT_EQ(CanonicalName(c.text, c.wildcards, name), c.valid);
    // A refused name must leave the result empty, with no half-converted text in it.
    EXPECT_EQ(name, c.valid ? c.name : "");
  }
}

// An FCB name is 8 + 3 characters padded with blanks, and "*" fills the rest of its field with
// "?". "PROG?.*" thus matches PROG.C, as "?" also accepts a blank, but not PROG12.C, whose "2"
// meets a blank in the pattern. A lone "*" leaves the extension blank and so misses ANY.TXT.
TEST(FcbNameTest, PatternsMatchAsInAnFcb) {
  const struct {
    std::string_view pattern, name;
    bool matches;
  } cases[] = {
      {"*.*", "ANY.TXT", true},    {"*.*", "NOEXT", true},       {"*", "NOEXT", true},
      {"*", "ANY.TXT", false},     {"*.EXE", "PROG.EXE", true},  {"*.EXE", "PROG.COM", false},
      {"PROG?.*", "PROG.C", true}, {"PROG?.*", "PROG1.C", true}, {"PROG?.*", "PROG12.C", false},
      {"A*.T?T", "ABC.TXT", true}, {"A*.T?T", "BBC.TXT", false}, {"*.*", "..", true},
      {"FILE", "FILE", true},      {"FILE", "FILE.X", false},    {"????????.???", ".", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + std::string(c.name));
    EXPECT_EQ(FcbNameMatches(ToFcbName(c.pattern), ToFcbName(c.name)), c.matches);
  }
}

class DosNamesTest : public DosTest {
 protected:
  // Keyed by host name, which is unique within a directory, so no entry is lost even if two were
  // given the same DOS name. The order of the listing is not kept.
  std::map<std::string, std::string> Listed(const fs::path& directory) const {
    std::map<std::string, std::string> names;
    for (const DosEntry& entry : ListDosEntries(directory.string()))
      names[entry.HostName] = entry.DosName;
    return names;
  }
};

// A name that fits 8.3 is only upper-cased. Otherwise the base is cut to make room for "~1" and
// the extension to 3 characters. Blanks and leading dots vanish, "+" and bytes that are no valid
// UTF-8 become "_", and the last dot starts the extension: "archive.tar.gz" gives ARCHIV~1.GZ. An
// extension that is too long is enough for an alias, as with PAGE~1.HTM.
TEST_F(DosNamesTest, HostNamesThatAreNo83NameGetAliases) {
  const struct {
    std::string_view hostName, dosName;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"Makefile", "MAKEFILE"},
      {"CMakeLists.txt", "CMAKEL~1.TXT"},
      {"my file.txt", "MYFILE~1.TXT"},
      {".bashrc", "BASHRC~1"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"page.html", "PAGE~1.HTM"},
      {"a+b.txt", "A_B~1.TXT"},
      {"über.txt",
       "\x9A"
       "BER.TXT"},
      {"Übersicht.txt",
       "\x9A"
       "BERSI~1.TXT"},
      {"\xFF\xFE.txt", "__~1.TXT"},  // no valid UTF-8
      {"odd.", "ODD~1"},
  };
  // All the files share one directory, so the table must not hold two names with the same
  // shortened form, or one of them would get "~2".
  for (const auto& c : cases) WriteHostFile(c.hostName, "");
  const auto names = Listed(root.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostName);
    // Stops here if the entry is missing, since at() would throw on the next line.
    ASSERT_TRUE(names.contains(std::string(c.hostName)));
    EXPECT_EQ(names.at(std::string(c.hostName)), c.dosName);
  }
}

TEST_F(DosNamesTest, CollidingNamesAreNumberedInTheOrderOfTheHostNames) {
  // Adding 100 gives each number three digits, so the order of the names as text is also their
  // numeric order.
  for (int i = 1; i <= 10; ++i) WriteHostFile("longname" + std::to_string(100 + i) + ".txt", "");
  WriteHostFile("LONGNA~3.TXT", "");  // a real 8.3 name keeps its own name
  WriteHostFile("README.TXT", "upper");
  WriteHostFile("readme.txt", "lower");
  const auto names = Listed(root.Path());
  EXPECT_EQ(names.at("LONGNA~3.TXT"), "LONGNA~3.TXT");
  EXPECT_EQ(names.at("longname101.txt"), "LONGNA~1.TXT");
  EXPECT_EQ(names.at("longname102.txt"), "LONGNA~2.TXT");
  // Number 3 is taken by the real file, so the third long name moves on to 4 and the ones after it
  // shift too: 109 gets 10 and 110 gets 11. Two digits cost the stem one more character, LONGN
  // instead of LONGNA, to stay within 8.
  EXPECT_EQ(names.at("longname103.txt"), "LONGNA~4.TXT");
  EXPECT_EQ(names.at("longname109.txt"), "LONGN~10.TXT");
  EXPECT_EQ(names.at("longname110.txt"), "LONGN~11.TXT");
  EXPECT_EQ(names.at("README.TXT"), "README.TXT");
  // Upper-cased, both spellings give README.TXT. The entry already written that way keeps it and
  // the other is numbered.
  EXPECT_EQ(names.at("readme.txt"), "README~1.TXT");
  // The same directory lists the same way again.
  EXPECT_EQ(Listed(root.Path()), names);
}

// A program holds a DOS path (TMP, its own directory) for as long as it
// runs: a name sorting before its alias that comes or goes meanwhile must
// not make the path name another directory, or none.
TEST_F(DosNamesTest, AnAliasStaysWithItsEntryWhileOtherNamesComeAndGo) {
  const auto dosPathOf = [&](const char* name) {
    std::string dosPath;
    EXPECT_TRUE(HostToDosPath((root.Path() / "tmp" / name).string(), dosPath));
    return dosPath;
  };
  // Each directory holds an OWN.TXT with a different text, so what is read tells which directory
  // the path led to.
  const auto readAt = [&](const std::string& dosPath) {
    const uint16_t handle = Opened(DosOpen(Name(dosPath + "\\OWN.TXT"), OpenRead));
    const std::string text = Read(handle, 20);
    DosClose(handle);
    return text;
  };
  WriteHostFile("tmp/Long Name M/OWN.TXT", "own");
  const std::string held = dosPathOf("Long Name M");
  EXPECT_EQ(held, "C:\\TMP\\LONGNA~1");
  // Numbering afresh in name order would now give "~1" to this directory, and the held path would
  // silently lead into it.
  WriteHostFile("tmp/Long Name A/OWN.TXT", "sorts before");
  EXPECT_EQ(readAt(held), "own");
  EXPECT_EQ(dosPathOf("Long Name A"), "C:\\TMP\\LONGNA~2");
  // Frees "~2", which the next newcomer, "Long Name B", then takes. "~1" stays with its owner
  // although B sorts before M.
  fs::remove_all(root.Path() / "tmp" / "Long Name A");
  WriteHostFile("tmp/Long Name B/OWN.TXT", "came later");
  EXPECT_EQ(readAt(held), "own");
  EXPECT_EQ(dosPathOf("Long Name M"), held);
  EXPECT_EQ(dosPathOf("Long Name B"), "C:\\TMP\\LONGNA~2");
  // A machine that starts hands them out in the order of the host names.
  ForgetHandedOutAliases();
  EXPECT_EQ(dosPathOf("Long Name B"), "C:\\TMP\\LONGNA~1");
  EXPECT_EQ(readAt(held), "came later");
}

TEST_F(DosNamesTest, FilesAndDirectoriesAreReachedThroughTheirAliases) {
  WriteHostFile("Program Files/Long Name Tool/settings.json", "{}");
  const uint16_t handle = Opened(DosOpen(Name("C:\\PROGRA~1\\LONGNA~1\\SETTIN~1.JSO"), OpenRead));
  EXPECT_EQ(Read(handle, 10), "{}");
  DosClose(handle);
  // Aliases are found in lower case too, and a path without a drive letter is looked up on the
  // current drive.
  EXPECT_TRUE(DosChangeDirectory(Name("\\progra~1\\longna~1")).Ok());
  std::string dosPath;
  ASSERT_TRUE(HostToDosPath((root.Path() / "Program Files" / "Long Name Tool").string(), dosPath));
  EXPECT_EQ(dosPath, "C:\\PROGRA~1\\LONGNA~1");
}

class HostToDosTest : public DosNamesTest {
 protected:
  // D: lies inside the tree of C:, so its files are within reach of both drives. Its root has to
  // be created here, before the machine is configured with it.
  void Configure(MachineConfig& c) override {
    fs::create_directories(root.Path() / "d drive" / "Sub");
    c.Drives[3] = DriveConfig{DriveState::Mapped, (root.Path() / "d drive").string(), false, {}};
  }
};

// Where two roots contain a path the deeper one wins: "d drive/Sub" is D:\SUB, not a directory
// below C:. The path need not exist: "new file.txt" gets the alias it would have as a file.
// "lib/.." is removed as text, although there is no "lib". A path above the drive roots is not
// held, and the result stays empty.
TEST_F(HostToDosTest, HostPathsBecomeDosPathsOnTheDriveThatHoldsThemClosest) {
  WriteHostFile("usr/bin/tool", "");
  const struct {
    fs::path host;
    bool held;
    std::string_view dos;
  } cases[] = {
      {root.Path(), true, "C:\\"},
      {root.Path() / "usr" / "bin", true, "C:\\USR\\BIN"},
      {root.Path() / "usr" / "bin" / "", true, "C:\\USR\\BIN"},
      {root.Path() / "usr" / "." / "lib" / ".." / "bin" / "tool", true, "C:\\USR\\BIN\\TOOL"},
      {root.Path() / "d drive", true, "D:\\"},
      {root.Path() / "d drive" / "Sub" / "new file.txt", true, "D:\\SUB\\NEWFIL~1.TXT"},
      {root.Path() / "not there" / "x", true, "C:\\NOTTHE~1\\X"},
      {root.Path().parent_path(), false, ""},
      {"/", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host.string());
    std::string dos;
    EXPECT_EQ(HostToDosPath(c.host.string(), dos), c.held);
    EXPECT_EQ(dos, c.held ? c.dos : "");
  }
  std::string dos;
  EXPECT_FALSE(HostToDosPath("", dos));
}

// Any host names a directory may hold: each gets a DOS name of its own that
// is a valid name and leads back to it.
TEST_F(DosNamesTest, RandomHostNamesGetDistinctValidNamesThatLeadBackToThem) {
  // The fixed seed makes each run try the same names, so a failure can be repeated.
  std::mt19937 random(1995);
  std::set<std::string> created;
  const fs::path dir = root.Path() / "R";
  fs::create_directories(dir);
  for (int i = 0; i < 300; ++i) {
    std::string name;
    const size_t length = 1 + random() % 20;
    for (size_t k = 0; k < length; ++k) {
      char c = char(random() % 256);
      // A slash and a zero byte are the two values a host file name cannot contain.
      if (c == '/' || c == '\0') c = 'x';
      name.push_back(c);
    }
    if (name == "." || name == "..") continue;
    const int fd = open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644);
    // A host file system may refuse some byte sequences. Such names are skipped and not counted.
    if (fd < 0) continue;
    close(fd);
    // The same name drawn twice opens the same file again, and the set counts it once, as the
    // listing does.
    created.insert(name);
  }
  const std::vector<DosEntry> entries = ListDosEntries(dir.string());
  ASSERT_EQ(entries.size(), created.size());
  std::set<std::string> dosNames;
  for (const DosEntry& entry : entries) {
    SCOPED_TRACE(entry.HostName);
    std::string canonical;
    EXPECT_TRUE(CanonicalName(entry.DosName, false, canonical));
    // The DOS name must already be in canonical form: if converting it changed anything, a program
    // typing the listed name would look for another one.
    EXPECT_EQ(canonical, entry.DosName);
    EXPECT_TRUE(dosNames.insert(entry.DosName).second);
    DosPath path;
    HostTarget target;
    const std::string text = "C:\\R\\" + entry.DosName;
    ASSERT_EQ(LocateName(text, false, DiskAccess::Read, path, target), DosError::None);
    // A device name wins over a file in the directory, so there is no host path to compare.
    if (target.Kind == EntryKind::Device) continue;  // a host file named like NUL.x
    EXPECT_EQ(target.HostPath, (dir / entry.HostName).string());
  }
}

// Host names that are other spellings of one another, or one file under two
// spellings: each DOS name leads to the entry the listing gives it.
TEST_F(DosNamesTest, SpellingsOfOneNameLeadToTheEntriesTheListingNames) {
  MakeHostDirectory("S/TMP");
  MakeHostDirectory("S/tmp");
  WriteHostFile("S/README.TXT", "upper");
  WriteHostFile("S/readme.txt", "lower");
  WriteHostFile("S/Data.Txt", "mixed");
  WriteHostFile("S/FILE", "one file");
  // Both spellings are one file with one inode, so a lookup cannot tell them apart by comparing
  // file identity. It has to arrive at the spelling that the listing paired with the DOS name.
  fs::create_hard_link(HostPath("S/FILE"), HostPath("S/file"));
  WriteHostFile("S/NOTE", "one file");
  fs::create_hard_link(HostPath("S/NOTE"), HostPath("S/note"));
  WriteHostFile("S/LONGFILENAME.TXT", "");
  WriteHostFile("S/12345678", "");
  // The backquote is 0x60, directly below "a" at 0x61, which tests the edge of the range that
  // upper-casing shifts.
  WriteHostFile("S/A`B", "");
  WriteHostFile("S/a`b", "");
  WriteHostFile("S/`1", "");
  // The target is relative, so the host resolves it from the directory of the link, to "S/tmp".
  fs::create_directory_symlink("tmp", HostPath("S/LINK"));
  const fs::path dir = root.Path() / "S";
  const std::vector<DosEntry> entries = ListDosEntries(dir.string());
  ASSERT_EQ(entries.size(), 15u);
  for (const DosEntry& entry : entries) {
    SCOPED_TRACE(entry.HostName);
    DosPath path;
    HostTarget target;
    ASSERT_EQ(LocateName("C:\\S\\" + entry.DosName, false, DiskAccess::Read, path, target),
              DosError::None);
    EXPECT_EQ(target.HostPath, (dir / entry.HostName).string());
  }
  // A missing last name is no error: LocateName still gives the host path it would have, under the
  // directory the DOS name selects. TMP and TMP~1 therefore lead to different places, and LINK
  // stays in the path instead of its target. LONGFILE.TXT must not find LONGFILENAME.TXT merely
  // because cutting that name to 8 characters gives the same text.
  const struct {
    std::string_view name;
    EntryKind kind;
    std::string_view hostPath;
  } lookups[] = {
      {"C:\\S\\TMP\\NEW", EntryKind::Missing, "S/TMP/NEW"},
      {"C:\\S\\TMP~1\\NEW", EntryKind::Missing, "S/tmp/NEW"},
      {"C:\\S\\LINK\\NEW", EntryKind::Missing, "S/LINK/NEW"},
      {"C:\\S\\LONGFILE.TXT", EntryKind::Missing, "S/LONGFILE.TXT"},
      {"C:\\S\\LONGFI~1.TXT", EntryKind::File, "S/LONGFILENAME.TXT"},
      {"C:\\S\\DATA.TXT", EntryKind::File, "S/Data.Txt"},
  };
  for (const auto& c : lookups) {
    SCOPED_TRACE(c.name);
    DosPath path;
    HostTarget target;
    ASSERT_EQ(LocateName(c.name, false, DiskAccess::Read, path, target), DosError::None);
    EXPECT_EQ(target.Kind, c.kind);
    EXPECT_EQ(target.HostPath, HostPath(c.hostPath).string());
  }
}

TEST_F(DosNamesTest, ADirectoryLargerThanOneReadOfItsEntriesListsWhole) {
  const fs::path dir = root.Path() / "BIG";
  fs::create_directories(dir);
  constexpr size_t Count = 2000;
  // The names alone come to more than 86,000 bytes, at 43 characters and a number each.
  for (size_t i = 0; i < Count; ++i)
    WriteWholeFile(dir / ("a host file name long enough to fill reads " + std::to_string(i)), "");
  const std::vector<DosEntry> entries = ListDosEntries(dir.string());
  ASSERT_EQ(entries.size(), Count);
  EXPECT_TRUE(
      std::is_sorted(entries.begin(), entries.end(),
                     [](const DosEntry& a, const DosEntry& b) { return a.HostName < b.HostName; }));
}

// Drives whose configured root is a symlink, one of them made only after
// the start: a link inside that names the directory behind the root by its
// own path stays on the drive, one that leaves it does not.
class LinkedRootTest : public DosTest {
 protected:
  // The links in the real directory use its own absolute path. Compared as text with the
  // configured root, "d" or "e", even ABS.TXT would seem to lead outside, so the check has to use
  // the directory behind the root.
  void Configure(MachineConfig& c) override {
    WriteWholeFile(real.Path() / "IN" / "INSIDE.TXT", "inside");
    WriteWholeFile(outside.Path() / "SECRET.TXT", "secret");
    fs::create_symlink(real.Path() / "IN" / "INSIDE.TXT", real.Path() / "ABS.TXT");
    fs::create_symlink(outside.Path() / "SECRET.TXT", real.Path() / "OUT.TXT");
    fs::create_directory_symlink(real.Path(), root.Path() / "d");
    c.Drives[3] = DriveConfig{DriveState::Mapped, (root.Path() / "d").string(), false, {}};
    c.Drives[4] = DriveConfig{DriveState::Mapped, (root.Path() / "e").string(), false, {}};
  }

  TempDir real, outside;
};

TEST_F(LinkedRootTest, LinksStayWithinTheDirectoryBehindTheRoot) {
  // The machine is already running with E: set up, so a root resolved once at the start would miss
  // this link.
  fs::create_directory_symlink(real.Path(), root.Path() / "e");
  for (const std::string_view drive : {"D:", "E:"}) {
    SCOPED_TRACE(drive);
    const uint16_t handle = Opened(DosOpen(Name(std::string(drive) + "\\ABS.TXT"), OpenRead));
    EXPECT_EQ(Read(handle, 10), "inside");
    DosClose(handle);
    EXPECT_EQ(DosOpen(Name(std::string(drive) + "\\OUT.TXT"), OpenRead).Error,
              DosError::AccessDenied);
  }
}

// A drive holding symlinks into itself, out of it and to nothing.
class HostLinksTest : public DosTest {
 protected:
  // The base class must run first, as it starts the machine on whose drive the links are made.
  void SetUp() override {
    DosTest::SetUp();
    std::ofstream(outside.Path() / "SECRET.TXT") << "secret";
    WriteHostFile("IN/INSIDE.TXT", "inside");
    const struct {
      std::string_view name;
      fs::path target;
    } links[] = {
        {"LINK", outside.Path()},
        {"FLINK.TXT", outside.Path() / "SECRET.TXT"},
        {"UP", ".."},
        {"DANGLE.TXT", "NOWHERE.TXT"},
        {"INLINK", "IN"},
        {"INFILE.TXT", "IN/INSIDE.TXT"},
        {"EMPTYLNK", "EMPTY"},
    };
    MakeHostDirectory("EMPTY");
    for (const auto& link : links) fs::create_symlink(link.target, HostPath(link.name));
    // Without the FIFO, the PIPE case would fail for the wrong reason, so setup stops here.
    ASSERT_EQ(mkfifo(HostPath("PIPE").c_str(), 0666), 0);
  }

  TempDir outside;
};

TEST_F(HostLinksTest, LinksOnlyLeadWhereTheyStayOnTheDrive) {
  enum class Op {
    OpenRead,
    OpenWrite,
    Create,
    Delete,
    Rename,
    ChangeDir,
    MakeDir,
    RemoveDir,
    Attributes
  };
  // The cases run in order on one drive: NEW.TXT is created through INLINK before it is deleted. A
  // directory link that leaves the drive gives PathNotFound. As the last name, a link that leaves
  // or dangles is denied to open and create, while delete and the attribute call do not find it.
  const struct {
    Op op;
    std::string_view name;
    DosError error;
  } cases[] = {
      {Op::OpenRead, "C:\\LINK\\SECRET.TXT", DosError::PathNotFound},
      {Op::OpenRead, "C:\\UP\\SECRET.TXT", DosError::PathNotFound},
      {Op::OpenRead, "C:\\FLINK.TXT", DosError::AccessDenied},
      {Op::OpenWrite, "C:\\FLINK.TXT", DosError::AccessDenied},
      {Op::Create, "C:\\FLINK.TXT", DosError::AccessDenied},
      {Op::Create, "C:\\LINK\\NEW.TXT", DosError::PathNotFound},
      {Op::Delete, "C:\\LINK\\SECRET.TXT", DosError::PathNotFound},
      {Op::Delete, "C:\\FLINK.TXT", DosError::FileNotFound},
      {Op::Rename, "C:\\LINK\\SECRET.TXT", DosError::PathNotFound},
      {Op::ChangeDir, "C:\\LINK", DosError::PathNotFound},
      {Op::ChangeDir, "C:\\UP", DosError::PathNotFound},
      {Op::MakeDir, "C:\\LINK\\NEWDIR", DosError::PathNotFound},
      {Op::Attributes, "C:\\FLINK.TXT", DosError::FileNotFound},
      {Op::OpenRead, "C:\\DANGLE.TXT", DosError::AccessDenied},
      {Op::Create, "C:\\DANGLE.TXT", DosError::AccessDenied},
      {Op::Attributes, "C:\\DANGLE.TXT", DosError::FileNotFound},
      {Op::OpenRead, "C:\\PIPE", DosError::AccessDenied},
      {Op::OpenRead, "C:\\INLINK\\INSIDE.TXT", DosError::None},
      {Op::OpenWrite, "C:\\INFILE.TXT", DosError::None},
      {Op::Attributes, "C:\\INLINK", DosError::None},
      {Op::Create, "C:\\INLINK\\NEW.TXT", DosError::None},
      {Op::Delete, "C:\\INLINK\\NEW.TXT", DosError::None},
      {Op::RemoveDir, "C:\\LINK", DosError::PathNotFound},
      {Op::RemoveDir, "C:\\INLINK", DosError::AccessDenied},  // IN is not empty
      {Op::RemoveDir, "C:\\EMPTYLNK", DosError::None},
      {Op::ChangeDir, "C:\\INLINK", DosError::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FarPtr name = Name(c.name);
    DosAnswer answer;
    switch (c.op) {
      case Op::OpenRead: answer = DosOpen(name, OpenRead); break;
      case Op::OpenWrite: answer = DosOpen(name, OpenReadWrite); break;
      case Op::Create: answer = DosCreate(name, 0); break;
      case Op::Delete: answer = DosDelete(name); break;
      case Op::Rename: answer = DosRename(name, Name("C:\\GOT.TXT", 1)); break;
      case Op::ChangeDir: answer = DosChangeDirectory(name); break;
      case Op::MakeDir: answer = DosMakeDirectory(name); break;
      case Op::RemoveDir: answer = DosRemoveDirectory(name); break;
      case Op::Attributes: answer = DosGetAttributes(name); break;
    }
    EXPECT_EQ(answer.Error, c.error);
    // Only these operations return a handle. For the others the value means something else and
    // must not be closed.
    if (answer.Ok() && (c.op == Op::OpenRead || c.op == Op::OpenWrite || c.op == Op::Create))
      DosClose(answer.Value);
  }
  // Nothing outside changed, nothing was made through the dangling link.
  std::vector<std::string> outsideNames;
  for (const auto& entry : fs::directory_iterator(outside.Path()))
    outsideNames.push_back(entry.path().filename().string());
  EXPECT_EQ(outsideNames, std::vector<std::string>{"SECRET.TXT"});
  EXPECT_EQ(ReadWholeFile(outside.Path() / "SECRET.TXT"), "secret");
  // A host create that followed the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(HostPath("NOWHERE.TXT")));
  EXPECT_FALSE(fs::exists(HostPath("GOT.TXT")));
  // Removing a directory by its link takes away the link and leaves the directory behind it.
  EXPECT_FALSE(fs::is_symlink(HostPath("EMPTYLNK")));
  EXPECT_TRUE(fs::is_directory(HostPath("EMPTY")));
}

TEST_F(HostLinksTest, FindListsOnlyLinksThatStayOnTheDrive) {
  std::vector<std::string> names;
  for (DosAnswer answer = DosFindFirst(Name("C:\\*.*"), AttrDirectory); answer.Ok();
       answer = DosFindNext())
    names.push_back(View<FindData>(DosGetDta()).Name);
  // Besides the links that leave or dangle, the FIFO is left out as well.
  EXPECT_EQ(names, (std::vector<std::string>{"EMPTY", "EMPTYLNK", "IN", "INFILE.TXT", "INLINK"}));
}

// Any DOS text: an answer, never a crash or a read past the text.
TEST_F(DosNamesTest, RandomDosTextAlwaysGetsAnAnswer) {
  std::mt19937 random(6);
  MakeHostDirectory("A/B");
  // Separators, wildcards and dots are frequent here, so that many texts get past the first check
  // and into the path handling. The literal is split before "C" because the hex escape would
  // otherwise take it in as a further digit.
  const std::string alphabet =
      "aB.\\/:*?..\x81 \x01\xE5"
      "C";
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const size_t length = random() % 140;
    for (size_t k = 0; k < length; ++k)
      text.push_back(i % 2 ? char(random() % 256) : alphabet[random() % alphabet.size()]);
    DosPath path;
    HostTarget target;
    // Wildcards are allowed in every third round and the kind of text alternates, so both kinds
    // are tried with and without them.
    const DosError error = LocateName(text, i % 3 == 0, DiskAccess::Read, path, target);
    // Any error counts as an answer. The limits below apply to the names that were accepted.
    if (error != DosError::None) continue;
    EXPECT_LT(path.Drive, DriveCount);
    // The last name is not part of the directory. For the root the list is empty, and size() - 1
    // would wrap to a huge count.
    EXPECT_LE(
        DirectoryText(std::span(path.Names).first(path.Names.empty() ? 0 : path.Names.size() - 1))
            .size(),
        MaxDirectoryLength);
    std::string dos;
    // A host path that was found must lie on a drive, so it converts back to a DOS path.
    EXPECT_TRUE(target.HostPath.empty() || HostToDosPath(target.HostPath, dos) ||
                target.Kind == EntryKind::Device);
  }
}

}  // namespace
