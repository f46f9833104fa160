// zyklosdat as a real process over table files of every layout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "scheduler/commandtable.h"
#include "scheduler/tablelayouts.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// Low byte first: 1995 is 0x07CB and gives CB 07. The braces build a string of exactly two
// characters, so a zero byte is kept and does not end it.
std::string Word16(unsigned value) { return {char(value & 0xFF), char(value >> 8)}; }

// Eight bytes: year, month, day and a fourth word that is zero here.
std::string Date(unsigned year, unsigned month, unsigned day) {
  return Word16(year) + Word16(month) + Word16(day) + Word16(0);
}

// An entry whose command field holds capacity characters.
std::string Entry(size_t capacity, const std::string& command, const std::string& lastRun,
                  unsigned interval, unsigned count) {
  // A length byte comes first, then the text padded with blanks. The command must not be longer
  // than capacity: replace would then lengthen the field and shift everything behind it.
  std::string field(capacity + 1, ' ');
  field[0] = char(command.size());
  field.replace(1, command.size(), command);
  // The interval takes one byte, so it must stay below 256; the count takes two. With the eight
  // bytes of the date, an entry is capacity + 12 bytes long before any switches.
  return field + lastRun + char(interval) + Word16(count);
}

// The order is fixed: exit code alarm, swapping out, abort allowed. Older tables hold fewer of
// these bytes or none, so they are kept apart from Entry.
std::string Switches(bool alarm, bool swap, bool abort) {
  return {char(alarm), char(swap), char(abort)};
}

// This date stands for no run at all: the JSON gives null for it and the table prints never.
const std::string Never = Date(1980, 1, 1);
// Handed to the program as DOS_DATE, so the due dates expected below do not depend on the day the
// tests run.
constexpr const char* Today = "1995-06-15";

class Zyklosdat : public ::testing::Test {
 protected:
  // Writes bytes as the table, replacing that of an earlier call, and runs the program on it.
  ProcessOutcome Show(const std::string& bytes, bool json = true) {
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the process starts.
    std::ofstream(file, std::ios::binary) << bytes;
    std::vector<std::string> argv{PROGRAM_DIR "/zyklosdat"};
    if (json) argv.push_back("--json");
    argv.push_back(file.string());
    return RunHostProcess(argv, {"DOS_DATE=" + std::string(Today)});
  }

  // Must stay ahead of file, whose initializer uses it: members are initialized in the order of
  // their declaration.
  TempDir dir;
  fs::path file = dir.Path() / "ZYKLOS.DAT";
};

// The current layout: entries 1 to 4 used, the rest free.
std::string CurrentTable() {
  // The last runs lie around Today: six days back, seven days back, one day ahead and never. 65535
  // is the largest count two bytes can hold and would come out as -1 if read as signed.
  std::string table =
      Entry(CommandLength, "BACKUP.BAT", Date(1995, 6, 9), 7, 12) + Switches(1, 0, 1) +
      Entry(CommandLength, "tar czf \x84.tgz docs", Date(1995, 6, 8), 7, 3) + Switches(0, 1, 0) +
      Entry(CommandLength, "FUTURE", Date(1995, 6, 16), 30, 65535) + Switches(0, 0, 1) +
      Entry(CommandLength, "NEVER", Never, 99, 0) + Switches(0, 0, 1);
  // An empty command makes an entry free. Free ones still take their full space, because the table
  // has 15 entries in every layout.
  for (int k = 5; k <= 15; ++k) table += Entry(CommandLength, "", Never, 0, 0) + Switches(0, 0, 1);
  return table + Date(1995, 6, 1);
}

