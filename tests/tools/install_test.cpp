// Installing for one user with tools/install.sh, as make install does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

namespace fs = std::filesystem;

namespace {

class Install : public ::testing::Test {
 protected:
  ProcessOutcome Script(const std::string& action) {
    return RunHostProcess({"bash", SOURCE_DIR "/tools/install.sh", action, PROGRAM_DIR,
                           prefix.string(), bindir.string()},
                          {"PATH=/usr/bin:/bin"});
  }

  TempDir home;
  fs::path prefix = home.Path() / ".local" / "share" / "zyklos";
  fs::path bindir = home.Path() / ".local" / "bin";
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
  EXPECT_EQ(fs::file_size(prefix / "ZYKLOS.DAT"), 1283u);

  const ProcessOutcome removed = Script("uninstall");
  ASSERT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_FALSE(fs::exists(bindir / "zyklos"));
  EXPECT_FALSE(fs::exists(prefix / "zyklos"));
  EXPECT_FALSE(fs::exists(prefix / "COMMAND.COM"));
  EXPECT_TRUE(fs::exists(prefix / "ZYKLOS.DAT")) << "the table is the user's";
}

TEST_F(Install, AFileOfTheUsersWhereALinkGoesStopsTheInstall) {
  fs::create_directories(bindir);
  std::ofstream(bindir / "zyklos") << "mine";
  const ProcessOutcome installed = Script("install");
  EXPECT_NE(installed.exitCode, 0);
  EXPECT_FALSE(fs::is_symlink(bindir / "zyklos"));
  EXPECT_FALSE(fs::exists(prefix / "zyklos"));
  const ProcessOutcome removed = Script("uninstall");
  EXPECT_EQ(removed.exitCode, 0);
  EXPECT_TRUE(fs::exists(bindir / "zyklos")) << "not ours to remove";
}

}  // namespace
