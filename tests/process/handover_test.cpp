// What zyklos /AUTO hands on to its commands, as real processes: the
// command line to the shell, redirections to host paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process/zyklos_fixture.h"

namespace {

// Today is 1995-06-15; every entry is due and runs without a countdown.
// COMSPEC names the command processor beside the program.
class HandOver : public ZyklosProcess {
 protected:
  void SetUp() override {
    ZyklosProcess::SetUp();
    fs::copy_file(fs::path(PROGRAM_DIR) / "COMMAND.COM", drive.Path() / "PROG" / "COMMAND.COM");
  }

  static Entry Due(const std::string& command) { return {command, 1995, 6, 1, 1, 0, 0, 0, 0}; }

  Outcome Pass(const std::vector<std::string>& commands, RunOptions options = {}) const {
    std::vector<Entry> entries;
    for (const std::string& command : commands) entries.push_back(Due(command));
    WriteWholeFile(DataFile(), TableFile(entries));
    return Run({"/AUTO"}, options);
  }
};

// Each command prints one line; the table holds them as a user types them.
TEST_F(HandOver, TheShellGetsEachCommandLineExactlyAsWritten) {
  for (const char* name : {"a.txt", "b.txt"}) WriteWholeFile(drive.Path() / "WORK" / name, "");
  const struct {
    const char* command;
    const char* printed;
  } cases[] = {
      {"echo \"*\"", "*"},                // a glob in quotes stays a star
      {"echo *", "a.txt b.txt"},          // the shell's own glob
      {"echo \"don't\"", "don't"},        // a single quote inside double
      {"printf '%s\\n' x\\\"y", "x\"y"},  // an escaped double quote
      {"printf '%s|' 'C:\\DOS\\' \"a\\\\b\"; echo", "C:\\DOS\\|a\\b|"},  // backslashes
      {"echo $GREETING '$GREETING' \"$GREETING\"", "hallo $GREETING hallo"},
      {"echo one; echo two", "one\ntwo"},
      {"true && echo and && false || echo or", "and\nor"},
      {"printf '[%s]' 'a   b'  \"c \t d\"; echo", "[a   b][c \t d]"},  // blanks and a TAB
  };
  std::vector<std::string> commands;
  std::string expected;
  for (const auto& c : cases) {
    commands.push_back(c.command);
    expected += std::string(c.printed) + "\n";
  }
  const Outcome outcome = Pass(commands, {.settings = {"GREETING=hallo"}});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, expected);
}

// A host path runs to the next blank, '<' or '>', keeps its spelling and
// needs no DOS name; one outside every drive is a failed launch.
TEST_F(HandOver, RedirectionsNameHostPathsAsWritten) {
  const fs::path logs = drive.Path() / "Protokolle";
  fs::create_directories(logs);
  WriteWholeFile(logs / "Eingabe-Daten.txt", "von der Platte\n");
  const std::string log = (logs / "Nächtliches-Backup.Log").string();
  const fs::path outside = scratch.Path() / "x.log";
  const Outcome outcome = Pass({"echo eins >>" + log, "echo zwei >> " + log + " ",
                                "read x; echo \"$x\" <" + (logs / "Eingabe-Daten.txt").string(),
                                "echo drei >" + outside.string()});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "von der Platte\n");
  EXPECT_EQ(ReadWholeFile(log), "eins\nzwei\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(logs), fs::directory_iterator()), 2)
      << "no file under a DOS name beside it";
  EXPECT_FALSE(fs::exists(outside));
  const std::string table = ReadWholeFile(DataFile());
  EXPECT_EQ(WordAt(StoredEntry(table, 4), 80), 1) << "the failed launch counts as run";
}

}  // namespace
