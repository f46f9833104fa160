// mkinstall's own commands as real processes: config, outputs, seal and
// verify, help and version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/installconfig.h"
#include "tests/tools/mkinstall_fixture.h"

using namespace dos;

namespace {

using namespace mkinstall_test;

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

void PrintTo(const BadDescription& c, std::ostream* out) { *out << c.name; }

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

  // A new name gets a new file's mode, a program's with the execute bits.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(config("new.cfg").exitCode, 0);
  EXPECT_EQ(Stat(dir / "new.cfg").st_mode & 07777, 0666 & ~mask);
  WriteWholeFile(dir / "prog.sh", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(Mkinstall({"seal", "prog.sh", "sealed"}, dir).exitCode, 0);
  EXPECT_EQ(Stat(dir / "sealed").st_mode & 07777, 0777 & ~mask);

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

TEST_F(MkinstallTest, SealAndVerify) {
  const std::string script = "#!/bin/sh\nexit 0\n";
  WriteWholeFile(work.Path() / "prog", script);
  ASSERT_EQ(Mkinstall({"seal", "prog", "PKG.DAT"}, work.Path()).exitCode, 0);
  std::string sealed = ReadWholeFile(work.Path() / "PKG.DAT");
  ASSERT_EQ(sealed.size(), script.size() + 4);
  EXPECT_EQ(sealed.substr(0, script.size()), script);
  const Outcome intact = Mkinstall({"verify", "PKG.DAT"}, work.Path());
  EXPECT_EQ(intact.exitCode, 0);
  EXPECT_NE(intact.output.find("trailer intact"), std::string::npos) << intact.output;
  EXPECT_NE(intact.output.find("only the trailer was checked"), std::string::npos) << intact.output;
  sealed[3] ^= 1;
  WriteWholeFile(work.Path() / "PKG.DAT", sealed);
  const Outcome changed = Mkinstall({"verify", "PKG.DAT"}, work.Path());
  EXPECT_EQ(changed.exitCode, 1);
  EXPECT_NE(changed.output.find("changed"), std::string::npos) << changed.output;

  WriteWholeFile(work.Path() / "SHORT.DAT", "abc");
  EXPECT_NE(Mkinstall({"verify", "SHORT.DAT"}, work.Path()).output.find("shorter than a trailer"),
            std::string::npos);
  WriteWholeFile(work.Path() / "big", "#!" + std::string(8388606, 'b'));
  const Outcome big = Mkinstall({"seal", "big", "BIG.DAT"}, work.Path());
  EXPECT_EQ(big.exitCode, 1);
  EXPECT_NE(big.output.find("at most 8388607"), std::string::npos) << big.output;
  EXPECT_FALSE(fs::exists(work.Path() / "BIG.DAT"));
}

// seal takes a Linux program only: an ELF file or a script with #!.
TEST_F(MkinstallTest, SealRefusesWhatIsNoProgram) {
  const struct {
    const char* name;
    std::string bytes;
    bool sealed;
  } cases[] = {{"empty", "", false},
               {"text", "any program", false},
               {"almost a script", "#", false},
               {"script", "#!/bin/sh\n", true},
               {"elf", ReadWholeFile(MKINSTALL_EXTRACTOR_PATH), true}};
  for (const auto& c : cases) {
    WriteWholeFile(work.Path() / "prog", c.bytes);
    fs::remove(work.Path() / "OUT.DAT");
    const Outcome outcome = Mkinstall({"seal", "prog", "OUT.DAT"}, work.Path());
    EXPECT_EQ(outcome.exitCode, c.sealed ? 0 : 1) << c.name << ": " << outcome.output;
    EXPECT_EQ(fs::exists(work.Path() / "OUT.DAT"), c.sealed) << c.name;
    if (!c.sealed) {
      EXPECT_NE(outcome.output.find("is neither an ELF program nor a script beginning with #!"),
                std::string::npos)
          << outcome.output;
    }
  }
}

// pack without the extractor beside it makes nothing.
TEST_F(MkinstallTest, PackWithoutItsExtractorWritesNothing) {
  const fs::path tools = work.Path() / "tools";
  fs::create_directories(tools);
  fs::create_directories(work.Path() / "files");
  WriteWholeFile(work.Path() / "files" / "A.TXT", "a");
  const fs::path archive = fs::path(MKINSTALL_PATH).parent_path() / "mkinstall-archive";
  for (const fs::path& program : {fs::path(MKINSTALL_PATH), archive})
    fs::copy_file(program, tools / program.filename());
  // A directory in its place is missing too.
  for (const bool directory : {false, true}) {
    if (directory) fs::create_directory(tools / "mkinstall-extractor");
    const Outcome outcome =
        RunProgram((tools / "mkinstall").string(), {"pack", "files", "OUT.DAT"}, work.Path());
    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("the extractor is missing beside mkinstall: " +
                                  (tools / "mkinstall-extractor").string()),
              std::string::npos)
        << outcome.output;
    EXPECT_FALSE(fs::exists(work.Path() / "OUT.DAT"));
  }
}

// verify says what it checked: of a package of pack, the archive too.
TEST_F(MkinstallTest, VerifyChecksThePackagesArchive) {
  WriteWholeFile(work.Path() / "files" / "A.TXT", "a");
  ASSERT_EQ(Mkinstall({"pack", "files"}, work.Path()).exitCode, 0);
  const Outcome verified = Mkinstall({"verify", "INSTALL.DAT"}, work.Path());
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_NE(verified.output.find("INSTALL.DAT: trailer intact"), std::string::npos)
      << verified.output;
  EXPECT_NE(verified.output.find("INSTALL.DAT: archive read to its end; every one of its 1 "
                                 "members may be unpacked"),
            std::string::npos)
      << verified.output;
  const Outcome listed = Mkinstall({"list", "INSTALL.DAT"}, work.Path());
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_NE(listed.output.find("file 0644 1 A.TXT\n"), std::string::npos) << listed.output;
  WriteWholeFile(work.Path() / "prog", "#!/bin/sh\n");
  ASSERT_EQ(Mkinstall({"seal", "prog", "SEALED.DAT"}, work.Path()).exitCode, 0);
  const Outcome noArchive = Mkinstall({"check", "SEALED.DAT"}, work.Path());
  EXPECT_EQ(noArchive.exitCode, 1);
  EXPECT_NE(noArchive.output.find("it carries no archive of pack"), std::string::npos)
      << noArchive.output;
}

TEST_F(MkinstallTest, ADescriptionMayBeginWithAByteOrderMark) {
  WriteWholeFile(work.Path() / "plain.txt", GoodDescription);
  WriteWholeFile(work.Path() / "marked.txt", std::string("\xEF\xBB\xBF") + GoodDescription);
  ASSERT_EQ(Mkinstall({"config", "plain.txt", "PLAIN.CFG"}, work.Path()).exitCode, 0);
  const Outcome marked = Mkinstall({"config", "marked.txt", "MARKED.CFG"}, work.Path());
  ASSERT_EQ(marked.exitCode, 0) << marked.output;
  EXPECT_EQ(ReadWholeFile(work.Path() / "MARKED.CFG"), ReadWholeFile(work.Path() / "PLAIN.CFG"));
}

TEST_F(MkinstallTest, HelpAndVersionOnStandardOutput) {
  const auto onlyStdout = [&](const std::string& argument) {
    return RunProgram("/bin/sh", {"-c", "\"$0\" " + argument + " 2>/dev/null", MKINSTALL_PATH},
                      work.Path());
  };
  const Outcome help = onlyStdout("--help");
  EXPECT_EQ(help.exitCode, 0);
  for (const char* command : {"config", "pack", "seal", "verify", "list", "check", "remove"})
    EXPECT_NE(help.output.find(std::string("mkinstall ") + command + " "), std::string::npos)
        << command;
  const Outcome version = onlyStdout("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.output.starts_with("mkinstall ")) << version.output;
  const Outcome wrong = onlyStdout("--frobnicate");
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_EQ(wrong.output, "") << "usage of a mistake goes to standard error";
}

}  // namespace
