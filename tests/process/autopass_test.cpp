// zyklos /AUTO as a real process: which entries run, what the screens
// show, how failures are judged and what the table records.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/process/zyklos_fixture.h"

using namespace dos;

namespace {

// Today is 1995-06-15. C:\PROG\JOB.BAT writes its first parameter into
// the log; EXIT3.BAT ends with exit code 3; INT.BAT is ended by an
// interrupt signal.
class PassProcess : public ZyklosProcess {
 protected:
  void SetUp() override {
    ZyklosProcess::SetUp();
    AddCommandProcessor();
    Script("JOB.BAT", "echo \"$1\" >> '" + LogFile().string() + "'\n");
    Script("EXIT3.BAT", "exit 3\n");
    Script("INT.BAT", "kill -INT $$\n/bin/sleep 5\n");
  }

  fs::path LogFile() const { return scratch.Path() / "log.txt"; }
  std::string Log() const { return ReadWholeFile(LogFile()); }
  std::string Table() const { return ReadWholeFile(DataFile()); }

  // Runs the pass over the entries with the keys; the kept screens and the
  // last one come back.
  Outcome Pass(const std::vector<Entry>& entries, const std::string& keys,
               std::vector<Screen>& screens, std::vector<std::string> settings = {}) {
    WriteWholeFile(DataFile(), TableFile(entries));
    return RunWithScreens({"/AUTO"}, keys, screens, std::move(settings));
  }
};

// An entry that logs its name when it runs.
Entry Job(const std::string& name, uint16_t year, uint16_t month, uint16_t day, uint8_t interval,
          uint16_t runs = 0) {
  return {.command = "C:\\PROG\\JOB.BAT " + name,
          .year = year,
          .month = month,
          .day = day,
          .interval = interval,
          .runs = runs};
}

struct Recorded {
  uint16_t year, month, day, runs;
  friend bool operator==(const Recorded&, const Recorded&) = default;
};
std::ostream& operator<<(std::ostream& out, const Recorded& r) {
  return out << r.year << "-" << r.month << "-" << r.day << " runs " << r.runs;
}

Recorded RecordOf(const std::string& table, size_t k) {
  const std::string entry = StoredEntry(table, k);
  return {WordAt(entry, offsetof(CommandEntry, LastRun.Year)),
          WordAt(entry, offsetof(CommandEntry, LastRun.Month)),
          WordAt(entry, offsetof(CommandEntry, LastRun.Day)),
          WordAt(entry, offsetof(CommandEntry, RunCount))};
}

TEST_F(PassProcess, DueEntriesRunInOrderAndAreRecordedWithToday) {
  std::vector<Screen> screens;
  const Outcome outcome =
      Pass({Job("six", 1995, 6, 9, 7, 4), Job("seven", 1995, 6, 8, 7, 4),
            Job("future", 1995, 6, 16, 30, 9), Job("wrap", 1995, 6, 14, 1, 65535),
            Job("never", 1980, 1, 1, 99), Job("daily", 1995, 6, 15, 1, 2)},
           "", screens);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(Log(), "seven\nfuture\nwrap\nnever\n");
  const std::string table = Table();
  EXPECT_EQ(RecordOf(table, 1), (Recorded{1995, 6, 9, 4})) << "six days of seven";
  EXPECT_EQ(RecordOf(table, 2), (Recorded{1995, 6, 15, 5}));
  EXPECT_EQ(RecordOf(table, 3), (Recorded{1995, 6, 15, 10})) << "a last run in the future";
  EXPECT_EQ(RecordOf(table, 4), (Recorded{1995, 6, 15, 0})) << "65535 wraps";
  EXPECT_EQ(RecordOf(table, 5), (Recorded{1995, 6, 15, 1}));
  EXPECT_EQ(RecordOf(table, 6), (Recorded{1995, 6, 15, 2})) << "once a calendar day";
  EXPECT_EQ(StoredTableDate(table), StoredTableDate(DefaultTable())) << "the table date stays";
}

struct ShownCase {
  uint16_t year, month, day;
  const char* shown;
};

TEST_F(PassProcess, TheCountdownShowsTheLastRunUpTo1000DaysBack) {
  const ShownCase cases[] = {
      {1980, 1, 1, "------    "}, {1992, 9, 18, "18.09.1992"}, {1992, 9, 17, "------    "}};
  for (const ShownCase& c : cases) {
    std::vector<Screen> screens;
    const Outcome outcome = Pass({Job("x", c.year, c.month, c.day, 1, 7)}, "{DUMP}", screens);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].At(22, 6, 10), c.shown);
    EXPECT_EQ(screens[0].At(31, 4, 17), "C:\\PROG\\JOB.BAT x");
    EXPECT_EQ(screens[0].At(52, 6, 26), "AUSFÜHRUNGEN GESAMT :    7");
    EXPECT_EQ(screens[0].At(18, 9, 44), "COUNTDOWN LÄUFT - ABBRUCH MIT ESCAPE MÖGLICH");
  }
}

