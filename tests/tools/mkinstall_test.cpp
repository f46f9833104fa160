// mkinstall and the packages it makes, as real processes.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "installer/installconfig.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/packageformat.h"

namespace fs = std::filesystem;

namespace {

using Outcome = ProcessOutcome;

// Runs a program with arguments in a directory, in the test's environment.
Outcome Run(const std::string& program, std::vector<std::string> arguments,
            const fs::path& directory) {
  arguments.insert(arguments.begin(), program);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  return RunHostProcess(arguments, environment, directory);
}

Outcome Mkinstall(std::vector<std::string> arguments, const fs::path& directory) {
  return Run(MKINSTALL_PATH, std::move(arguments), directory);
}

// Runs a package as the installer does: a copy as an executable program,
// started in the directory it unpacks into.
Outcome RunPackage(const fs::path& package, const fs::path& target) {
  fs::create_directories(target);
  const fs::path copy = target / "QMV$INST.EXE";
  fs::copy_file(package, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  Outcome outcome = Run(copy.string(), {}, target);
  fs::remove(copy);
  return outcome;
}

struct stat Stat(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class MkinstallTest : public ::testing::Test {
 protected:
  TempDir work;
};

constexpr auto GoodDescription =
    "# an installation\n"
    "title = \"   MEIN PROGRAMM 2.0\"\n"
    "target = C:\\MEINPROG\n"
    "info = Erste Zeile mit Umlauten: äöü ÄÖÜ ß\n"
    "info =\n"
    "info = Dritte Zeile\r\n"
    "space = 123456\n"
    "closing = Viel Vergnügen!\n";

TEST_F(MkinstallTest, ConfigWritesTheScrambledRecord) {
  WriteWholeFile(work.Path() / "install.txt", GoodDescription);
  const Outcome outcome = Mkinstall({"config", "install.txt"}, work.Path());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
  const std::string bytes = ReadWholeFile(work.Path() / "INSTALL.CFG");
  ASSERT_EQ(bytes.size(), sizeof(InstallerConfigRecord));
  InstallerConfigRecord config;
  std::memcpy(&config, bytes.data(), sizeof config);
  EXPECT_NE(config.DefaultTarget, "C:\\MEINPROG") << "stored scrambled";
  DescrambleConfigTexts(config);
  EXPECT_EQ(config.ProgramTitle, "   MEIN PROGRAMM 2.0");
  EXPECT_EQ(config.DefaultTarget, "C:\\MEINPROG");
  EXPECT_EQ(config.InfoLine(1), "Erste Zeile mit Umlauten: \x84\x94\x81 \x8E\x99\x9A \xE1");
  EXPECT_TRUE(config.InfoLine(2).Empty());
  EXPECT_EQ(config.InfoLine(3), "Dritte Zeile");
  for (size_t i = 4; i <= InfoLineCount; ++i) EXPECT_TRUE(config.InfoLine(i).Empty());
  EXPECT_EQ(config.Space(), 123456);
  EXPECT_EQ(config.ClosingLine, "Viel Vergn\x81gen!");
}

struct BadDescription {
  const char* name;
  std::string text;
  std::string complaint;
};

class BadDescriptionTest : public MkinstallTest,
                           public ::testing::WithParamInterface<BadDescription> {};

TEST_P(BadDescriptionTest, IsRefusedWithItsReasonAndNoFile) {
  WriteWholeFile(work.Path() / "install.txt", GetParam().text);
  const Outcome outcome = Mkinstall({"config", "install.txt"}, work.Path());
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_NE(outcome.output.find(GetParam().complaint), std::string::npos) << outcome.output;
  EXPECT_FALSE(fs::exists(work.Path() / "INSTALL.CFG"));
}

const std::string Base = "title = T\ntarget = C:\\T\nspace = 0\n";
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescriptionTest,
    ::testing::Values(
        BadDescription{"LongTitle",
                       "title = " + std::string(61, 'x') + "\ntarget = C:\\T\nspace = 0\n",
                       "line 1: title has 61 characters; its field holds at most 60"},
        BadDescription{"LongTarget",
                       "title = T\ntarget = C:\\" + std::string(48, 'X') + "\nspace = 0\n",
                       "line 2: target has 51 characters; its field holds at most 49"},
        BadDescription{"LongInfo", Base + "info = " + std::string(71, 'i') + "\n",
                       "line 4: info has 71 characters; its field holds at most 70"},
        BadDescription{"LongClosing", Base + "closing = " + std::string(69, 'c') + "ää\n",
                       "line 4: closing has 71 characters; its field holds at most 70"},
        BadDescription{"EightInfoLines",
                       Base + std::string("info = a\n") +
                           "info = a\ninfo = a\ninfo = a\n"
                           "info = a\ninfo = a\ninfo = a\ninfo = a\n",
                       "line 11: more than 7 info lines"},
        BadDescription{"UnknownName", Base + "colour = red\n", "line 4: unknown name 'colour'"},
        BadDescription{"NoEquals", Base + "closing\n", "line 4: expected NAME = VALUE"},
        BadDescription{"Twice", Base + "Title = U\n",
                       "line 4: title given twice (first on line 1)"},
        BadDescription{"NoSpace", "title = T\ntarget = C:\\T\n",
                       "the description has no space line"},
        BadDescription{"NoTitle", "target = C:\\T\nspace = 1\n",
                       "the description has no title line"},
        BadDescription{"NegativeSpace", "title = T\ntarget = C:\\T\nspace = -1\n",
                       "space must be a number"},
        BadDescription{"HugeSpace", "title = T\ntarget = C:\\T\nspace = 2147483648\n",
                       "space must be a number"},
        BadDescription{"NoCp437", Base + "closing = 5 €\n",
                       "character U+20AC has no code page 437 form"},
        BadDescription{"Control", Base + "closing = a\tb\n", "control character U+0009"},
        BadDescription{"BadUtf8", Base + "closing = \xC3\n", "not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Outputs go only to regular files or new names: a link's target is
// written and the link stays, hard links and a file's owner and mode stay,
// anything else is refused and left as it is.
TEST_F(MkinstallTest, AnOutputIsARegularFileOrANewNameAndKeepsItsLinks) {
  const fs::path& dir = work.Path();
  WriteWholeFile(dir / "install.txt", Base);
  const auto config = [&](const std::string& output) {
    return Mkinstall({"config", "install.txt", output}, dir);
  };
  const size_t record = sizeof(InstallerConfigRecord);

  WriteWholeFile(dir / "real", "old");
  fs::create_symlink("real", dir / "link.cfg");
  EXPECT_EQ(config("link.cfg").exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.cfg"));
  EXPECT_EQ(fs::file_size(dir / "real"), record);

  WriteWholeFile(dir / "h1", "old");
  fs::create_hard_link(dir / "h1", dir / "h2");
  EXPECT_EQ(config("h1").exitCode, 0);
  EXPECT_EQ(fs::hard_link_count(dir / "h1"), 2u);
  EXPECT_EQ(fs::file_size(dir / "h2"), record);

  WriteWholeFile(dir / "mine", "old");
  chmod((dir / "mine").c_str(), 0640);
  EXPECT_EQ(config("mine").exitCode, 0);
  EXPECT_EQ(Stat(dir / "mine").st_mode & 07777, 0640u);
  EXPECT_EQ(fs::file_size(dir / "mine"), record);

  if (geteuid() == 0) {
    WriteWholeFile(dir / "theirs", "old");
    ASSERT_EQ(chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(config("theirs").exitCode, 0);
    EXPECT_EQ(Stat(dir / "theirs").st_uid, 65534u) << "written in place";
    EXPECT_EQ(fs::file_size(dir / "theirs"), record);
  }

  fs::create_symlink("nothing", dir / "dangling");
  mkfifo((dir / "fifo").c_str(), 0644);
  fs::create_directory(dir / "dir");
  const bool device = mknod((dir / "dev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
  const struct {
    const char* output;
    const char* complaint;
    mode_t type;
  } refused[] = {{"dangling", "is a symbolic link that leads to no file", S_IFLNK},
                 {"fifo", "is a FIFO", S_IFIFO},
                 {"dir", "is a directory", S_IFDIR},
                 {"dev", "is a character device", S_IFCHR}};
  for (const auto& c : refused) {
    if (std::string(c.output) == "dev" && !device) continue;
    const Outcome outcome = config(c.output);
    EXPECT_EQ(outcome.exitCode, 1) << c.output;
    EXPECT_NE(outcome.output.find(c.complaint), std::string::npos) << outcome.output;
    EXPECT_EQ(Stat(dir / c.output).st_mode & S_IFMT, c.type) << c.output << " stays what it was";
  }
  EXPECT_FALSE(fs::exists(dir / "nothing"));
}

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

  fs::path source = work.Path() / "source";
  fs::path target = work.Path() / "target";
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
}

TEST_F(PackTest, ADamagedPackageUnpacksNothing) {
  ASSERT_EQ(Mkinstall({"pack", "source", "PKG.DAT"}, work.Path()).exitCode, 0);
  std::string package = ReadWholeFile(work.Path() / "PKG.DAT");
  package[package.size() - 100] ^= 1;
  WriteWholeFile(work.Path() / "PKG.DAT", package);
  const Outcome run = RunPackage(work.Path() / "PKG.DAT", target);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("damaged"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::is_empty(target));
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

TEST_F(MkinstallTest, SealAndVerify) {
  WriteWholeFile(work.Path() / "prog", "any program");
  ASSERT_EQ(Mkinstall({"seal", "prog", "PKG.DAT"}, work.Path()).exitCode, 0);
  std::string sealed = ReadWholeFile(work.Path() / "PKG.DAT");
  ASSERT_EQ(sealed.size(), 11u + 4);
  EXPECT_EQ(sealed.substr(0, 11), "any program");
  const Outcome intact = Mkinstall({"verify", "PKG.DAT"}, work.Path());
  EXPECT_EQ(intact.exitCode, 0);
  EXPECT_NE(intact.output.find("intact"), std::string::npos) << intact.output;
  sealed[3] ^= 1;
  WriteWholeFile(work.Path() / "PKG.DAT", sealed);
  const Outcome changed = Mkinstall({"verify", "PKG.DAT"}, work.Path());
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.output.find("changed"), std::string::npos) << changed.output;

  WriteWholeFile(work.Path() / "SHORT.DAT", "abc");
  EXPECT_NE(Mkinstall({"verify", "SHORT.DAT"}, work.Path()).output.find("shorter than a trailer"),
            std::string::npos);
  WriteWholeFile(work.Path() / "big", std::string(8388608, 'b'));
  const Outcome big = Mkinstall({"seal", "big", "BIG.DAT"}, work.Path());
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_NE(big.output.find("at most 8388607"), std::string::npos) << big.output;
  EXPECT_FALSE(fs::exists(work.Path() / "BIG.DAT"));
}

// Members made by hand, behind the real extractor.
struct Member {
  std::string path;
  mode_t type;
  std::string linkTarget;
};

std::string HandMadePackage(const std::vector<Member>& members) {
  std::string archiveBytes(1 << 20, '\0');
  size_t used = 0;
  struct archive* archive = archive_write_new();
  archive_write_set_format_pax(archive);
  archive_write_open_memory(archive, archiveBytes.data(), archiveBytes.size(), &used);
  for (const Member& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, 0644);
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.linkTarget.c_str());
    if (member.type == AE_IFREG) {
      if (!member.linkTarget.empty()) archive_entry_set_hardlink(entry, member.linkTarget.c_str());
      archive_entry_set_size(entry, 4);
    }
    archive_write_header(archive, entry);
    if (member.type == AE_IFREG) archive_write_data(archive, "evil", 4);
    archive_entry_free(entry);
  }
  archive_write_close(archive);
  archive_write_free(archive);
  archiveBytes.resize(used);
  std::string data = ReadWholeFile(MKINSTALL_EXTRACTOR_PATH);
  const ArchiveFooter footer = MakeFooter(uint32_t(data.size()), uint32_t(archiveBytes.size()));
  data += archiveBytes;
  data.append(reinterpret_cast<const char*>(&footer), sizeof footer);
  return Sealed(data);
}

struct HostileCase {
  const char* name;
  std::vector<Member> members;
};

class HostileArchiveTest : public MkinstallTest,
                           public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileArchiveTest, IsRefusedAndNothingLandsOutside) {
  const fs::path target = work.Path() / "a" / "target";
  WriteWholeFile(work.Path() / "HOSTILE.DAT", HandMadePackage(GetParam().members));
  const Outcome run = RunPackage(work.Path() / "HOSTILE.DAT", target);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(work.Path() / "a" / "evil"));
  EXPECT_FALSE(fs::exists(work.Path() / "evil"));
  for (const auto& entry : fs::recursive_directory_iterator(target))
    EXPECT_FALSE(entry.is_symlink() &&
                 fs::read_symlink(entry.path()).string().find("..") != std::string::npos)
        << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileArchiveTest,
    ::testing::Values(HostileCase{"DotDot", {{"ok.txt", AE_IFREG, ""}, {"../evil", AE_IFREG, ""}}},
                      HostileCase{"DeepDotDot", {{"sub/../../evil", AE_IFREG, ""}}},
                      HostileCase{"Absolute", {{"/tmp/evil-from-a-package", AE_IFREG, ""}}},
                      HostileCase{"LinkOut", {{"out", AE_IFLNK, "../.."}}},
                      HostileCase{"AbsoluteLink", {{"out", AE_IFLNK, "/etc"}}},
                      HostileCase{"LinkChain", {{"d", AE_IFLNK, "."}, {"e", AE_IFLNK, "d/d/d/.."}}},
                      HostileCase{"ThroughALink",
                                  {{"out", AE_IFLNK, "."}, {"out/../evil", AE_IFREG, ""}}},
                      HostileCase{"HardLink", {{"h", AE_IFREG, "/etc/passwd"}}},
                      HostileCase{"Device", {{"fifo", AE_IFIFO, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
