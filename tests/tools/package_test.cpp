// Packages of pack as real processes: what pack takes and refuses, and
// what a package does run as the installer runs it and by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/smallfs.h"
#include "tests/tools/mkinstall_fixture.h"
#include "tools/mkinstall/installlog.h"
#include "tools/mkinstall/pack.h"

using namespace dos;

namespace {

using namespace mkinstall_test;

// Files, a subdirectory, modes, times to the nanosecond and a link inside.
class PackTest : public MkinstallTest {
 protected:
  void SetUp() override {
    WriteWholeFile(source / "PROG.EXE", "program");
    WriteWholeFile(source / "SUB" / "DEEPER" / "DATA.BIN", std::string(100000, 'd'));
    WriteWholeFile(source / "SUB" / "NOTES.TXT", "notes");
    fs::create_directories(source / "EMPTY");
    fs::create_symlink("SUB/NOTES.TXT", source / "NOTES.LNK");
    chmod((source / "PROG.EXE").c_str(), 0751);
    chmod((source / "SUB" / "NOTES.TXT").c_str(), 0640);
    chmod((source / "SUB" / "DEEPER").c_str(), 0700);
    long nanoseconds = 123456789;
    for (const char* name :
         {"PROG.EXE", "SUB/DEEPER/DATA.BIN", "SUB/NOTES.TXT", "SUB/DEEPER", "SUB", "EMPTY"}) {
      const struct timespec times[2] = {{800000000, 0}, {900000000 + nanoseconds, nanoseconds}};
      utimensat(AT_FDCWD, (source / name).c_str(), times, AT_SYMLINK_NOFOLLOW);
      nanoseconds += 1111;
    }
  }
};

TEST_F(PackTest, PackageUnpacksEveryFileWithModesAndTimes) {
  const Outcome packed = Mkinstall({"pack", "source"}, work.Path());
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  EXPECT_NE(packed.output.find("3 files, 3 directories, 1 links"), std::string::npos)
      << packed.output;
  EXPECT_EQ(Mkinstall({"verify", "INSTALL.DAT"}, work.Path()).exitCode, 0);

  const Outcome run = RunPackage(work.Path() / "INSTALL.DAT", target);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("SUB/DEEPER/DATA.BIN"), std::string::npos) << "says what it unpacks";
  for (const char* name :
       {"PROG.EXE", "SUB/DEEPER/DATA.BIN", "SUB/NOTES.TXT", "SUB/DEEPER", "SUB", "EMPTY"}) {
    const struct stat from = Stat(source / name), to = Stat(target / name);
    EXPECT_EQ(from.st_mode, to.st_mode) << name;
    EXPECT_EQ(from.st_mtim.tv_sec, to.st_mtim.tv_sec) << name;
    EXPECT_EQ(from.st_mtim.tv_nsec, to.st_mtim.tv_nsec) << name;
    if (S_ISREG(from.st_mode)) {
      EXPECT_EQ(ReadWholeFile(source / name), ReadWholeFile(target / name)) << name;
    }
  }
  EXPECT_EQ(fs::read_symlink(target / "NOTES.LNK"), "SUB/NOTES.TXT");
  EXPECT_FALSE(fs::exists(target / "QMV$INST.EXE"));

  // The log names every member, in archive order, with what remove needs.
  const std::string digestOfData = Sha256Of(std::string(100000, 'd'));
  EXPECT_EQ(InstallLogOf(target),
            "installed: 7 members\n"
            "directory 0755 - - EMPTY\n"
            "link 0777 13 " +
                Sha256Of("SUB/NOTES.TXT") +
                " NOTES.LNK\n"
                "file 0751 7 " +
                Sha256Of("program") +
                " PROG.EXE\n"
                "directory 0755 - - SUB\n"
                "directory 0700 - - SUB/DEEPER\n"
                "file 0644 100000 " +
                digestOfData +
                " SUB/DEEPER/DATA.BIN\n"
                "file 0640 5 " +
                Sha256Of("notes") + " SUB/NOTES.TXT\n");
}