TEST_F(PassProcess, EscapeSkipsOnlyItsEntry) {
  std::vector<Entry> entries = {Job("one", 1995, 6, 1, 1), Job("two", 1995, 6, 1, 1),
                                Job("three", 1995, 6, 1, 1, 3), Job("four", 1995, 6, 1, 1)};
  for (Entry& e : entries) e.abort = 0;
  entries[2].abort = 1;  // the only countdown, which the Escape meets
  std::vector<Screen> screens;
  const Outcome outcome = Pass(entries, "{ESC}", screens);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(Log(), "one\ntwo\nfour\n");
  EXPECT_EQ(RecordOf(Table(), 3), (Recorded{1995, 6, 1, 3}));
  EXPECT_EQ(RecordOf(Table(), 4), (Recorded{1995, 6, 15, 1}));
}

TEST_F(PassProcess, EverythingSkippedWritesNothingAndPrintsNoBanner) {
  const std::string file = TableFile({Job("only", 1995, 6, 1, 1)});
  WriteWholeFile(DataFile(), file);
  std::vector<Screen> screens;
  const Outcome outcome = RunWithScreens({"/AUTO"}, "{ESC}", screens);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Table(), file);
  EXPECT_FALSE(screens.back().Shows("ZYKLO-STAR 1.50"));
  EXPECT_EQ(Log(), "");
}

TEST_F(PassProcess, NothingDuePrintsTheBannerAndWritesNothing) {
  const std::string file = TableFile({Job("later", 1995, 6, 14, 2)});
  WriteWholeFile(DataFile(), file);
  const auto written = fs::last_write_time(DataFile());
  std::vector<Screen> screens;
  const Outcome outcome = RunWithScreens({"/AUTO"}, "", screens);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(Table(), file);
  EXPECT_EQ(fs::last_write_time(DataFile()), written);
  const Screen& end = screens.back();
  EXPECT_EQ(end.At(0, 0, 80), std::string(80, ' '));
  EXPECT_EQ(end.At(0, 1, 44), "■■■ ZYKLO-STAR 1.50  (C) 1995 ZYKLO-SOFT ■■■");
  EXPECT_EQ(end.At(0, 2, 80), std::string(80, ' '));
}

TEST_F(PassProcess, AProgramFoundNowhereRunsThroughComspecAndItsAnswerIsJudged) {
  // Without countdowns, the first look at the keyboard is the warning's.
  Entry retried{.command = "echo retried through the shell",
                .year = 1995,
                .month = 6,
                .day = 1,
                .interval = 1,
                .abort = 0};
  Entry failing{.command = "exit 3",
                .year = 1995,
                .month = 6,
                .day = 1,
                .interval = 1,
                .alarm = 1,
                .abort = 0};
  std::vector<Screen> screens;
  const Outcome outcome = Pass({retried, failing}, "{DUMP}k", screens);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_NE(outcome.output.find("retried through the shell\n"), std::string::npos)
      << outcome.output;
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].At(20, 12, 39), "AUFRUF WURDE BEENDET MIT ERRORLEVEL 3 !");
  EXPECT_EQ(RecordOf(Table(), 2), (Recorded{1995, 6, 15, 1}));
}