TEST_F(Zyklosdat, JsonOfTheCurrentLayoutWithTheNextDueDates) {
  const ProcessOutcome shown = Show(CurrentTable());
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  const std::string& out = shown.output;
  // The layout is named by its size in bytes: 15 entries and the eight bytes of the table's date.
  EXPECT_NE(out.find("\"layout\": 1283"), std::string::npos) << out;
  EXPECT_NE(out.find("\"tableDate\": \"1995-06-01\""), std::string::npos);
  // Six days after a run with interval 7: due tomorrow; seven days: today.
  EXPECT_NE(out.find("{\"number\": 1, \"command\": \"BACKUP.BAT\", \"intervalDays\": 7, "
                     "\"lastRun\": \"1995-06-09\", \"runCount\": 12, \"exitCodeAlarm\": true, "
                     "\"swapOut\": false, \"abortAllowed\": true, \"nextDue\": \"1995-06-16\"}"),
            std::string::npos)
      << out;
  // Byte 0x84 is ä in the DOS code page and has to arrive as UTF-8.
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
  // Unlike the table, the JSON lists free entries too, but with no due date. The closing bracket
  // in the expected text shows that entry 15 is the last.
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
  // Never run means due today, whatever the interval of 99 says.
  EXPECT_NE(shown.output.find("4   99 days    never          0 no    no   yes  1995-06-15 NEVER"),
            std::string::npos);
  // The line break ties the 5 to the start of a row; without it the end of the date 1995-06-15
  // would match as well.
  EXPECT_EQ(shown.output.find("\n5 "), std::string::npos) << "free entries are left out";
}

TEST_F(Zyklosdat, AnIntervalOfOneIsADay) {
  std::string table = Entry(CommandLength, "DAILY", Never, 1, 0) + Switches(0, 0, 1) +
                      Entry(CommandLength, "TWICE", Never, 2, 0) + Switches(0, 0, 1);
  for (int k = 3; k <= 15; ++k) table += Entry(CommandLength, "", Never, 0, 0) + Switches(0, 0, 1);
  const ProcessOutcome shown = Show(table + Date(1995, 6, 1), false);
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  // The singular is one letter shorter and gets one more blank, so the next column starts at the
  // same place in both rows.
  EXPECT_NE(shown.output.find("\n1   1 day      never"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("\n2   2 days     never"), std::string::npos) << shown.output;
}

TEST_F(Zyklosdat, OlderLayoutsConvertAsTheProgramConvertsThem) {
  std::string layout960, layout930;
  for (int k = 1; k <= 15; ++k) {
    // Two switch bytes follow each entry here and none in the layout below; over 15 entries that
    // is the difference between 960 and 930. Neither byte may be zero, as a zero would end the
    // literal early.
    layout960 +=
        Entry(OlderCommandLength, "OLD" + std::to_string(k), Date(1995, 3, 2), 7, 12) + "\x01\x01";
    layout930 += Entry(OlderCommandLength, "OLDER", Date(1995, 3, 2), 7, 12);
  }
  // The 40 extra bytes make 1000, more than this layout needs and fewer than the current one does.
  // They must be ignored and not taken for a date.
  const ProcessOutcome newer = Show(layout960 + std::string(40, 'x'));
  ASSERT_EQ(newer.exitCode, 0) << newer.output;
  EXPECT_NE(newer.output.find("\"layout\": 960"), std::string::npos);
  EXPECT_NE(newer.output.find("\"tableDate\": null"), std::string::npos);
  // The file holds only the first two switches; abortAllowed is filled in as true.
  EXPECT_NE(newer.output.find("\"command\": \"OLD15\", \"intervalDays\": 7, \"lastRun\": "
                              "\"1995-03-02\", \"runCount\": 12, \"exitCodeAlarm\": true, "
                              "\"swapOut\": true, \"abortAllowed\": true"),
            std::string::npos)
      << newer.output;
  const ProcessOutcome older = Show(layout930);
  ASSERT_EQ(older.exitCode, 0) << older.output;
  EXPECT_NE(older.output.find("\"layout\": 930"), std::string::npos);
  // With no switches in the file all three are filled in: the alarm on, swapping off, abort
  // allowed.
  EXPECT_NE(
      older.output.find("\"exitCodeAlarm\": true, \"swapOut\": false, \"abortAllowed\": true"),
      std::string::npos);
}

TEST_F(Zyklosdat, AFileItCannotReadIsNamedWithExitCode1) {
  // One byte less than the smallest layout, 930.
  const ProcessOutcome tooShort = Show(std::string(929, '\0'));
  EXPECT_EQ(tooShort.exitCode, 1);
  EXPECT_NE(tooShort.output.find("too short for a command table (929 bytes)"), std::string::npos)
      << tooShort.output;
  // mkfifo fails if the name exists, so the table just written has to go first.
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
  // Show cannot be used here: opening a FIFO for writing would block until someone reads it.
  // Nobody writes to it either, so the program must refuse it and not wait for data.
  const ProcessOutcome fifo =
      RunHostProcess({PROGRAM_DIR "/zyklosdat", file.string()}, {"DOS_DATE=1995-06-15"});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_NE(fifo.output.find("not a regular file"), std::string::npos) << fifo.output;
  const ProcessOutcome missing =
      RunHostProcess({PROGRAM_DIR "/zyklosdat", (dir.Path() / "NONE.DAT").string()}, {});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("NONE.DAT: No such file or directory"), std::string::npos);
}