// What the description's space must hold: the files and the package's copy.
TEST_F(PackTest, PackSaysTheSpaceTheDescriptionNeeds) {
  const Outcome packed = Mkinstall({"pack", "source"}, work.Path());
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const uintmax_t package = fs::file_size(work.Path() / "INSTALL.DAT");
  EXPECT_NE(packed.output.find("space = " + std::to_string(100012 + package) + " (100012 unpacked"),
            std::string::npos)
      << packed.output;
}

// Beyond what the field holds, it says so.
TEST(SpaceForDescription, SaysWhenTheFieldCannotHoldIt) {
  MemberCounts counts;
  counts.UnpackedBytes = 2147483647 - 1000;
  EXPECT_EQ(SpaceForDescription(counts, 1000),
            "for the description: space = 2147483647 (2147482647 unpacked, 1000 of the "
            "package's copy)");
  EXPECT_EQ(SpaceForDescription(counts, 1001),
            "the installation needs 2147483648 bytes (2147482647 unpacked, 1001 of the package's "
            "copy); the description's space holds at most 2147483647, so the installer cannot "
            "check that much room");
}

TEST_F(PackTest, ADamagedPackageUnpacksNothing) {
  ASSERT_EQ(Mkinstall({"pack", "source", "PKG.DAT"}, work.Path()).exitCode, 0);
  std::string package = ReadWholeFile(work.Path() / "PKG.DAT");
  package[package.size() - 100] ^= 1;
  WriteWholeFile(work.Path() / "PKG.DAT", package);
  const Outcome run = RunPackage(work.Path() / "PKG.DAT", target);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("damaged"), std::string::npos) << run.output;
  EXPECT_EQ(NamesIn(target), std::set<std::string>{"INSTALL.LOG"});
  const std::string log = InstallLogOf(target);
  EXPECT_TRUE(log.starts_with("failed: ")) << log;
  EXPECT_NE(log.find("damaged"), std::string::npos) << log;
}

TEST_F(PackTest, ALinkLeavingTheDirectoryIsRefused) {
  for (const char* link : {"../outside", "/etc/passwd", "SUB/../../outside"}) {
    fs::remove(source / "OUT.LNK");
    fs::create_symlink(link, source / "OUT.LNK");
    const Outcome packed = Mkinstall({"pack", "source"}, work.Path());
    EXPECT_EQ(packed.exitCode, 1) << link;
    EXPECT_NE(packed.output.find("points outside the directory"), std::string::npos)
        << packed.output;
  }
  EXPECT_FALSE(fs::exists(work.Path() / "INSTALL.DAT"));
}

TEST_F(PackTest, ADirectoryBeyondTheLimitIsRefused) {
  std::mt19937 random(1);
  std::string noise(8500000, '\0');
  for (char& c : noise) c = char(random());
  WriteWholeFile(source / "NOISE.BIN", noise);
  const Outcome packed = Mkinstall({"pack", "source"}, work.Path());
  EXPECT_EQ(packed.exitCode, 1);
  EXPECT_NE(packed.output.find("would exceed the limit of 8388607 bytes"), std::string::npos)
      << packed.output;
  EXPECT_FALSE(fs::exists(work.Path() / "INSTALL.DAT"));
}