// TMP is taken in its DOS form at start. A directory whose name sorts
// before it and shares its alias, made while the pass runs, must not
// receive the swap file of a later command.
TEST_F(PassProcess, TheSwapFileGoesWhereTmpSaysWhenASiblingComesBesideIt) {
  const fs::path temp = drive.Path() / "Long Temp", sibling = drive.Path() / "Long Tem A";
  fs::create_directories(temp);
  Script("SIBLING.BAT", "/bin/mkdir '" + sibling.string() + "'\n");
  // What the swapped command sees in TMP, then in the sibling.
  Script("LOOK.BAT", "cd '" + temp.string() + "' && /bin/ls -A; echo ---; cd '" + sibling.string() +
                         "' && /bin/ls -A\n");
  WriteWholeFile(
      DataFile(),
      TableFile(
          {{.command = "C:\\PROG\\SIBLING.BAT", .year = 1995, .month = 6, .day = 1, .interval = 1},
           {.command = "C:\\PROG\\LOOK.BAT",
            .year = 1995,
            .month = 6,
            .day = 1,
            .interval = 1,
            .swap = 1,
            .abort = 0}}));
  const Outcome outcome = Run({"/AUTO"}, false, {"DOS_EMS=0", "DOS_XMS=0", "TMP=" + temp.string()});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_TRUE(std::regex_search(outcome.output,
                                std::regex("(^|\\n)[0-9]{8}\\n---\\nentry 2: exit code 0")))
      << "one swap file in TMP, none in the sibling:\n"
      << outcome.output;
  EXPECT_TRUE(fs::is_empty(temp));
}

struct FailureCase {
  const char* name;
  Entry entry;
  std::vector<std::string> settings;
  const char* message;  // on row 12 of the kept screen; nullptr: no window
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class PassFailures : public PassProcess, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PassFailures, AreJudgedAndTheEntryIsRecordedAllTheSame) {
  const FailureCase& c = GetParam();
  // Without countdowns, the first look at the keyboard is the warning's.
  Entry failing = c.entry, after = Job("after", 1995, 6, 1, 1);
  failing.abort = after.abort = 0;
  std::vector<Screen> screens;
  const Outcome outcome = Pass({failing, after}, "{DUMP}k", screens, c.settings);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(Log(), "after\n") << "the pass goes on";
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
  ASSERT_FALSE(screens.empty());
  if (!c.message) {
    EXPECT_FALSE(screens[0].Shows("WARNUNG"));
    return;
  }
  ASSERT_EQ(screens.size(), 2u) << "a window that waited for the key";
  EXPECT_TRUE(screens[0].Shows("┤ ZYKLO-STAR - WARNUNG ├"));
  EXPECT_TRUE(screens[0].Shows(c.message)) << screens[0].rows[12];
}

Entry WithAlarm(Entry e) {
  e.alarm = 1;
  return e;
}

