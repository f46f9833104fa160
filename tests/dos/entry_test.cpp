#include "dos/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/runtime/runtime.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

class DosEnvironmentTest : public MachineTest {
 protected:
  std::vector<std::string> Convert(std::vector<std::string> host) {
    std::vector<char*> pointers;
    for (std::string& entry : host) pointers.push_back(entry.data());
    pointers.push_back(nullptr);
    return DosEnvironmentFrom(pointers.data(), "C:\\PROGS\\ZYKLOS");
  }
  static bool Holds(const std::vector<std::string>& environment, std::string_view entry) {
    return std::find(environment.begin(), environment.end(), entry) != environment.end();
  }
};

TEST_F(DosEnvironmentTest, PathsAppearInDosFormAndSettingsOfTheMachineNever) {
  std::filesystem::create_directories(HostPath("usr/bin"));
  std::filesystem::create_directories(HostPath("tmp"));
  const std::string top = root.Path().string();
  const auto environment =
      Convert({"PATH=" + top + "/usr/bin:/outside/every/drive:" + top, "TMP=" + top + "/tmp",
               "TEMP=/outside", "HOME=/home/x", "DOS_MEMORY=512", "DOS_DRIVE_C=" + top});
  EXPECT_TRUE(Holds(environment, "PATH=C:\\USR\\BIN;C:\\"));
  EXPECT_TRUE(Holds(environment, "TMP=C:\\TMP"));
  EXPECT_TRUE(Holds(environment, "HOME=/home/x"));
  for (const std::string& entry : environment) {
    EXPECT_NE(entry.rfind("DOS_", 0), 0u) << entry;
    EXPECT_NE(entry.rfind("TEMP=", 0), 0u) << "a directory outside every drive has no DOS name";
  }
}

TEST_F(DosEnvironmentTest, ComspecNamesTheCommandProcessorUnlessSetInDosForm) {
  EXPECT_TRUE(Holds(Convert({"COMSPEC=/bin/sh"}), "COMSPEC=C:\\PROGS\\COMMAND.COM"));
  EXPECT_TRUE(Holds(Convert({}), "COMSPEC=C:\\PROGS\\COMMAND.COM"));
  const auto kept = Convert({"COMSPEC=D:\\DOS\\COMMAND.COM /E:512"});
  EXPECT_TRUE(Holds(kept, "COMSPEC=D:\\DOS\\COMMAND.COM /E:512"));
  EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                          [](const std::string& e) { return e.rfind("COMSPEC=", 0) == 0; }),
            1);
}

TEST_F(DosEnvironmentTest, UmlautsBecomeCodePage437OnceInValuesAndPaths) {
  std::filesystem::create_directories(HostPath("übung"));
  const std::string top = root.Path().string();
  const auto environment =
      Convert({"GRUSS=Grüße", "TMP=" + top + "/übung", "PATH=" + top + "/übung"});
  EXPECT_TRUE(Holds(environment,
                    "GRUSS=Gr\x81\xE1"
                    "e"));
  EXPECT_TRUE(Holds(environment,
                    "TMP=C:\\\x9A"
                    "BUNG"));
  EXPECT_TRUE(Holds(environment,
                    "PATH=C:\\\x9A"
                    "BUNG"));
}

TEST_F(DosEnvironmentTest, StringsBeyondTheBlockLimitAreLeftOutFromTheEnd) {
  std::vector<std::string> host;
  for (int i = 0; i < 40; ++i)
    host.push_back("V" + std::to_string(i) + "=" + std::string(1000, 'x'));
  const auto environment = Convert(host);
  EXPECT_LE(EnvironmentBlockBytes(environment, "C:\\PROGS\\ZYKLOS"), EnvironmentLimit);
  EXPECT_TRUE(Holds(environment, "COMSPEC=C:\\PROGS\\COMMAND.COM"));
  EXPECT_TRUE(Holds(environment, "V0=" + std::string(1000, 'x')));
  EXPECT_FALSE(Holds(environment, "V39=" + std::string(1000, 'x')));
  EXPECT_TRUE(StartProgram("C:\\PROGS\\ZYKLOS", {}, environment, ProgramLayout{}));
}

}  // namespace
