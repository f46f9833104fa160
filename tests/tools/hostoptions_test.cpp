// --help and --version of the programs, answered on the host before any
// DOS machine starts, and only when alone on the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace {

const char* const Programs[] = {"zyklos", "installer", "zyklosdat", "COMMAND.COM"};

TEST(HostOptions, EveryProgramAnswersHelpAndVersionAlone) {
  for (const std::string program : Programs) {
    SCOPED_TRACE(program);
    const std::string path = std::string(PROGRAM_DIR) + "/" + program;
    // A setting the machine would refuse: no machine starts for these.
    const std::vector<std::string> environment = {"DOS_MEMORY=nonsense"};
    const ProcessOutcome help = RunHostProcess({path, "--help"}, environment);
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_TRUE(help.output.starts_with("usage: " + program)) << help.output;
    const ProcessOutcome version = RunHostProcess({path, "--version"}, environment);
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output, program + " 1.50\n");
  }
}

TEST(HostOptions, BesideOtherArgumentsTheyAreThePrograms) {
  // COMMAND.COM takes anything before /C and runs the line.
  const ProcessOutcome processor =
      RunHostProcess({std::string(PROGRAM_DIR) + "/COMMAND.COM", "--help", "/C", "echo", "ran"}, {});
  EXPECT_EQ(processor.exitCode, 0);
  EXPECT_EQ(processor.output, "ran\n");
  // zyklos starts its machine, which refuses the setting.
  const ProcessOutcome zyklos = RunHostProcess(
      {std::string(PROGRAM_DIR) + "/zyklos", "/AUTO", "--help"}, {"DOS_MEMORY=nonsense"});
  EXPECT_EQ(zyklos.exitCode, 2) << zyklos.output;
  EXPECT_NE(zyklos.output.find("DOS_MEMORY"), std::string::npos) << zyklos.output;
}

}  // namespace