const FailureCase FailureCases[] = {
    {"ExitCode3WithoutAlarm",
     {.command = "C:\\PROG\\EXIT3.BAT", .year = 1995, .month = 6, .day = 1, .interval = 1},
     {},
     nullptr},
    {"ExitCode3WithAlarm",
     WithAlarm(
         {.command = "C:\\PROG\\EXIT3.BAT", .year = 1995, .month = 6, .day = 1, .interval = 1}),
     {},
     "AUFRUF WURDE BEENDET MIT ERRORLEVEL 3 !"},
    {"ALeadingBlank",
     {.command = " C:\\PROG\\JOB.BAT x", .year = 1995, .month = 6, .day = 1, .interval = 1},
     {},
     "FEHLER BEI DER AUSFÜHRUNG"},
    {"EndedByAnInterrupt",
     {.command = "C:\\PROG\\INT.BAT", .year = 1995, .month = 6, .day = 1, .interval = 1},
     {},
     "FEHLER BEI DER AUSFÜHRUNG"},
    {"ComspecWithArguments",
     {.command = "NOSUCH", .year = 1995, .month = 6, .day = 1, .interval = 1},
     {"COMSPEC=C:\\PROG\\COMMAND.COM /E:1024"},
     "FEHLER BEI DER AUSFÜHRUNG"},
};
INSTANTIATE_TEST_SUITE_P(Launches, PassFailures, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SwapCase {
  const char* name;
  uint8_t swap;
  std::vector<std::string> settings;
  const char* notice;
};

void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

class SwapNotices : public PassProcess, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapNotices, NameTheMediumOnTheCountdownLine) {
  const SwapCase& c = GetParam();
  Entry entry = Job("swapped", 1995, 6, 1, 1);
  entry.swap = c.swap;
  std::vector<std::string> settings = c.settings;
  settings.push_back("TMP=" + scratch.Path().string());
  std::vector<Screen> screens;
  const Outcome outcome = Pass({entry}, "", screens, settings);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(Log(), "swapped\n") << "the program came back and went on";
  const std::string notice = c.notice;
  const size_t front = (60 - notice.size() + 1) / 2;
  EXPECT_EQ(screens.back().At(9, 9, 60),
            std::string(front, ' ') + notice + std::string(60 - front - notice.size(), ' '));
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
}

const SwapCase SwapCases[] = {
    {"Ems", 1, {}, "- SPEICHER WIRD INS EMS AUSGELAGERT -"},
    {"Xms", 1, {"DOS_EMS=0"}, "- SPEICHER WIRD INS XMS AUSGELAGERT -"},
    {"File", 1, {"DOS_EMS=0", "DOS_XMS=0"}, "- SPEICHER WIRD IN EINE DATEI AUSGELAGERT -"},
    {"None", 0, {}, "- SPEICHER WIRD NICHT AUSGELAGERT -"},
};
INSTANTIATE_TEST_SUITE_P(Media, SwapNotices, ::testing::ValuesIn(SwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PassProcess, UnattendedTheSirenEndsAfterTheTimeoutAndNoCountdownIsCutShort) {
  Entry failing{
      .command = "C:\\PROG\\EXIT3.BAT", .year = 1995, .month = 6, .day = 1, .interval = 1};
  failing.alarm = 1;
  std::vector<Screen> screens;
  // A timeout shorter than a countdown.
  const Outcome outcome =
      Pass({Job("before", 1995, 6, 1, 1), failing, Job("after", 1995, 6, 1, 1)}, "", screens,
           {"DOS_KEY_TIMEOUT=2", "DOS_SPEAKER=" + (scratch.Path() / "siren.wav").string()});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(Log(), "before\nafter\n");
  EXPECT_GT(fs::file_size(scratch.Path() / "siren.wav"), 44u) << "the siren sounded";
  const std::string table = Table();
  for (size_t k = 1; k <= 3; ++k) EXPECT_EQ(RecordOf(table, k), (Recorded{1995, 6, 15, 1})) << k;
}

// A hundred passes, the date a day later each time, over fifteen entries
// of intervals from 1 to 99 days that have never run; LOG.COM (a host
// program) logs its parameter. After each pass the log holds exactly the
// entries due that day, in order, and the table their dates and counts.
TEST_F(PassProcess, LongRunOfAHundredDailyPassesRunsEveryCommandWhenItsIntervalSays) {
  using namespace std::chrono;
  constexpr uint8_t Intervals[15] = {1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 21, 30, 45, 60, 99};
  Script("LOG.COM", "#!/bin/sh\necho \"$1\" >> '" + LogFile().string() + "'\n");
  fs::permissions(drive.Path() / "PROG" / "LOG.COM", fs::perms::owner_all);
  std::vector<Entry> entries;
  for (size_t k = 0; k < 15; ++k) {
    Entry e{"C:\\PROG\\LOG.COM " + std::to_string(k + 1)};
    e.interval = Intervals[k];
    e.abort = 0;  // no countdown
    entries.push_back(e);
  }
  WriteWholeFile(DataFile(), TableFile(entries));
  std::vector<std::optional<sys_days>> lastRun(15);
  const sys_days first = 1995y / June / 15;
  for (int pass = 0; pass < 100; ++pass) {
    const sys_days today = first + days{pass};
    const year_month_day date{today};
    char setting[32];
    std::snprintf(setting, sizeof setting, "DOS_DATE=%04d-%02u-%02u", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()));
    SCOPED_TRACE(setting);
    std::string ran;
    std::string expected = StoredTableDate(DefaultTable());
    for (size_t k = 0; k < 15; ++k) {
      Entry& e = entries[k];
      if (!lastRun[k] || today - *lastRun[k] >= days{e.interval}) {
        lastRun[k] = today;
        e = {.command = e.command,
             .year = uint16_t(int(date.year())),
             .month = uint16_t(unsigned(date.month())),
             .day = uint16_t(unsigned(date.day())),
             .interval = e.interval,
             .runs = uint16_t(e.runs + 1),
             .alarm = 0,
             .swap = 0,
             .abort = 0,
             .weekday = uint16_t(weekday{today}.c_encoding())};
        ran += std::to_string(k + 1) + "\n";
      }
      expected.insert(k * sizeof(CommandEntry), EntryBytes(e));
    }
    fs::remove(LogFile());
    const Outcome outcome = Run({"/AUTO"}, false, {setting});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    ASSERT_EQ(Log(), ran);
    ASSERT_EQ(Table(), expected);
  }
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 9, 22, 100})) << "daily: every pass";
  EXPECT_EQ(RecordOf(Table(), 15), (Recorded{1995, 9, 22, 2}))
      << "99 days: the first pass and the last";
}

