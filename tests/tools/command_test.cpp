// The command processor stand-in as a real process.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/kernel/dispatch/processor.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// Starts the program at COMMAND_PATH as a child process and checks how it ends and what it prints.
// Each row of the table becomes one test, whose arguments go through Run to the child and whose
// outcome is compared with the row. The fixture gives every test its own temporary folder as drive
// C, with a batch file in it.
const std::string Unsplit(UnsplitTailSwitch);

struct CommandCase {
  const char* name;
  std::vector<std::string> arguments;
  // -1 goes with a child ended by a signal, which then stands in signal.
  int exitCode;
  // Null leaves the output unchecked, while "" demands that nothing was printed.
  const char* output;
  int signal = 0;
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

const CommandCase CommandCases[] = {
    {"LineThroughTheHostShell", {"/C", "echo", "one;", "echo", "two"}, 0, "one\ntwo\n"},
    {"LowerCaseSwitchAndEnvironmentSize", {"/E:1024", "/c", "exit", "3"}, 3, ""},
    {"SwitchJoinedToTheLine", {"/Cexit", "4"}, 4, ""},
    {"EmptyLine", {"/C"}, 0, ""},
    {"QuotedWordStaysOneWord", {"/C", "printf", "[%s]", "a b", "it's so"}, 0, "[a b][it's so]"},
    {"MissingCommand", {"/C", "no-such-command-anywhere"}, 127, nullptr},
    {"LineEndedByAnInterrupt", {"/C", "kill", "-INT", "$$"}, -1, "", SIGINT},
    {"BatchFileWithItsArguments", {"/c", "C:\\JOBS\\NIGHTLY.BAT", "a", "b"}, 7, "job a b\n"},
    {"BatchFileByARelativeName", {"/c", "jobs\\nightly.bat", "c"}, 7, "job c \n"},
    // The tail whole, as EXEC of the machine hands it over.
    {"UnsplitLineAsWritten",
     {Unsplit, " /E:512 /C printf '[%s]' \"a  b\" 'don'\\''t' \\\"*"},
     0,
     "[a  b][don't][\"*]"},
    {"UnsplitSwitchJoinedToTheLine", {Unsplit, "/cexit 4"}, 4, ""},
    {"UnsplitEmptyLine", {Unsplit, " /C \t "}, 0, ""},
    {"UnsplitBatchFile", {Unsplit, "/c C:\\JOBS\\NIGHTLY.BAT \"a b\"  c"}, 7, "job a b c\n"},
};

class CommandProcessor : public ::testing::TestWithParam<CommandCase> {
 protected:
  void SetUp() override {
    fs::create_directories(drive.Path() / "jobs");
    // The text is shell script. With "c" alone, $2 is empty and the line ends in a blank: "job c
    // \n". The temporary stream closes at the end of the statement, so the file is complete before
    // a test runs.
    std::ofstream(drive.Path() / "jobs" / "nightly.bat") << "echo job \"$1\" \"$2\"\nexit 7\n";
  }

  // The child starts in the root of the drive, from which the row with jobs\nightly.bat names its
  // file.
  ProcessOutcome Run(const std::vector<std::string>& arguments, std::string_view input = {}) {
    std::vector<std::string> argv{COMMAND_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunHostProcess(
        argv, {"DOS_DRIVE_C=" + drive.Path().string(), "PATH=/usr/bin:/bin", "SHELL=/bin/sh"},
        drive.Path(), input);
  }

  TempDir drive;
};

TEST_P(CommandProcessor, RunsTheLineAndEndsAsItDid) {
  const CommandCase& c = GetParam();
  const ProcessOutcome outcome = Run(c.arguments);
  EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.output;
  EXPECT_EQ(outcome.signal, c.signal);
  if (c.output) {
    EXPECT_EQ(outcome.output, c.output);
  }
}
INSTANTIATE_TEST_SUITE_P(Lines, CommandProcessor, ::testing::ValuesIn(CommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandProcessor, WithoutARunSwitchIsAnInteractiveShell) {
  // /E:512 alone gives no line to run, so the commands come from the input.
  const ProcessOutcome outcome = Run({"/E:512"}, "echo typed\nexit 5\n");
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_EQ(outcome.output, "typed\n");
}

}  // namespace
