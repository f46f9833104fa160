// Installing for one user with tools/install.sh, as make install does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scheduler/commandtable.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

class Install : public ::testing::Test {
 protected:
  ProcessOutcome Script(const std::string& action) {
    return RunHostProcess({"bash", SOURCE_DIR "/tools/install.sh", action, PROGRAM_DIR,
                           fs::path(MKINSTALL_PATH).parent_path().string(), prefix.string(),
                           bindir.string(), mandir.string(), unitdir.string()},
                          {"PATH=/usr/bin:/bin"});
  }

  // The manual pages kept in the repository.
  static std::vector<std::string> Pages() {
    std::vector<std::string> pages;
    for (const auto& entry : fs::directory_iterator(SOURCE_DIR "/docs/man"))
      pages.push_back(entry.path().filename().string());
    return pages;
  }

  TempDir home;
  fs::path prefix = home.Path() / ".local" / "share" / "zyklos";
  fs::path bindir = home.Path() / ".local" / "bin";
  fs::path mandir = home.Path() / ".local" / "share" / "man" / "man1";
  fs::path unitdir = home.Path() / ".config" / "systemd" / "user";
};

TEST_F(Install, ProgramsInOneFolderLinkedOnThePathAndTheTableBesideThem) {
  const ProcessOutcome installed = Script("install");
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  EXPECT_TRUE(fs::exists(prefix / "COMMAND.COM"));
  ASSERT_TRUE(fs::is_symlink(bindir / "zyklos"));

  // Started by its link from elsewhere, the program keeps its table beside itself.
  const ProcessOutcome run =
      RunHostProcess({"zyklos", "/AUTO"},
                     {"PATH=" + bindir.string() + ":/usr/bin:/bin", "DOS_CONSOLE=headless",
                      "DOS_DRIVE_C=" + home.Path().string()},
                     home.Path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(fs::file_size(prefix / "ZYKLOS.DAT"), sizeof(CommandTableRecord));

  // mkinstall by its link finds the programs it runs beside itself.
  fs::create_directories(home.Path() / "files");
  WriteWholeFile(home.Path() / "files" / "README.TXT", "hello\n");
  const std::string path = "PATH=" + bindir.string() + ":/usr/bin:/bin";
  const ProcessOutcome packed = RunHostProcess({"mkinstall", "pack", "files", "INSTALL.DAT"},
                                               {path}, home.Path());
  EXPECT_EQ(packed.exitCode, 0) << packed.output;
  const ProcessOutcome listed =
      RunHostProcess({"mkinstall", "list", "INSTALL.DAT"}, {path}, home.Path());
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("README.TXT"), std::string::npos) << listed.output;

  // man finds the pages by the PATH, as it finds ~/.local/share/man.
  for (const std::string& page : Pages()) EXPECT_TRUE(fs::exists(mandir / page)) << page;
  const ProcessOutcome manual =
      RunHostProcess({"man", "zyklos"}, {"PATH=" + bindir.string() + ":/usr/bin:/bin",
                                         "HOME=" + home.Path().string(), "MANWIDTH=80"});
  EXPECT_EQ(manual.exitCode, 0) << manual.output;
  EXPECT_NE(manual.output.find("zyklos - start-up command scheduler"), std::string::npos)
      << manual.output;

  // The units start the installed program and are not enabled.
  const std::string service = ReadWholeFile(unitdir / "zyklos.service");
  EXPECT_NE(service.find("\nExecStart=\"" + (prefix / "zyklos").string() + "\" /AUTO\n"),
            std::string::npos)
      << service;
  EXPECT_NE(service.find("\nEnvironment=PATH=%h/bin:/usr/local/bin:/usr/bin:/bin\n"),
            std::string::npos);
  EXPECT_NE(ReadWholeFile(unitdir / "zyklos.timer").find("\nPersistent=true\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(unitdir / "timers.target.wants"));

  // Enabled meanwhile, and the pass has logged.
  fs::create_directories(unitdir / "timers.target.wants");
  fs::create_symlink(unitdir / "zyklos.timer", unitdir / "timers.target.wants" / "zyklos.timer");
  WriteWholeFile(prefix / "ZYKLOS.LOG", "a line\n");
  const ProcessOutcome removed = Script("uninstall");
  ASSERT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_FALSE(fs::exists(bindir / "zyklos"));
  EXPECT_FALSE(fs::exists(prefix / "zyklos"));
  EXPECT_FALSE(fs::exists(prefix / "COMMAND.COM"));
  for (const char* tool : {"mkinstall", "mkinstall-archive", "mkinstall-extractor"})
    EXPECT_FALSE(fs::exists(prefix / tool)) << tool;
  EXPECT_FALSE(fs::is_symlink(bindir / "mkinstall"));
  for (const std::string& page : Pages()) EXPECT_FALSE(fs::exists(mandir / page)) << page;
  EXPECT_FALSE(fs::exists(unitdir / "zyklos.service"));
  EXPECT_FALSE(fs::exists(unitdir / "zyklos.timer"));
  EXPECT_FALSE(fs::is_symlink(unitdir / "timers.target.wants" / "zyklos.timer"));
  EXPECT_TRUE(fs::exists(prefix / "ZYKLOS.DAT")) << "the table is the user's";
  EXPECT_EQ(ReadWholeFile(prefix / "ZYKLOS.LOG"), "a line\n") << "and so is the log";
}

TEST_F(Install, AFileOfTheUsersWhereALinkOrAUnitGoesStopsTheInstall) {
  for (const fs::path& mine : {bindir / "zyklos", unitdir / "zyklos.service"}) {
    SCOPED_TRACE(mine);
    fs::create_directories(mine.parent_path());
    WriteWholeFile(mine, "mine");
    const ProcessOutcome installed = Script("install");
    EXPECT_NE(installed.exitCode, 0);
    EXPECT_NE(installed.output.find(mine.string() + " exists"), std::string::npos)
        << installed.output;
    EXPECT_FALSE(fs::is_symlink(bindir / "zyklos"));
    EXPECT_FALSE(fs::exists(prefix / "zyklos"));
    EXPECT_FALSE(fs::exists(mandir / "zyklos.1"));
    const ProcessOutcome removed = Script("uninstall");
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(ReadWholeFile(mine), "mine") << "not ours to remove";
    fs::remove(mine);
  }
}

// The units as installed, checked by systemd itself where it is there.
TEST_F(Install, SystemdFindsTheUnitsSound) {
  if (RunHostProcess({"sh", "-c", "command -v systemd-analyze"}, {"PATH=/usr/bin:/bin"})
          .exitCode != 0)
    GTEST_SKIP() << "no systemd-analyze on this machine to verify the units with";
  ASSERT_EQ(Script("install").exitCode, 0);
  TempDir runtime;
  const ProcessOutcome verified = RunHostProcess(
      {"systemd-analyze", "verify", "--user", (unitdir / "zyklos.service").string(),
       (unitdir / "zyklos.timer").string()},
      {"PATH=/usr/bin:/bin", "HOME=" + home.Path().string(),
       "XDG_RUNTIME_DIR=" + runtime.Path().string(),
       "MANPATH=" + mandir.parent_path().string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_EQ(verified.output, "");
}

}  // namespace