// Passes on one table at the same time. SLOW.BAT logs its parameter, then
// takes the given seconds.
class PassesTogether : public PassProcess {
 protected:
  void SetUp() override {
    PassProcess::SetUp();
    TakeTime(true);
  }
  // SLOW.BAT sleeps as its second parameter says, or ends at once.
  void TakeTime(bool slow) const {
    Script("SLOW.BAT", "echo \"$1\" >> '" + LogFile().string() + "'\n" +
                           (slow ? "/bin/sleep \"$2\"\n" : ""));
  }
  static Entry Slow(const std::string& name, const std::string& seconds) {
    return {.command = "C:\\PROG\\SLOW.BAT " + name + " " + seconds,
            .year = 1995,
            .month = 6,
            .day = 1,
            .interval = 1};
  }
  // Waits, a bounded time, until the log holds that many lines.
  void AwaitLogLines(size_t lines) const {
    for (int i = 0; i < 1000; ++i) {
      const std::string log = Log();
      if (size_t(std::count(log.begin(), log.end(), '\n')) >= lines) return;
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    ADD_FAILURE() << "the log never had " << lines << " lines";
  }
};

TEST_F(PassesTogether, StartedTogetherEveryDueCommandRunsOnce) {
  WriteWholeFile(DataFile(), TableFile({Slow("a", "0.2"), Slow("b", "0.2"), Slow("c", "0.2")}));
  StartedProcess first = Start({"/AUTO"}), second = Start({"/AUTO"});
  const Outcome one = WaitHostProcess(first), other = WaitHostProcess(second);
  EXPECT_EQ(one.exitCode, 0) << one.output;
  EXPECT_EQ(other.exitCode, 0) << other.output;
  EXPECT_EQ(Log(), "a\nb\nc\n");
  const std::string table = Table();
  for (size_t k = 1; k <= 3; ++k) EXPECT_EQ(RecordOf(table, k), (Recorded{1995, 6, 15, 1})) << k;
}

TEST_F(PassesTogether, ASecondPassWhileOneRunsRunsNothingAndSaysSo) {
  // Longer than a second pass waits for the file.
  WriteWholeFile(DataFile(), TableFile({Slow("long", "12"), Slow("next", "0")}));
  StartedProcess first = Start({"/AUTO"});
  AwaitLogLines(1);
  std::vector<Screen> screens;
  const Outcome second = RunWithScreens({"/AUTO"}, "", screens);
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(Log(), "long\n") << "the second pass ran nothing";
  EXPECT_TRUE(screens.back().Shows(
      "ZYKLO-STAR: Es läuft bereits ein Durchlauf - diesmal wird nichts ausgeführt."));
  const Outcome one = WaitHostProcess(first);
  EXPECT_EQ(one.exitCode, 0) << one.output;
  EXPECT_EQ(Log(), "long\nnext\n");
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
}

// Each command is recorded in the file as soon as it ended: a pass ended
// by a signal while the third of five due commands runs keeps the first
// two, and the next pass runs the third and the rest.
TEST_F(PassesTogether, APassEndedWhileItsThirdCommandRunsKeepsTheTwoBefore) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove(LogFile());
    TakeTime(true);
    WriteWholeFile(DataFile(), TableFile({Slow("1", "0"), Slow("2", "0"), Slow("3", "10"),
                                          Slow("4", "0"), Slow("5", "0")}));
    StartedProcess pass = Start({"/AUTO"});
    AwaitLogLines(3);
    ASSERT_EQ(kill(pass.pid, signal), 0);
    EXPECT_EQ(WaitHostProcess(pass).signal, signal);
    const std::string table = Table();
    for (size_t k = 1; k <= 5; ++k)
      EXPECT_EQ(RecordOf(table, k), (k <= 2 ? Recorded{1995, 6, 15, 1} : Recorded{1995, 6, 1, 0}))
          << k;
    TakeTime(false);
    const Outcome next = Run({"/AUTO"});
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_EQ(Log(), "1\n2\n3\n3\n4\n5\n");
  }
}

