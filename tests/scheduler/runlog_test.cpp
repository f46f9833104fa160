/*
 * Checks the run log at two levels. The first tests work on text alone: a record is turned into a
 * tab-separated line, parsed back and described in words, and malformed lines must be refused. The
 * later ones append lines through AppendRunLog and compare the resulting files on the host,
 * covering a cut last line, the change to a new log when the old one is full, and a log or older
 * log that cannot be written.
 */
#include "scheduler/runlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dos/kernel/calls.h"
#include "launcher/start.h"
#include "scheduler/calendar.h"
#include "scheduler/runlogline.h"
#include "scheduler/tablefile.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// Builds a record with a fixed time, entry and command, so that cases differ only in how the run
// ended. The duration is set only for ends that RunEndRan accepts; 235 hundredths are written as
// "2.35s", while the other ends show "-" in the time and swap fields. Busy concerns no single
// entry, so its entry is 0, written as "-", and its command is empty.
RunLogRecord At(RunEnd end, uint16_t code = 0) {
  RunLogRecord record;
  record.Year = 2026;
  record.Month = 12;
  record.Day = 20;
  record.Hour = 8;
  record.Minute = 5;
  record.Second = 3;
  record.Entry = 3;
  record.End = end;
  record.Code = code;
  record.Command = "backup.bat /home/me ä ☺";
  if (RunEndRan(end)) record.Hundredths = 235;
  if (end == RunEnd::Busy) {
    record.Entry = 0;
    record.Command.clear();
  }
  return record;
}

TEST(RunLogLine, EveryEndIsWrittenAsOneLineAndReadBackTheSame) {
  struct Case {
    RunLogRecord record;
    const char* line;
    const char* described;
  };
  RunLogRecord swapped = At(RunEnd::Exited, 0);
  swapped.Swap = SwapUsed::Xms;
  // This makes 2,592,500 hundredths: the line keeps them exactly as 25925.00s, while the
  // description gives hours and minutes and drops the 5 seconds.
  swapped.Hundredths = 7 * 360'000 + 12 * 6'000 + 5 * 100;
  const Case cases[] = {
      {At(RunEnd::Exited, 3), "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\tbackup.bat /home/me ä ☺",
       "exit code 3 after 2.35 s"},
      {swapped, "2026-12-20 08:05:03\t3\texit 0\t25925.00s\txms\tbackup.bat /home/me ä ☺",
       "exit code 0 after 7 h 12 min, swapped to XMS"},
      {At(RunEnd::CtrlC), "2026-12-20 08:05:03\t3\tctrl-c\t2.35s\tnone\tbackup.bat /home/me ä ☺",
       "ended by Ctrl-C after 2.35 s"},
      {At(RunEnd::Signal, 15), "2026-12-20 08:05:03\t3\tsignal 15\t2.35s\tnone\tbackup.bat /home/me ä ☺",
       "ended by signal 15 after 2.35 s"},
      {At(RunEnd::Resident, 1), "2026-12-20 08:05:03\t3\tresident 1\t2.35s\tnone\tbackup.bat /home/me ä ☺",
       "stayed resident with exit code 1 after 2.35 s"},
      {At(RunEnd::NotStarted, 0x0200),
       "2026-12-20 08:05:03\t3\tfailed 0x0200: program not found\t-\t-\tbackup.bat /home/me ä ☺",
       "not started: program not found (0x0200)"},
      {At(RunEnd::NotStarted, 0x0308),
       "2026-12-20 08:05:03\t3\tfailed 0x0308: DOS refused the program: not enough memory\t-\t-\t"
       "backup.bat /home/me ä ☺",
       "not started: DOS refused the program: not enough memory (0x0308)"},
      {At(RunEnd::NotStarted, 0xFFFF),
       "2026-12-20 08:05:03\t3\tfailed 0xFFFF: no program name (the command begins with a "
       "blank)\t-\t-\tbackup.bat /home/me ä ☺",
       "not started: no program name (the command begins with a blank) (0xFFFF)"},
      {At(RunEnd::Skipped), "2026-12-20 08:05:03\t3\tskipped with Escape\t-\t-\tbackup.bat /home/me ä ☺",
       "skipped with Escape"},
      {At(RunEnd::Busy),
       "2026-12-20 08:05:03\t-\tbusy: another pass holds the table, nothing run\t-\t-\t",
       "nothing run: another pass holds the table"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunLogLine(c.record), c.line);
    // A fresh record for each case, so a field the parser failed to set cannot pass by keeping the
    // value of the case before.
    RunLogRecord read;
    EXPECT_TRUE(ParseRunLogLine(c.line, read)) << c.line;
    EXPECT_TRUE(read == c.record) << c.line;
    EXPECT_EQ(DescribeRunEnd(c.record), c.described);
  }
}

