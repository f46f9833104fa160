// zyklosdat as a real process over table files of every layout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

namespace fs = std::filesystem;

namespace {

std::string Word16(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

std::string Date(unsigned year, unsigned month, unsigned day) {
  return Word16(year) + Word16(month) + Word16(day) + Word16(0);
}

// An entry whose command field holds capacity characters.
std::string Entry(size_t capacity, const std::string& command, const std::string& lastRun,
                  unsigned interval, unsigned count) {
  std::string field(capacity + 1, ' ');
  field[0] = char(command.size());
  field.replace(1, command.size(), command);
  return field + lastRun + char(interval) + Word16(count);
}

std::string Switches(bool alarm, bool swap, bool abort) {
  return {char(alarm), char(swap), char(abort)};
}

const std::string Never = Date(1980, 1, 1);
constexpr const char* Today = "1995-06-15";

class Zyklosdat : public ::testing::Test {
 protected:
  ProcessOutcome Show(const std::string& bytes, bool json = true) {
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> argv{PROGRAM_DIR "/zyklosdat"};
    if (json) argv.push_back("--json");
    argv.push_back(file.string());
    return RunHostProcess(argv, {"DOS_DATE=" + std::string(Today)});
  }

  TempDir dir;
  fs::path file = dir.Path() / "ZYKLOS.DAT";
};

// The current layout: entries 1 to 4 used, the rest free.
std::string CurrentTable() {
  std::string table = Entry(70, "BACKUP.BAT", Date(1995, 6, 9), 7, 12) + Switches(1, 0, 1) +
                      Entry(70, "tar czf \x84.tgz docs", Date(1995, 6, 8), 7, 3) +
                      Switches(0, 1, 0) + Entry(70, "FUTURE", Date(1995, 6, 16), 30, 65535) +
                      Switches(0, 0, 1) + Entry(70, "NEVER", Never, 99, 0) + Switches(0, 0, 1);
  for (int k = 5; k <= 15; ++k) table += Entry(70, "", Never, 0, 0) + Switches(0, 0, 1);
  return table + Date(1995, 6, 1);
}

TEST_F(Zyklosdat, JsonOfTheCurrentLayoutWithTheNextDueDates) {
  const ProcessOutcome shown = Show(CurrentTable());
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  const std::string& out = shown.output;
  EXPECT_NE(out.find("\"layout\": 1283"), std::string::npos) << out;
  EXPECT_NE(out.find("\"tableDate\": \"1995-06-01\""), std::string::npos);
  // Six days after a run with interval 7: due tomorrow; seven days: today.
  EXPECT_NE(out.find("{\"number\": 1, \"command\": \"BACKUP.BAT\", \"intervalDays\": 7, "
                     "\"lastRun\": \"1995-06-09\", \"runCount\": 12, \"exitCodeAlarm\": true, "
                     "\"swapOut\": false, \"abortAllowed\": true, \"nextDue\": \"1995-06-16\"}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\"command\": \"tar czf ä.tgz docs\""), std::string::npos);
  EXPECT_NE(out.find("\"lastRun\": \"1995-06-08\", \"runCount\": 3, \"exitCodeAlarm\": false, "
                     "\"swapOut\": true, \"abortAllowed\": false, \"nextDue\": \"1995-06-15\""),
            std::string::npos);
  // A last run in the future, and none at all, are due at once.
  EXPECT_NE(out.find("\"runCount\": 65535, \"exitCodeAlarm\": false, \"swapOut\": false, "
                     "\"abortAllowed\": true, \"nextDue\": \"1995-06-15\""),
            std::string::npos);
  EXPECT_NE(out.find("\"command\": \"NEVER\", \"intervalDays\": 99, \"lastRun\": null"),
            std::string::npos);
  EXPECT_NE(out.find("{\"number\": 15, \"command\": \"\", \"intervalDays\": 0, \"lastRun\": null, "
                     "\"runCount\": 0, \"exitCodeAlarm\": false, \"swapOut\": false, "
                     "\"abortAllowed\": true, \"nextDue\": null}\n  ]"),
            std::string::npos);
}

TEST_F(Zyklosdat, TheTableListsTheUsedEntries) {
  const ProcessOutcome shown = Show(CurrentTable(), false);
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(
      shown.output.find("1   7 days     1995-06-09    12 yes   no   yes  1995-06-16 BACKUP.BAT"),
      std::string::npos)
      << shown.output;
  EXPECT_NE(shown.output.find("4   99 days    never          0 no    no   yes  1995-06-15 NEVER"),
            std::string::npos);
  EXPECT_EQ(shown.output.find("\n5 "), std::string::npos) << "free entries are left out";
}

TEST_F(Zyklosdat, OlderLayoutsConvertAsTheProgramConvertsThem) {
  std::string layout960, layout930;
  for (int k = 1; k <= 15; ++k) {
    layout960 += Entry(50, "OLD" + std::to_string(k), Date(1995, 3, 2), 7, 12) + "\x01\x01";
    layout930 += Entry(50, "OLDER", Date(1995, 3, 2), 7, 12);
  }
  const ProcessOutcome newer = Show(layout960 + std::string(40, 'x'));
  ASSERT_EQ(newer.exitCode, 0) << newer.output;
  EXPECT_NE(newer.output.find("\"layout\": 960"), std::string::npos);
  EXPECT_NE(newer.output.find("\"tableDate\": null"), std::string::npos);
  EXPECT_NE(newer.output.find("\"command\": \"OLD15\", \"intervalDays\": 7, \"lastRun\": "
                              "\"1995-03-02\", \"runCount\": 12, \"exitCodeAlarm\": true, "
                              "\"swapOut\": true, \"abortAllowed\": true"),
            std::string::npos)
      << newer.output;
  const ProcessOutcome older = Show(layout930);
  ASSERT_EQ(older.exitCode, 0) << older.output;
  EXPECT_NE(older.output.find("\"layout\": 930"), std::string::npos);
  EXPECT_NE(
      older.output.find("\"exitCodeAlarm\": true, \"swapOut\": false, \"abortAllowed\": true"),
      std::string::npos);
}

TEST_F(Zyklosdat, AFileItCannotReadIsNamedWithExitCode1) {
  const ProcessOutcome tooShort = Show(std::string(929, '\0'));
  EXPECT_EQ(tooShort.exitCode, 1);
  EXPECT_NE(tooShort.output.find("too short for a command table (929 bytes)"), std::string::npos)
      << tooShort.output;
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  const ProcessOutcome fifo =
      RunHostProcess({PROGRAM_DIR "/zyklosdat", file.string()}, {"DOS_DATE=1995-06-15"});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_NE(fifo.output.find("not a regular file"), std::string::npos) << fifo.output;
  const ProcessOutcome missing =
      RunHostProcess({PROGRAM_DIR "/zyklosdat", (dir.Path() / "NONE.DAT").string()}, {});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("NONE.DAT: No such file or directory"), std::string::npos);
}

}  // namespace