TEST_F(PassesTogether, APassKilledAfterItsFirstCommandKeepsItsRecord) {
  WriteWholeFile(DataFile(), TableFile({Slow("first", "0"), Slow("second", "3")}));
  StartedProcess killed = Start({"/AUTO"});
  AwaitLogLines(2);
  ASSERT_EQ(kill(killed.pid, SIGKILL), 0);
  EXPECT_EQ(WaitHostProcess(killed).signal, SIGKILL);
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
  EXPECT_EQ(RecordOf(Table(), 2), (Recorded{1995, 6, 1, 0}));
  TakeTime(false);
  const Outcome next = Run({"/AUTO"});
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(Log(), "first\nsecond\nsecond\n") << "the next pass runs only the second";
}

TEST_F(PassesTogether, APassKilledMidwayLeavesTheTableToTheNext) {
  WriteWholeFile(DataFile(), TableFile({Slow("first", "2")}));
  StartedProcess killed = Start({"/AUTO"});
  AwaitLogLines(1);
  kill(killed.pid, SIGKILL);
  EXPECT_EQ(WaitHostProcess(killed).signal, SIGKILL);
  const Outcome next = Run({"/AUTO"});
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(Log(), "first\nfirst\n") << "the killed pass recorded nothing, the next ran it";
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
}

// The editor and a pass on one table. The editor runs on the real clock,
// so that a {WAIT} in its keys gives the test time to stop it where its
// trace shows it stands; GATE.BAT logs its parameter and waits (boundedly)
// until the test opens the gate.
class EditorBesidePass : public PassesTogether {
 protected:
  void SetUp() override {
    PassesTogether::SetUp();
    Script("GATE.BAT", "echo \"$1\" >> '" + LogFile().string() + "'\ni=0\nwhile [ ! -e '" +
                           Gate().string() +
                           "' ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n");
  }
  fs::path Gate() const { return scratch.Path() / "gate"; }
  fs::path EditorTrace() const { return scratch.Path() / "editor-trace.txt"; }
  fs::path EditorScreens() const { return scratch.Path() / "editor-screens.txt"; }
  void OpenGate() const { WriteWholeFile(Gate(), ""); }
  static Entry Gated(const std::string& name) {
    return {.command = "C:\\PROG\\GATE.BAT " + name,
            .year = 1995,
            .month = 6,
            .day = 1,
            .interval = 1,
            .abort = 0};
  }

