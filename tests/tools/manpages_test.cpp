// The manual pages of docs/man as man renders them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/hostprocess.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

TEST(ManualPages, EachRendersWithoutAWarningUnderItsName) {
  for (const char* program : {"zyklos", "installer", "zyklosdat", "COMMAND.COM"})
    EXPECT_TRUE(fs::exists(fs::path(SOURCE_DIR "/docs/man") / (std::string(program) + ".1")))
        << program << " has no page";
  for (const auto& entry : fs::directory_iterator(SOURCE_DIR "/docs/man")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const ProcessOutcome shown = RunHostProcess(
        {"man", "--warnings", "-l", entry.path().string()}, {"PATH=/usr/bin:/bin", "MANWIDTH=80"});
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_EQ(shown.output.find(": warning"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("NAME\n       " + name + " "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("SYNOPSIS"), std::string::npos);
  }
}

}  // namespace