struct HostileCase {
  const char* name;
  std::vector<HandMember> members;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileArchiveTest : public MkinstallTest,
                           public ::testing::WithParamInterface<HostileCase> {};

// Refused before anything is written: the target holds only the log, which
// says why; --check finds the same without writing.
TEST_P(HostileArchiveTest, IsRefusedBeforeAnythingIsWritten) {
  const fs::path deep = work.Path() / "a" / "target";
  WriteHandMadePackage(work.Path() / "HOSTILE.DAT", GetParam().members);
  const Outcome check = RunByHand(work.Path() / "HOSTILE.DAT", {"--check"}, work.Path());
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_NE(check.output.find("refused"), std::string::npos) << check.output;
  const Outcome run = RunPackage(work.Path() / "HOSTILE.DAT", deep);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
  EXPECT_EQ(NamesIn(work.Path() / "a"), (std::set<std::string>{"target", "target/INSTALL.LOG"}));
  EXPECT_FALSE(fs::exists(work.Path() / "evil"));
  const std::string log = InstallLogOf(deep);
  EXPECT_TRUE(log.starts_with("failed: the package was refused; nothing was written\n")) << log;
  EXPECT_NE(log.find("refused: "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchiveTest,
    ::testing::Values(
        HostileCase{"DotDot", {{"ok.txt", AE_IFREG, ""}, {"../evil", AE_IFREG, ""}}},
        HostileCase{"DeepDotDot", {{"sub/../../evil", AE_IFREG, ""}}},
        HostileCase{"Absolute", {{"/tmp/evil-from-a-package", AE_IFREG, ""}}},
        HostileCase{"LinkOut", {{"out", AE_IFLNK, "../.."}}},
        HostileCase{"AbsoluteLink", {{"out", AE_IFLNK, "/etc"}}},
        HostileCase{"LinkChain", {{"d", AE_IFLNK, "."}, {"e", AE_IFLNK, "d/d/d/.."}}},
        HostileCase{
            "ChainThroughADirectory",
            {{"sub", AE_IFDIR, ""}, {"sub/up", AE_IFLNK, ".."}, {"esc2", AE_IFLNK, "sub/up/.."}}},
        HostileCase{"LinkLoop", {{"a", AE_IFLNK, "b"}, {"b", AE_IFLNK, "a"}}},
        HostileCase{"ThroughALink", {{"out", AE_IFLNK, "."}, {"out/../evil", AE_IFREG, ""}}},
        HostileCase{"IntoALink", {{"out", AE_IFLNK, "."}, {"out/evil", AE_IFREG, ""}}},
        HostileCase{"InsideAFile", {{"f", AE_IFREG, ""}, {"f/evil", AE_IFREG, ""}}},
        HostileCase{"BeforeItsDirectory", {{"sub/evil", AE_IFREG, ""}, {"sub", AE_IFDIR, ""}}},
        HostileCase{"Twice", {{"evil", AE_IFREG, ""}, {"evil", AE_IFREG, ""}}},
        HostileCase{"TheLogsName", {{"Install.Log", AE_IFREG, ""}}},
        HostileCase{"TheCopysName", {{"qmv$inst.exe", AE_IFREG, ""}}},
        HostileCase{"HardLink", {{"h", AE_IFREG, "/etc/passwd"}}},
        HostileCase{"Device", {{"fifo", AE_IFIFO, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every link that leads out is named, not only the first: by the links
// of the package itself before anything is written, and through what the
// target held before, after the writing, with each such link removed.
TEST_F(MkinstallTest, EveryLinkLeadingOutIsNamedAndNoneStays) {
  WriteHandMadePackage(work.Path() / "CHAIN.DAT", {{"sub", AE_IFDIR, ""},
                                                  {"sub/up", AE_IFLNK, ".."},
                                                  {"esc1", AE_IFLNK, "sub/up/.."},
                                                  {"esc2", AE_IFLNK, "sub/up/../x"}});
  Outcome run = RunPackage(work.Path() / "CHAIN.DAT", work.Path() / "chain");
  EXPECT_EQ(run.exitCode, 1);
  for (const char* link : {"the link esc1 points outside", "the link esc2 points outside"})
    EXPECT_NE(InstallLogOf(work.Path() / "chain").find(link), std::string::npos) << link;

  const fs::path existing = work.Path() / "existing";
  fs::create_directories(existing);
  fs::create_symlink("/", existing / "root");
  WriteHandMadePackage(work.Path() / "OUT.DAT", {{"ok.txt", AE_IFREG, ""},
                                                {"x", AE_IFLNK, "root/etc"},
                                                {"y", AE_IFLNK, "root"}});
  run = RunByHand(work.Path() / "OUT.DAT", {"--to", "existing"}, work.Path());
  EXPECT_EQ(run.exitCode, 1);
  const std::string log = InstallLogOf(existing);
  for (const char* link :
       {"the link x points outside; it was removed", "the link y points outside; it was removed"})
    EXPECT_NE(log.find(link), std::string::npos) << log;
  EXPECT_EQ(NamesIn(existing), (std::set<std::string>{"INSTALL.LOG", "root"}))
      << "what it wrote was taken back";
}

// A user runs the package by hand in a directory that holds a file of a
// member's name: nothing overwrites it, whatever the arguments.
struct HandRun {
  const char* name;
  std::vector<std::string> arguments;
  int exitCode;
  const char* says;
};

void PrintTo(const HandRun& c, std::ostream* out) { *out << c.name; }

class HandRunTest : public PackTest, public ::testing::WithParamInterface<HandRun> {};

TEST_P(HandRunTest, NeverOverwritesAFileOfAMembersName) {
  ASSERT_EQ(Mkinstall({"pack", "source"}, work.Path()).exitCode, 0);
  const fs::path user = work.Path() / "user";
  WriteWholeFile(user / "PROG.EXE", "the user's own");
  const Outcome run = RunByHand(work.Path() / "INSTALL.DAT", GetParam().arguments, user);
  EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
  EXPECT_EQ(ReadWholeFile(user / "PROG.EXE"), "the user's own");
  EXPECT_FALSE(fs::exists(user / "SUB"));
  EXPECT_FALSE(fs::exists(user / "NOTES.LNK"));
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, HandRunTest,
    ::testing::Values(
        HandRun{"None", {}, 1, "this directory holds PROG.EXE already"},
        HandRun{"List", {"--list"}, 0, "file 0644 100000 SUB/DEEPER/DATA.BIN"},
        HandRun{"Check", {"--check"}, 0, "every one of its 7 members may be unpacked"},
        HandRun{"ToHere", {"--to", "."}, 1, "this directory holds PROG.EXE already"},
        HandRun{"Help", {"--help"}, 0, "usage: INSTALL.DAT [--list | --check | --to DIRECTORY"},
        HandRun{"Unknown", {"--extract"}, 2, "usage: INSTALL.DAT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PackTest, ToUnpacksIntoANewDirectoryAndNotTwiceIntoOne) {
  ASSERT_EQ(Mkinstall({"pack", "source"}, work.Path()).exitCode, 0);
  const Outcome run = RunByHand(work.Path() / "INSTALL.DAT", {"--to", "new"}, work.Path());
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadWholeFile(work.Path() / "new" / "SUB" / "NOTES.TXT"), "notes");
  EXPECT_TRUE(InstallLogOf(work.Path() / "new").starts_with("installed: 7 members\n"));
  const std::string before = InstallLogOf(work.Path() / "new");
  const Outcome again = RunByHand(work.Path() / "INSTALL.DAT", {"--to", "new"}, work.Path());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("holds INSTALL.LOG already"), std::string::npos) << again.output;
  EXPECT_EQ(InstallLogOf(work.Path() / "new"), before) << "the log stays as it was";
}

// Names are bytes, whatever the locale: UTF-8 umlauts, a name that is no
// UTF-8, and names of 255 bytes go in and come out byte for byte.
class NameBytesTest : public MkinstallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NameBytesTest, PackAndInstallKeepEveryByte) {
  std::string umlauts255;
  for (int i = 0; i < 127; ++i) umlauts255 += "\xC3\xBC";
  umlauts255 += "x";
  const std::vector<std::string> names = {
      "Gr\xC3\xBC\xC3\x9F"
      "e.txt",
      "caf\xE9.txt", std::string(255, 'n'), umlauts255, "\xC3\x84rger/\xC3\x96l.txt"};
  for (const std::string& name : names) WriteWholeFile(source / name, "bytes of " + name);
  fs::create_symlink("caf\xE9.txt", source / "Verkn\xC3\xBCpfung");
  const std::vector<std::string> locale = {std::string("LC_ALL=") + GetParam()};
  const Outcome packed = RunProgram(MKINSTALL_PATH, {"pack", "source"}, work.Path(), locale);
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const Outcome run = RunPackage(work.Path() / "INSTALL.DAT", target, locale);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::set<std::string> installed = NamesIn(target);
  installed.erase("INSTALL.LOG");
  EXPECT_EQ(installed, NamesIn(source));
  for (const std::string& name : names)
    EXPECT_EQ(ReadWholeFile(target / name), "bytes of " + name) << name;
  EXPECT_EQ(fs::read_symlink(target / "Verkn\xC3\xBCpfung"), "caf\xE9.txt");
  EXPECT_NE(InstallLogOf(target).find(" caf\\xE9.txt\n"), std::string::npos)
      << "escaped in the log";
}

INSTANTIATE_TEST_SUITE_P(Locales, NameBytesTest, ::testing::Values("C", "C.UTF-8"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '.');
                           std::erase(name, '-');
                           return name;
                         });

TEST_F(PackTest, NamesTheInstallerOrThePackageTakeAreRefused) {
  for (const char* name : {"QMV$INST.EXE", "qmv$inst.exe", "INSTALL.LOG", "Install.Log"}) {
    WriteWholeFile(source / name, "x");
    const Outcome packed = Mkinstall({"pack", "source", "OUT.DAT"}, work.Path());
    EXPECT_EQ(packed.exitCode, 1) << name;
    EXPECT_NE(packed.output.find(std::string("refused: ") + name + ": "), std::string::npos)
        << packed.output;
    fs::remove(source / name);
  }
  EXPECT_FALSE(fs::exists(work.Path() / "OUT.DAT"));
  WriteWholeFile(source / "SUB" / "INSTALL.LOG", "a log of the program's own");
  EXPECT_EQ(Mkinstall({"pack", "source", "OUT.DAT"}, work.Path()).exitCode, 0)
      << "the names are the target's own only at its top";
}

TEST_F(MkinstallTest, AnEmptyDirectoryPacksWithAWarningAndInstallsNothing) {
  fs::create_directories(work.Path() / "empty");
  const Outcome packed = Mkinstall({"pack", "empty"}, work.Path());
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  EXPECT_NE(packed.output.find("warning: empty is empty"), std::string::npos) << packed.output;
  const Outcome run = RunPackage(work.Path() / "INSTALL.DAT", work.Path() / "target");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(InstallLogOf(work.Path() / "target"), "installed: 0 members\n");
}

// Runs on a machine without libarchive or the C++ library.
TEST_F(PackTest, APackageNeedsOnlyTheCLibrary) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build links the sanitizers' shared run-time into every program";
#endif
  ASSERT_EQ(Mkinstall({"pack", "source"}, work.Path()).exitCode, 0);
  const Outcome ldd = RunProgram("ldd", {(work.Path() / "INSTALL.DAT").string()}, work.Path());
  ASSERT_EQ(ldd.exitCode, 0) << ldd.output;
  std::istringstream lines(ldd.output);
  int libraries = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(line.find_first_not_of(" \t"));
    const bool cLibrary = name.starts_with("linux-vdso.so") || name.starts_with("libc.so.") ||
                          name.find("/ld-linux") != std::string::npos;
    EXPECT_TRUE(cLibrary) << line;
    libraries += name.starts_with("libc.so.");
  }
  EXPECT_EQ(libraries, 1) << ldd.output;
}

// The file system's free room is asked before anything is written.
TEST_F(PackTest, APackageTooBigForItsFileSystemIsRefusedBeforeAnyWrite) {
  WriteWholeFile(source / "SUB" / "LARGE.BIN", std::string(2 << 20, '\0'));
  ASSERT_EQ(Mkinstall({"pack", "source"}, work.Path()).exitCode, 0);
  const fs::path small = work.Path() / "small";
  const SmallFileSystem fileSystem(small, 1 << 20);
  if (!fileSystem.Mounted()) GTEST_SKIP() << fileSystem.Problem();
  const Outcome run = RunByHand(work.Path() / "INSTALL.DAT", {"--to", "small/target"}, work.Path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("not enough room here: the package needs"), std::string::npos)
      << run.output;
  EXPECT_EQ(NamesIn(small), (std::set<std::string>{"target", "target/INSTALL.LOG"}));
  EXPECT_NE(InstallLogOf(small / "target").find("the file system has"), std::string::npos);
}
}  // namespace