  StartedProcess StartEditor(const std::string& keys) const {
    return Start({}, {.settings = {"DOS_CLOCK=real", "DOS_KEYS=" + keys,
                                   "DOS_SCREEN=" + EditorScreens().string(),
                                   "DOS_TRACE=" + EditorTrace().string()}});
  }
  std::vector<Screen> EditorEnds(StartedProcess& editor) const {
    const Outcome outcome = WaitHostProcess(editor);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    return ReadScreens(EditorScreens());
  }

  // What the editor's trace shows so far: loads of the whole table (its
  // read and the close after it) and holds of the file that another
  // program refused (an open for reading and writing, deny-write, that
  // answered 5).
  struct Traced {
    size_t loads = 0, refusedHolds = 0;
  };
  Traced EditorTraced() const {
    Traced traced;
    bool read = false;
    std::ifstream in(EditorTrace());
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("dos 3F") && line.find("CX=0503") != std::string::npos) read = true;
      if (line.starts_with("dos 3E") && read) {
        ++traced.loads;
        read = false;
      }
      if (line.starts_with("dos 3D00 AX=3D22") && line.ends_with("CF=1 AX=0005"))
        ++traced.refusedHolds;
    }
    return traced;
  }
  // Waits, a bounded time, until the trace shows what reached says.
  void AwaitEditor(bool (*reached)(const Traced&)) const {
    for (int i = 0; i < 2000; ++i) {
      if (reached(EditorTraced())) return;
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    ADD_FAILURE() << "the editor never got there";
  }
};

// A process stopped while this lives.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) {
    kill(pid_, SIGSTOP);
    int status = 0;
    waitpid(pid_, &status, WUNTRACED);
  }
  ~Stopped() { kill(pid_, SIGCONT); }
  Stopped(const Stopped&) = delete;
  Stopped& operator=(const Stopped&) = delete;

 private:
  pid_t pid_;
};

// The editor loads the table, a pass runs and records three commands,
// then the editor saves what it changed meanwhile: the pass's records
// stay, the editor's changes are in, and the window says it merged.
TEST_F(EditorBesidePass, AnEditorSavingAfterAPassKeepsThePassesRecords) {
  Entry one = Job("one", 1995, 6, 1, 1), two = Job("two", 1995, 6, 14, 7),
        three = Job("three", 1995, 6, 1, 1), four = Job("four", 1995, 6, 1, 1);
  for (Entry* e : {&one, &two, &three, &four}) e->abort = 0;
  WriteWholeFile(DataFile(), TableFile({one, two, three, four}));
  // Entry 2: its command; entry 3: its interval; entry 4 emptied; save.
  StartedProcess editor = StartEditor(
      "{ENTER}{WAIT 36}{DOWN}E{END}X{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}"
      "{DOWN}E{ENTER}{CTRL+Y}9{ENTER}{ENTER}{ENTER}{ENTER}{DOWN}LS{DUMP}{ENTER}{ESC}{ESC}");
  AwaitEditor([](const Traced& t) { return t.loads >= 2; });  // the start's, the editor's
  {
    const Stopped stopped(editor.pid);
    ASSERT_EQ(EditorTraced().loads, 2u) << "the editor went on before it was stopped";
    const Outcome pass = Run({"/AUTO"});
    ASSERT_EQ(pass.exitCode, 0) << pass.output;
    ASSERT_EQ(Log(), "one\nthree\nfour\n");
  }
  const std::vector<Screen> screens = EditorEnds(editor);
  ASSERT_FALSE(screens.empty());
  EXPECT_TRUE(screens[0].Shows("Gesichert, mit Durchlauf zusammengeführt - Taste !"));
  const auto ranToday = [](Entry e) {
    e.day = 15;
    e.runs = 1;
    e.weekday = 4;  // a Thursday
    return EntryBytes(e);
  };
  Entry editedTwo = two, editedThree = three;
  editedTwo.command += "X";
  editedThree.interval = 9;
  const std::string table = Table();
  EXPECT_EQ(StoredEntry(table, 1), ranToday(one)) << "untouched: the pass's";
  EXPECT_EQ(StoredEntry(table, 2), EntryBytes(editedTwo)) << "not due: the editor's";
  EXPECT_EQ(StoredEntry(table, 3), ranToday(editedThree)) << "the editor's interval, the run";
  EXPECT_EQ(StoredEntry(table, 4), EntryBytes({})) << "emptied";
  EXPECT_EQ(StoredTableDate(table), StoredTableDate(DefaultTable())) << "the table date is today";
}