TEST(RunLogLine, DamagedOrForeignLinesAreNoRecords) {
  const std::string good = "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\tjob";
  RunLogRecord read;
  // The intact line has to parse first; otherwise the refusals below would prove nothing about the
  // damage in each line.
  ASSERT_TRUE(ParseRunLogLine(good, read));
  // The fields must also agree with each other: a run needs a time and a swap field, a skipped
  // entry must have neither, and only a busy line goes without an entry and a command. Number
  // formats are strict too: "2.3s" lacks its second decimal, "0x02" has two digits instead of
  // four, and exit codes end at 255.
  const char* bad[] = {
      "",
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone",           // cut short
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\tjob\tx",   // a field more
      "2026-13-20 08:05:03\t3\texit 3\t2.35s\tnone\tjob",      // month 13
      "2026-12-20 24:05:03\t3\texit 3\t2.35s\tnone\tjob",      // hour 24
      "2026-12-20T08:05:03\t3\texit 3\t2.35s\tnone\tjob",
      "2026-12-20 08:05:03\t16\texit 3\t2.35s\tnone\tjob",     // no such entry
      "2026-12-20 08:05:03\t-\texit 3\t2.35s\tnone\tjob",
      "2026-12-20 08:05:03\t3\texit 256\t2.35s\tnone\tjob",
      "2026-12-20 08:05:03\t3\texit -1\t2.35s\tnone\tjob",
      "2026-12-20 08:05:03\t3\tended\t2.35s\tnone\tjob",
      "2026-12-20 08:05:03\t3\texit 3\t-\t-\tjob",             // a run without its time
      "2026-12-20 08:05:03\t3\tskipped with Escape\t2.35s\tnone\tjob",
      "2026-12-20 08:05:03\t3\texit 3\t2.3s\tnone\tjob",
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tswap\tjob",
      "2026-12-20 08:05:03\t3\tfailed 0x02: program not found\t-\t-\tjob",
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\t",          // no command
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\tjob\x1b[2J",  // a terminal sequence
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\tjob \xff",    // no UTF-8
      "2026-12-20 08:05:03\t3\texit 3\t2.35s\tnone\tjob \xc2\x9b", // a C1 control
      "2026-12-20 08:05:03\t-\tbusy: another pass holds the table, nothing run\t-\t-\tjob",
  };
  for (const char* line : bad) EXPECT_FALSE(ParseRunLogLine(line, read)) << line;
}

// The log beside the table C:\PROG\ZYKLOS.DAT.
class RunLogTest : public MachineTest {
 protected:
  // The log and the older log are expected in this program's directory, which the host sees as
  // PROG.
  std::string ProgramPath() const override { return "C:\\PROG\\ZYKLOS.EXE"; }

  void SetUp() override {
    MachineTest::SetUp();
    WriteHostFile("PROG/ZYKLOS.EXE", "program");
    StartCalendar();
    InitLauncher();
    StartTableFile();
    StartRunLog();
    LocateDataFile();
  }

  std::string Log() const { return ReadHostFile("PROG/ZYKLOS.LOG"); }
  std::string Older() const { return ReadHostFile("PROG/ZYKLOS.OLD"); }
};

// Counts line ends, so a last line that was cut short before its newline is not included.
size_t Lines(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(RunLogTest, LinesAreAppendedAndACutLineStaysOnALineOfItsOwn) {
  EXPECT_TRUE(AppendRunLog("first"));
  EXPECT_TRUE(AppendRunLog("second"));
  EXPECT_EQ(Log(), "first\nsecond\n");
  // A program killed while it wrote its line.
  WriteHostFile("PROG/ZYKLOS.LOG", "first\nsec");
  // The file ends in "sec" without a newline, so the append has to end that line before it writes
  // its own; otherwise the log would hold "secthird" as one damaged line and the new record would
  // be lost too.
  EXPECT_TRUE(AppendRunLog("third"));
  EXPECT_EQ(Log(), "first\nsec\nthird\n");
}

TEST_F(RunLogTest, AFullLogBecomesTheOlderOneAndStartsAnew) {
  const std::string line(40, 'x');
  std::string full;
  // One line short of the limit, so that the next append fills the log exactly and the one after
  // it meets a full log.
  for (uint32_t i = 0; i < RunLogLines - 1; ++i) full += line + "\n";
  WriteHostFile("PROG/ZYKLOS.LOG", full);
  WriteHostFile("PROG/ZYKLOS.OLD", "the oldest lines\n");
  EXPECT_TRUE(AppendRunLog("the thousandth"));
  EXPECT_EQ(Lines(Log()), RunLogLines) << "a log short of its lines is not started anew";
  EXPECT_EQ(Older(), "the oldest lines\n");
  // The change happens on the append that finds the log full, not on the one that fills it. The
  // full log replaces the older one, whose previous lines are gone, and the new log holds just
  // this line.
  EXPECT_TRUE(AppendRunLog("the next"));
  EXPECT_EQ(Log(), "the next\n");
  EXPECT_EQ(Older(), full + "the thousandth\n");
}

TEST_F(RunLogTest, ALogThatCannotBeWrittenIsLeftAsItIsAndThePassGoesOn) {
  // A directory at the older log's name: the full log keeps growing.
  std::string full;
  for (uint32_t i = 0; i < RunLogLines; ++i) full += std::string(40, 'x') + "\n";
  WriteHostFile("PROG/ZYKLOS.LOG", full);
  fs::create_directory(HostPath("PROG/ZYKLOS.OLD"));
  // Success is expected although the full log cannot take the older one's name: going past the
  // limit is preferred to losing the new line.
  EXPECT_TRUE(AppendRunLog("kept"));
  EXPECT_EQ(Log(), full + "kept\n");

  fs::remove_all(HostPath("PROG/ZYKLOS.OLD"));
  fs::remove(HostPath("PROG/ZYKLOS.LOG"));
  fs::create_directory(HostPath("PROG/ZYKLOS.LOG"));
  EXPECT_FALSE(AppendRunLog("nowhere"));
  fs::remove(HostPath("PROG/ZYKLOS.LOG"));
  // Asserted, because with no FIFO there the next append would meet a missing file instead and
  // test something else. Opening a FIFO for writing can wait for a reader on the host, so the
  // append has to refuse it without hanging.
  ASSERT_EQ(mkfifo(HostPath("PROG/ZYKLOS.LOG").c_str(), 0600), 0);
  EXPECT_FALSE(AppendRunLog("nowhere")) << "a FIFO is no file to DOS";
  fs::remove(HostPath("PROG/ZYKLOS.LOG"));
  WriteHostFile("PROG/ZYKLOS.LOG", "read-only\n");
  // Replaces all permission bits, leaving the owner able to read the file, so Log() can still show
  // that the refused append changed nothing.
  fs::permissions(HostPath("PROG/ZYKLOS.LOG"), fs::perms::owner_read);
  EXPECT_FALSE(AppendRunLog("refused"));
  EXPECT_EQ(Log(), "read-only\n");
}

}  // namespace