// The run log beside a table: ZYKLOS.LOG and the older ZYKLOS.OLD.
class ZyklosdatLog : public Zyklosdat {
 protected:
  // No DOS_DATE is set, as the times shown are those in the log lines themselves.
  ProcessOutcome ShowLog(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{PROGRAM_DIR "/zyklosdat", "--log"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunHostProcess(argv, {});
  }
  // Six fields with tabs between them: time, entry, end, duration, swap and command. Only an end
  // that starts with exit has a duration and a swap kind; others get a dash for each. The entry is
  // also the last digit of the seconds, so it must be from 0 to 9.
  static std::string Line(unsigned entry, const std::string& end, const std::string& command) {
    return "1995-06-15 07:30:0" + std::to_string(entry) + "\t" + std::to_string(entry) + "\t" +
           end + "\t" + (end.starts_with("exit") ? "1.50s\tnone" : "-\t-") + "\t" + command +
           "\n";
  }

  fs::path log = dir.Path() / "ZYKLOS.LOG";
};

TEST_F(ZyklosdatLog, TheLastLinesComeReadablyWithTheOlderLogBeforeAndDamageShownAsSuch) {
  WriteWholeFile(dir.Path() / "ZYKLOS.OLD", Line(1, "exit 0", "first") + Line(2, "exit 1", "second"));
  // Four lines as the program counts them: two good ones, one with a terminal escape sequence and
  // an invalid byte, and a last one broken off without a line break. Asking for five thus takes
  // one line, the second, from ZYKLOS.OLD.
  WriteWholeFile(log, Line(3, "skipped with Escape", "third") + "\x1b[2Jgarbage \xff\n" +
                          Line(4, "exit 3", "fourth ä") + "1995-06-15 07:30:05\t5\tex");
  // Damaged lines are quoted with control characters and invalid bytes in hex, so they cannot act
  // on a terminal, while the valid ä of a good line stays as it is. A tab becomes \x09. The first
  // argument is the number of lines wanted.
  const struct {
    std::vector<std::string> arguments;
    std::string shown;
  } cases[] = {
      {{"2", log.string()},
       "1995-06-15 07:30:04  #4   exit code 3 after 1.50 s: fourth ä\n"
       "damaged or foreign line: \"1995-06-15 07:30:05\\x095\\x09ex\"\n"},
      {{"5", log.string()},
       "1995-06-15 07:30:02  #2   exit code 1 after 1.50 s: second\n"
       "1995-06-15 07:30:03  #3   skipped with Escape: third\n"
       "damaged or foreign line: \"\\x1B[2Jgarbage \\xFF\"\n"
       "1995-06-15 07:30:04  #4   exit code 3 after 1.50 s: fourth ä\n"
       "damaged or foreign line: \"1995-06-15 07:30:05\\x095\\x09ex\"\n"},
      {{"0", log.string()}, ""},
  };
  for (const auto& c : cases) {
    const ProcessOutcome shown = ShowLog(c.arguments);
    // Damaged lines are shown but are no failure of the program.
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_EQ(shown.output, c.shown) << c.arguments[0];
  }
  // Twenty by default: all there is.
  const ProcessOutcome all = ShowLog({log.string()});
  // Both logs together hold six lines, so the output begins with the oldest line of ZYKLOS.OLD.
  EXPECT_TRUE(all.output.starts_with("1995-06-15 07:30:01  #1   exit code 0")) << all.output;
}

TEST_F(ZyklosdatLog, ALogOfManyBlocksGivesExactlyItsLastLines) {
  // About 150 KiB: the lines asked for reach back over several blocks, and
  // block edges fall inside lines.
  std::string text;
  // k % 9 + 1 keeps the entry within the single digit Line can take; the job number tells the
  // lines apart.
  for (unsigned k = 0; k < 3000; ++k) text += Line(k % 9 + 1, "exit 0", "job " + std::to_string(k));
  WriteWholeFile(log, text);
  for (const unsigned count : {3u, 2000u}) {
    const ProcessOutcome shown = ShowLog({std::to_string(count), log.string()});
    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    // The number of lines, the last and the first are checked together, so a line lost, doubled or
    // cut at a block edge at either end shows up. For a count of 3 the first is job 2997, for 2000
    // it is job 1000.
    EXPECT_EQ(size_t(std::count(shown.output.begin(), shown.output.end(), '\n')), count);
    EXPECT_TRUE(shown.output.ends_with(": job 2999\n")) << count;
    const std::string first = shown.output.substr(0, shown.output.find('\n'));
    EXPECT_TRUE(first.ends_with(": job " + std::to_string(3000 - count))) << first;
  }
}

TEST_F(ZyklosdatLog, JsonHoldsEveryLineAndDamagedOnesAsUtf8) {
  // The second line belongs to no entry: its dashes and empty command become null. The last has
  // none of the fields and is given as damaged.
  WriteWholeFile(log, Line(1, "exit 0", "job") + "1995-06-15 07:30:09\t-\tbusy: another pass holds "
                      "the table, nothing run\t-\t-\t\n" + "bad \xff\n");
  const ProcessOutcome shown = ShowLog({"--json", log.string()});
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  // Compared as a whole, so order, spacing and number format count too. The invalid byte becomes
  // U+FFFD, as JSON must be valid UTF-8; the readable form shows it in hex. The path is inserted
  // unescaped, so it must hold no quote or backslash.
  EXPECT_EQ(shown.output,
            "{\n  \"file\": \"" + log.string() + "\",\n  \"lines\": [\n"
            "    {\"time\": \"1995-06-15 07:30:01\", \"entry\": 1, \"command\": \"job\", "
            "\"end\": \"exit\", \"code\": 0, \"seconds\": 1.50, \"swap\": \"none\", "
            "\"description\": \"exit code 0 after 1.50 s\"},\n"
            "    {\"time\": \"1995-06-15 07:30:09\", \"entry\": null, \"command\": null, "
            "\"end\": \"busy\", \"code\": null, \"seconds\": null, \"swap\": null, "
            "\"description\": \"nothing run: another pass holds the table\"},\n"
            "    {\"damaged\": \"bad \xEF\xBF\xBD\"}\n  ]\n}\n");
}

TEST_F(ZyklosdatLog, ALogItCannotReadIsNamedWithExitCode1) {
  // The fixture only names the log and does not create it, so it is missing here and the name is
  // free for mkfifo below.
  const ProcessOutcome missing = ShowLog({log.string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("ZYKLOS.LOG: No such file or directory"), std::string::npos)
      << missing.output;
  ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
  // As with a table, the FIFO has no writer: a plain blocking open for reading would hang here.
  const ProcessOutcome fifo = ShowLog({log.string()});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_NE(fifo.output.find("not a regular file"), std::string::npos) << fifo.output;
}

}  // namespace