struct HeldSaveCase {
  const char* name;
  const char* save;  // keys of the first save
};

void PrintTo(const HeldSaveCase& c, std::ostream* out) { *out << c.name; }

class SaveWhileAPassRuns : public EditorBesidePass,
                           public ::testing::WithParamInterface<HeldSaveCase> {};

// A save while a pass holds the table says so and keeps the edits, also
// the one on leaving, which goes back to the list; once the pass has
// ended, the next save stores them beside its record.
TEST_P(SaveWhileAPassRuns, KeepsTheEditsForALaterSave) {
  const Entry two = Job("two", 1995, 6, 14, 7);
  WriteWholeFile(DataFile(), TableFile({Gated("one"), two}));
  StartedProcess editor =
      StartEditor(std::string("{ENTER}{WAIT 36}{DOWN}E{END}X{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}") +
                  GetParam().save + "{DUMP}{ENTER}{WAIT 36}S{DUMP}{ENTER}{ESC}{ESC}");
  AwaitEditor([](const Traced& t) { return t.loads >= 2; });
  StartedProcess pass;
  {
    const Stopped stopped(editor.pid);
    pass = Start({"/AUTO"});
    AwaitLogLines(1);  // the pass holds the table while its command runs
  }
  AwaitEditor([](const Traced& t) { return t.refusedHolds >= 1; });
  {
    const Stopped stopped(editor.pid);
    OpenGate();
    const Outcome passed = WaitHostProcess(pass);
    ASSERT_EQ(passed.exitCode, 0) << passed.output;
  }
  const std::vector<Screen> screens = EditorEnds(editor);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_TRUE(screens[0].Shows("Ein Durchlauf läuft - Datei NICHT gesichert - Taste !"));
  EXPECT_TRUE(screens[1].Shows("Gesichert, mit Durchlauf zusammengeführt - Taste !"));
  Entry editedTwo = two;
  editedTwo.command += "X";
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
  EXPECT_EQ(StoredEntry(Table(), 2), EntryBytes(editedTwo));
}

const HeldSaveCase HeldSaveCases[] = {{"BySaving", "S"}, {"OnLeaving", "{ESC}{ENTER}"}};
INSTANTIATE_TEST_SUITE_P(Saves, SaveWhileAPassRuns, ::testing::ValuesIn(HeldSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening the editor while a pass holds the table says so and goes back
// to the menu, instead of showing the entries of a table without a file.
TEST_F(EditorBesidePass, OpeningTheEditorWhileAPassRunsGoesBackToTheMenu) {
  WriteWholeFile(DataFile(), TableFile({Gated("one")}));
  StartedProcess editor = StartEditor("{WAIT 36}{ENTER}{DUMP}{ENTER}{DUMP}{ESC}");
  AwaitEditor([](const Traced& t) { return t.loads >= 1; });  // the start's
  StartedProcess pass;
  {
    const Stopped stopped(editor.pid);
    pass = Start({"/AUTO"});
    AwaitLogLines(1);
  }
  const std::vector<Screen> screens = EditorEnds(editor);
  OpenGate();
  const Outcome passed = WaitHostProcess(pass);
  EXPECT_EQ(passed.exitCode, 0) << passed.output;
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_TRUE(screens[0].Shows("Ein Durchlauf läuft - Editieren erst danach - Taste !"));
  EXPECT_FALSE(screens[0].Shows("KOMMANDO-DATEI EDITIEREN"));
  EXPECT_TRUE(screens[1].Shows("GEWÜNSCHTE OPTION WÄHLEN"));
  EXPECT_EQ(RecordOf(Table(), 1), (Recorded{1995, 6, 15, 1}));
}

}  // namespace
