// The run log and the unattended output of zyklos /AUTO as real processes:
// what a pass writes into ZYKLOS.LOG and on standard error, what zyklosdat
// --log shows of it, and passes started together.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scheduler/runlogline.h"
#include "tests/process/zyklos_fixture.h"

using namespace dos;

namespace {

// C:\PROG\PROBE.EXE ends as its arguments say (exit=N, signal=N); COMSPEC
// names no command processor, so a program found nowhere is not started.
class RunLogProcess : public ZyklosProcess {
 protected:
  // The base class goes first, because the copy needs the PROG folder and nothing here creates it.
  void SetUp() override {
    ZyklosProcess::SetUp();
    fs::copy_file(CHILDPROBE_PATH, drive.Path() / "PROG" / "PROBE.EXE");
  }

  fs::path RunLogFile() const { return drive.Path() / "PROG" / "ZYKLOS.LOG"; }

  // Splits at line ends and demands one behind the last line: "a\nb\n" gives a and b, while "a\nb"
  // gives a and a failure. ADD_FAILURE is used because the ASSERT macros cannot leave a function
  // that returns a value.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    const std::string log = ReadWholeFile(RunLogFile());
    for (size_t start = 0; start < log.size();) {
      const size_t end = log.find('\n', start);
      if (end == std::string::npos) {
        ADD_FAILURE() << "the log does not end with a line end: " << log.substr(start);
        break;
      }
      lines.push_back(log.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // A line that does not parse fails the test, but the caller still gets a record and goes on to
  // compare it.
  static RunLogRecord Parsed(const std::string& line) {
    RunLogRecord record;
    EXPECT_TRUE(ParseRunLogLine(line, record)) << "no run log line: " << line;
    return record;
  }

  // Runs with no settings at all, so the log has to be named by its host path.
  Outcome Zyklosdat(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{PROGRAM_DIR "/zyklosdat"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunHostProcess(argv, {});
  }

  // Last run on 1 June with an interval of one day, so it is due. An abort of 0 starts it at once;
  // 1 puts a countdown before it that Escape can skip.
  static Entry Probe(const std::string& arguments, uint8_t abort = 0) {
    return {.command = "C:\\PROG\\PROBE.EXE " + arguments,
            .year = 1995,
            .month = 6,
            .day = 1,
            .interval = 1,
            .abort = abort};
  }
};

TEST_F(RunLogProcess, EachCommandOfAPassLeavesOneLineSaysHowItEndedAndIsShownAgain) {
  // The first look at the keyboard is the skipped entry's countdown.
  const std::vector<Entry> entries = {Probe("exit=0", 1),
                                      Probe("exit=0"),
                                      Probe("exit=3"),
                                      {.command = "C:\\PROG\\MISSING.EXE now",
                                       .year = 1995,
                                       .month = 6,
                                       .day = 1,
                                       .interval = 1,
                                       .abort = 0},
                                      Probe("signal=2")};
  WriteWholeFile(DataFile(), TableFile(entries));
  // The script holds a single Escape, which the first entry's countdown uses up; the other entries
  // have no countdown that could ask for a key.
  const Outcome outcome =
      Run({"/AUTO"}, false, {"DOS_KEYS={ESC}", "COMSPEC=C:\\PROG\\NONE.COM"});
  ASSERT_EQ(outcome.exitCode, 0) << outcome.output;

  const std::vector<std::string> lines = LogLines();
  // Has to stop the test here, since the loop below uses the line number as an index into the five
  // expected entries.
  ASSERT_EQ(lines.size(), 5u) << ReadWholeFile(RunLogFile());
  struct Expected {
    RunEnd end;
    uint16_t code;
    const char* command;
    const char* shown;  // by zyklosdat --log and on standard error
  };
  // The durations are part of the expected text, so the test counts on the program measuring no
  // time while a child runs. A child ended by signal 2 is logged as Ctrl-C with code 0, not as an
  // exit.
  const Expected expected[] = {
      {RunEnd::Skipped, 0, "C:\\PROG\\PROBE.EXE exit=0", "skipped with Escape"},
      {RunEnd::Exited, 0, "C:\\PROG\\PROBE.EXE exit=0", "exit code 0 after 0.00 s"},
      {RunEnd::Exited, 3, "C:\\PROG\\PROBE.EXE exit=3", "exit code 3 after 0.00 s"},
      {RunEnd::NotStarted, 0x0200, "C:\\PROG\\MISSING.EXE now",
       "not started: program not found (0x0200)"},
      {RunEnd::CtrlC, 0, "C:\\PROG\\PROBE.EXE signal=2", "ended by Ctrl-C after 0.00 s"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const RunLogRecord record = Parsed(lines[i]);
    // Entries are numbered from 1, the array from 0.
    EXPECT_EQ(record.Entry, i + 1);
    EXPECT_EQ(record.End, expected[i].end);
    EXPECT_EQ(record.Code, expected[i].code);
    EXPECT_EQ(record.Command, expected[i].command);
    // Compares the date alone and leaves the time of day open.
    EXPECT_EQ(RunLogTime(record).substr(0, 10), "1995-06-15");
  }

  const Outcome shown = Zyklosdat({"--log", RunLogFile().string()});
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  std::vector<std::string> shownLines;
  // A last line without a line end would be dropped here; the count below then gives it away.
  for (size_t start = 0, end; (end = shown.output.find('\n', start)) != std::string::npos;
       start = end + 1)
    shownLines.push_back(shown.output.substr(start, end - start));
  ASSERT_EQ(shownLines.size(), 5u) << shown.output;
  for (size_t i = 0; i < shownLines.size(); ++i) {
    // For the third entry this is "exit code 3 after 0.00 s: C:\PROG\PROBE.EXE exit=3". The time
    // between the date and this tail is not compared.
    const std::string tail = std::string(expected[i].shown) + ": " + expected[i].command;
    EXPECT_TRUE(shownLines[i].ends_with(tail)) << shownLines[i];
    EXPECT_TRUE(shownLines[i].starts_with("1995-06-15 ")) << shownLines[i];
  }

  // Headless: standard error names each command and how it ended.
  std::string journal;
  for (size_t k = 1; k <= 5; ++k) {
    const std::string prefix = "entry " + std::to_string(k) + ": ";
    // A skipped entry never starts, so it gets one line with the result before the command. The
    // others get one line at the start and one at the end.
    if (k == 1) {
      journal += prefix + expected[0].shown + ": " + expected[0].command + "\n";
      continue;
    }
    journal += prefix + expected[k - 1].command + "\n";
    journal += prefix + expected[k - 1].shown + "\n";
    // Entries 4 and 5, the program not found and the one ended by Ctrl-C, add a warning. Exit code
    // 3 of entry 3 does not.
    if (k >= 4)
      journal += "warning: " + std::string(expected[k - 1].command) +
                 ": FEHLER BEI DER AUSFÜHRUNG AUFGETRETEN !\n";
  }
  // Comparing the whole output also settles the order of the lines and that nothing else was
  // printed.
  EXPECT_EQ(outcome.output, journal);
}

TEST_F(RunLogProcess, NothingDueSaysTheBannerAndWritesNoLog) {
  // Last run on the 14th with an interval of two days, so it is next due on the 16th, one day
  // after today.
  WriteWholeFile(DataFile(), TableFile({{.command = "C:\\PROG\\PROBE.EXE",
                                         .year = 1995,
                                         .month = 6,
                                         .day = 14,
                                         .interval = 2}}));
  const Outcome outcome = Run({"/AUTO"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output, "■■■ ZYKLO-STAR 1.50  (C) 1995 ZYKLO-SOFT ■■■\n");
  EXPECT_FALSE(fs::exists(RunLogFile()));
}

TEST_F(RunLogProcess, EightPassesTogetherWriteWholeLinesAndTheSevenThatGiveUpSaySo) {
  // The one pass that holds the table runs a command that waits, a bounded
  // time, until the seven others have given up and said so.
  const fs::path log = RunLogFile();
  // While there is no log yet, grep prints nothing, which also differs from 7, so the loop goes
  // on. It gives up after 600 rounds of 0.1 s, about a minute, and the checks below then fail
  // instead of the test hanging.
  Script("WAIT.BAT",
         "i=0; while [ \"$(/bin/grep -c busy '" + log.string() +
             "' 2>/dev/null)\" != 7 ] && [ $i -lt 600 ]; do /bin/sleep 0.1; i=$((i+1)); done\n");
  AddCommandProcessor();
  WriteWholeFile(
      DataFile(),
      TableFile(
          {{.command = "C:\\PROG\\WAIT.BAT", .year = 1995, .month = 6, .day = 1, .interval = 1}}));
  std::vector<StartedProcess> passes;
  // All eight are started before the first is waited for; otherwise they would run one after
  // another and none would find the table held.
  for (int i = 0; i < 8; ++i) passes.push_back(Start({"/AUTO"}));
  for (StartedProcess& pass : passes) {
    const Outcome outcome = WaitHostProcess(pass);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  }
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 8u) << ReadWholeFile(log);
  size_t busy = 0;
  // The comparison adds 1 for each busy line.
  for (const std::string& line : lines) busy += Parsed(line).End == RunEnd::Busy;
  EXPECT_EQ(busy, 7u);
  // The pass that held the table logs its command only when it ends, and the command waits for the
  // seven busy lines, so its line is the last.
  const RunLogRecord ran = Parsed(lines.back());
  EXPECT_EQ(ran.End, RunEnd::Exited);
  EXPECT_EQ(ran.Command, "C:\\PROG\\WAIT.BAT");
}

}  // namespace
