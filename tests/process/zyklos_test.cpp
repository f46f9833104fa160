// zyklos as a real process on a temporary drive C:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "tests/process/zyklos_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// Each mode starts on a drive without a table. The second mode can give no keys, so the menu ends
// through the fixture's key timeout of 1.
TEST_F(ZyklosProcess, WithoutAFileWritesTheDefaultsInBothModes) {
  for (const char* argument : {"/AUTO", "X"}) {
    // The first round leaves a table behind; if it stayed, the second mode would find a file and
    // the test would no longer cover a start without one.
    fs::remove(DataFile());
    const Outcome outcome = Run({argument});
    EXPECT_EQ(outcome.exitCode, 0) << argument << ": " << outcome.output;
    EXPECT_EQ(ReadWholeFile(DataFile()), DefaultTable()) << argument;
    // The runs start with C:\WORK as the current directory, so a table here would mean the program
    // had looked there and not beside itself.
    EXPECT_FALSE(fs::exists(drive.Path() / "WORK" / "ZYKLOS.DAT"));
  }
}

// A setting that cannot be used stops the start before anything is read
// or written, with a line that says why (and at once: the wait is bounded
// only so that a start that hangs fails the test).
TEST_F(ZyklosProcess, AnUnusableSettingStopsTheStartWithExitCode2) {
  // One name of 300 characters is longer than the 255 bytes Linux file systems take, so opening or
  // creating it fails for root as well, which missing write permission would not ensure.
  const std::string longName = "/tmp/" + std::string(300, 'n');
  // Each row is a whole NAME=value setting and a part of the line it must produce. 256 is the
  // first error number past the limit of 255. /dev/zero never ends, so a reader has to stop by
  // itself at its size limit. /dev/full can be opened but takes no data, so opening it is not
  // proof enough that it can be written.
  const struct {
    std::string setting;
    std::string says;
  } cases[] = {
      {"DOS_CWD=C:\\NOPE", "DOS_CWD: \"C:\\NOPE\" is no directory of its drive"},
      {"DOS_FAIL=dos.40:1:256",
       "DOS_FAIL: \"dos.40:1:256\": the error is kill or a number up to 255"},
      {"DOS_TRACE=/proc/sys/zyk-trace.txt", "DOS_TRACE: cannot write"},
      {"DOS_KEYFILE=/proc/sys/vm/compact_memory", "DOS_KEYFILE: cannot read the key file"},
      {"DOS_KEYFILE=/dev/zero", "DOS_KEYFILE: the key file \"/dev/zero\" holds more than 1 MB"},
      {"DOS_SCREEN=/proc/sys/zyk-screen.txt", "DOS_SCREEN: cannot write"},
      {"DOS_SCREEN=/dev/full", "DOS_SCREEN: \"/dev/full\" is no file, pipe, terminal or /dev/null"},
      {"DOS_SCREEN=" + longName, "DOS_SCREEN: cannot write"},
      {"DOS_SPEAKER=/proc/self/mem", "DOS_SPEAKER: cannot write \"/proc/self/mem\""},
      {"DOS_SPEAKER=" + longName, "DOS_SPEAKER: cannot write"},
      {"DOS_TRACE=/dev/full", "DOS_TRACE: \"/dev/full\" is no file, pipe, terminal or /dev/null"},
      {"DOS_TRACE=/proc/self/mem", "DOS_TRACE: cannot write \"/proc/self/mem\""},
      {"DOS_TRACE=" + longName, "DOS_TRACE: cannot write"},
      {"DOS_DRIVE_D=/tmp\nC:\\",
       "DOS_DRIVE_D: the host directory \"/tmp\\x0AC:\\\" holds a control"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    StartedProcess started = Start({"/AUTO"}, {.settings = {c.setting}});
    const Outcome outcome = WaitHostProcessAtMost(started, 30);
    EXPECT_EQ(outcome.exitCode, 2);
    EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
    // A start with /AUTO and no table normally creates one, so its absence shows that the setting
    // was checked before the table was touched.
    EXPECT_FALSE(fs::exists(DataFile()));
  }
}

// A key file that is a pipe: without a writer the start goes on (and the
// key timeout answers), and a writer that comes once the program runs
// still types.
TEST_F(ZyklosProcess, AKeyPipeHoldsUpNothingAndAWriterThatComesLateStillTypes) {
  const fs::path pipe = scratch.Path() / "keys";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // No one holds the write end here. A plain blocking open of a pipe for reading would wait for a
  // writer, so this start ends in time only if the program does not wait there.
  StartedProcess alone = Start({}, {.settings = {"DOS_KEYFILE=" + pipe.string()}});
  const Outcome nobody = WaitHostProcessAtMost(alone, 30);
  EXPECT_EQ(nobody.exitCode, 0) << nobody.output;

  WriteWholeFile(DataFile(), TableFile({{"CMD1"}, {"CMD2"}}));
  // The writer comes at some real moment, so this run asks for the real clock and a key timeout of
  // 30: under the fixture's virtual clock and timeout of 1 the program could be gone before the
  // keys arrive.
  StartedProcess typed = Start(
      {}, {.settings = {"DOS_KEYFILE=" + pipe.string(), "DOS_CLOCK=real", "DOS_KEY_TIMEOUT=30"}});
  // A writer's open succeeds once the program holds the pipe open.
  int writer = -1;
  // With O_NONBLOCK an open for writing fails while nobody reads the pipe, and a blocking open
  // would hang the test if the program never came. 3000 tries with 10 ms between them give it
  // about 30 seconds.
  for (int i = 0; i < 3000 && writer < 0; ++i) {
    writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) usleep(10'000);
  }
  ASSERT_GE(writer, 0) << "the program never opened the pipe";
  // The keys open the editor, delete entry 1, save, dismiss the message and leave. The line breaks
  // must not count as {ENTER}: after L that would open the entry for editing, and the S would land
  // in its command field instead of saving.
  const std::string keys = "{ENTER}L\nS{ENTER}{ESC}\n{ESC}";
  EXPECT_EQ(write(writer, keys.data(), keys.size()), ssize_t(keys.size()));
  // Closing the write end after the keys also tests that the end of the pipe does not lose keys
  // that were already written.
  close(writer);
  const Outcome outcome = WaitHostProcessAtMost(typed, 60);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  // A deleted entry becomes empty in its place; CMD2 stays the second entry and does not move up.
  EXPECT_EQ(ReadWholeFile(DataFile()), TableFile({{}, {"CMD2"}})) << "the late keys were typed";
}

TEST_F(ZyklosProcess, ReadOnlyFileStaysUntouched) {
  const std::string original = std::string(TableBytes, 'R');
  WriteWholeFile(DataFile(), original);
  chmod(DataFile().c_str(), 0444);
  const Outcome outcome = Run({"/AUTO"});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(DataFile()), original);
  // The mode is compared too, since a save that replaced the file or made it writable for a moment
  // could leave the same bytes under other permissions.
  EXPECT_EQ(fs::status(DataFile()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The two names are the program and its table: no temporary file of an attempted save remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.Path() / "PROG"), fs::directory_iterator()),
            2);
}

TEST_F(ZyklosProcess, StartedAlongPathUsesTheProgramsDirectory) {
  // Here the program gets just its bare name as argv[0], with PROG put first in the host PATH, so
  // it has to find its own directory along that path. The current directory is still C:\WORK.
  const Outcome outcome = Run({"/AUTO"}, true);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ReadWholeFile(DataFile()).size(), TableBytes);
  EXPECT_FALSE(fs::exists(drive.Path() / "WORK" / "ZYKLOS.DAT"));
}

TEST_F(ZyklosProcess, OlderFileIsConverted) {
  WriteWholeFile(DataFile(), Layout960File());
  const Outcome outcome = Run({});
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  const std::string table = ReadWholeFile(DataFile());
  ASSERT_EQ(table.size(), TableBytes);
  // The last of the fifteen entries shows that the conversion steps through the old file with the
  // old entry size, as an error in the step would add up to here. The literal is split because C
  // is a hex digit and would otherwise belong to the \x05 escape; the 6 bytes are the length and
  // CMD15.
  EXPECT_EQ(StoredEntry(table, 15).substr(0, 6), std::string("\x05"
                                                             "CMD15",
                                                             6));
}

TEST_F(ZyklosProcess, FullDiskDuringTheSaveStopsWithError101AndKeepsTheFile) {
  const std::string original = Layout960File();
  WriteWholeFile(DataFile(), original);
  // Room for less than the converted table beside the old file.
  driveOptions = ",quota=" + std::to_string(fs::file_size(program) + original.size() + 500);
  // The quota also counts the program's copy in PROG, which is why its size is part of the sum;
  // 500 bytes are left for the save. Start reads driveOptions, so it must be set before this call.
  const Outcome outcome = Run({"/AUTO"});
  EXPECT_EQ(outcome.exitCode, 101);
  EXPECT_NE(outcome.output.find("Runtime error 101"), std::string::npos) << outcome.output;
  EXPECT_EQ(ReadWholeFile(DataFile()), original);
  // The temporary file that did not fit is gone again; the program and the old table are left.
  EXPECT_EQ(std::distance(fs::directory_iterator(drive.Path() / "PROG"), fs::directory_iterator()),
            2);
}

// Drives the menu and the editor with key scripts. A script with n {DUMP} keys gives n + 1
// screens, the last one taken at the end of the program, and that is what the tests' screen counts
// rely on.
class EditorProcess : public ZyklosProcess {
 protected:
  // Runs the menu with the keys; answers the kept screens and the last one.
  std::vector<Screen> RunKeys(const std::string& keys) {
    std::vector<Screen> screens;
    const Outcome outcome = RunWithScreens({}, keys, screens);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    return screens;
  }
};

// Row of entry k in the list.
constexpr size_t ListRow(size_t k) { return k + 5; }

// A command as the list shows it: centred in as many columns as a command
// has characters.
std::string Listed(const std::string& command) {
  // Counts characters and not bytes, since an umlaut is two bytes in UTF-8 but one column on the
  // screen.
  size_t length = 0;
  for (size_t pos = 0; pos < command.size(); ++length) DecodeUtf8(command, pos);
  // An odd column left over goes to the left. In the 70 columns the tests compare, CMD1 gets 33
  // and 33 blanks, CMD15 would get 33 and 32. The command must not be longer than CommandLength,
  // or the unsigned subtraction wraps around.
  return std::string((CommandLength + 1 - length) / 2, ' ') + command +
         std::string((CommandLength - length) / 2, ' ');
}

TEST_F(EditorProcess, DeleteAsksNothingAndASaveWritesTheTableWithTodaysDate) {
  WriteWholeFile(DataFile(), TableFile({{"CMD1"}, {"CMD2"}}));
  // {ENTER} opens the editor on entry 1, L deletes it, S saves and the next {ENTER} dismisses the
  // message. The first {ESC} goes back to the menu and the second ends the program, so the dumps
  // show the list, the message and the menu.
  const auto screens = RunKeys("{ENTER}L{DUMP}S{DUMP}{ENTER}{ESC}{DUMP}{ESC}");
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[0].At(5, ListRow(1), 70), Listed("------"));
  EXPECT_FALSE(screens[0].Shows("FRAGE"));
  EXPECT_EQ(screens[0].At(5, ListRow(2), 70), Listed("CMD2"));
  EXPECT_EQ(screens[1].At(16, 11, 47), "Datei wurde gesichert - Bitte Taste betätigen !");
  EXPECT_TRUE(screens[2].Shows("GEWÜNSCHTE OPTION WÄHLEN"))
      << "leaving after the save asks nothing";
  EXPECT_EQ(ReadWholeFile(DataFile()), TableFile({{}, {"CMD2"}}));
  // The end: every window closed, the screen cleared.
  for (const std::string& row : screens[3].rows) EXPECT_EQ(row, std::string(80, ' '));
}

TEST_F(EditorProcess, EachCancelLeavesTheEntryAsItWasAndLeavingAsksNothing) {
  const std::string original = TableFile({{.command = "CMD1",
                                           .year = 1995,
                                           .month = 3,
                                           .day = 2,
                                           .interval = 7,
                                           .runs = 12,
                                           .alarm = 1}});
  // Each script starts in the list and must end there again. The emptied command needs no {ESC},
  // because {ENTER} on it already closes the edit. In the third script the command has become
  // CMD1X and been confirmed before Escape comes in the interval field, so Escape must drop that
  // as well.
  const char* cancels[] = {
      "E{END}X{ESC}",                          // Escape in the command field
      "e{CTRL+Y}{ENTER}",                      // an emptied command
      "{ENTER}{END}X{ENTER}{ESC}",             // Escape in the interval field
      "E{ENTER}{BKSP}{ESC}",                   // Escape in an emptied interval field
      "E{ENTER}{CTRL+Y}{ENTER}0{ENTER}{ESC}",  // refused intervals, then Escape
  };
  for (const char* cancel : cancels) {
    WriteWholeFile(DataFile(), original);
    // The {ESC} after the first dump leaves the editor. If the cancelled edit had counted as a
    // change, the save question would stand there and the second dump would not show the menu.
    const auto screens = RunKeys(std::string("{ENTER}") + cancel + "{DUMP}{ESC}{DUMP}{ESC}");
    ASSERT_EQ(screens.size(), 3u) << cancel;
    EXPECT_EQ(screens[0].At(5, ListRow(1), 70), Listed("CMD1")) << cancel;
    EXPECT_FALSE(screens[0].Shows("KOMMANDO-EDIT")) << cancel;
    EXPECT_TRUE(screens[1].Shows("GEWÜNSCHTE OPTION WÄHLEN"))
        << cancel << ": no question on leaving";
    EXPECT_EQ(ReadWholeFile(DataFile()), original) << cancel;
  }
}

// The command is stored as its length and text: the bytes behind it keep
// what a longer earlier text left there, so an edit that changes nothing
// leaves the table as it was and leaving asks nothing.
TEST_F(EditorProcess, AnEditStoresTheCommandsTextAndKeepsTheBytesBehindIt) {
  std::string original =
      TableFile({{.command = "CMD1", .year = 1995, .month = 3, .day = 2, .interval = 7}});
  // Puts 12 bytes in the place of 12, so the file keeps its size, and the length byte still says
  // 4: the added text lies behind the command and is not part of it.
  original.replace(offsetof(CommandEntry, Command.chars) + std::strlen("CMD1"), 12, " LONGER TEXT");
  const struct {
    const char* edit;
    std::string command;  // length and text as stored; empty: the entry as it was
  } cases[] = {
      {"E{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{ESC}", ""},
      {"E{END}{BKSP}{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}S{ENTER}{ESC}", "\x03" "CMD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    WriteWholeFile(DataFile(), original);
    // The five {ENTER} keys after E confirm the command, the interval and three questions; the
    // counter question does not come, as the entry has no runs.
    const auto screens = RunKeys(std::string("{ENTER}") + c.edit + "{DUMP}{ESC}");
    ASSERT_FALSE(screens.empty());
    EXPECT_TRUE(screens[0].Shows("GEWÜNSCHTE OPTION WÄHLEN")) << "no question on leaving";
    std::string expected = original;
    // Entry 1 begins the file with its length byte. For the second case bytes 0 to 3 become 3, C,
    // M, D, and the old 1 and the longer text stay behind them; for the first case nothing is
    // replaced.
    expected.replace(0, c.command.size(), c.command);
    EXPECT_EQ(StoredEntry(ReadWholeFile(DataFile()), 1), StoredEntry(expected, 1));
  }
}

TEST_F(EditorProcess, EscapeInAQuestionStoresNoAndTheOthersAreStillAsked) {
  WriteWholeFile(DataFile(), TableFile({{.command = "CMD1",
                                         .year = 1995,
                                         .month = 3,
                                         .day = 2,
                                         .interval = 7,
                                         .alarm = 1,
                                         .swap = 1}}));
  // After the command and the interval, {ESC} turns the alarm from 1 to 0, {ENTER} keeps swap at 1
  // and n sets abort to 0. So Escape differs from {ENTER}, which takes the value the entry has.
  RunKeys("{ENTER}E{ENTER}{ENTER}{ESC}{ENTER}n{DUMP}S{ENTER}{ESC}{ESC}");
  EXPECT_EQ(StoredEntry(ReadWholeFile(DataFile()), 1), EntryBytes({.command = "CMD1",
                                                                   .year = 1995,
                                                                   .month = 3,
                                                                   .day = 2,
                                                                   .interval = 7,
                                                                   .swap = 1,
                                                                   .abort = 0}));
}

TEST_F(EditorProcess, TheCounterQuestionComesOnlyForACommandThatRan) {
  struct Case {
    uint16_t runs;
    const char* answer;
    Entry stored;
  };
  // The answers follow the dump. {ENTER} takes the default and keeps the 4 runs; j clears the
  // counter and also sets the last run back to 1980-01-01, the date of a command that never ran.
  // With no runs no key is given, so the S that follows must already reach the list.
  const Case cases[] = {
      {0, "", {.command = "CMD1", .year = 1995, .month = 6, .day = 10, .interval = 7}},
      {4,
       "{ENTER}",
       {.command = "CMD1", .year = 1995, .month = 6, .day = 10, .interval = 7, .runs = 4}},
      {4, "j", {.command = "CMD1", .year = 1980, .month = 1, .day = 1, .interval = 7}},
  };
  for (const Case& c : cases) {
    WriteWholeFile(DataFile(), TableFile({{.command = "CMD1",
                                           .year = 1995,
                                           .month = 6,
                                           .day = 10,
                                           .interval = 7,
                                           .runs = c.runs}}));
    const auto screens = RunKeys(std::string("{ENTER}E{ENTER}{ENTER}{ENTER}{ENTER}{ENTER}{DUMP}") +
                                 c.answer + "S{ENTER}{ESC}{ESC}");
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0].Shows("Soll der Aufruf-Zähler gelöscht werden ?"), c.runs != 0) << c.runs;
    if (c.runs != 0) {
      // 4F is the attribute of the selected choice, as it is for the bar in the list: yes stands
      // at column 30, no at column 40.
      EXPECT_EQ(screens[0].Attribute(30, 14), "1F") << "the default is no";
      EXPECT_EQ(screens[0].Attribute(40, 14), "4F");
    }
    EXPECT_EQ(StoredEntry(ReadWholeFile(DataFile()), 1), EntryBytes(c.stored))
        << c.runs << c.answer;
  }
}

TEST_F(EditorProcess, AnsweringNoDiscardsAndYesSaves) {
  const std::string original = TableFile({{"CMD1"}, {"CMD2"}});
  WriteWholeFile(DataFile(), original);
  // After n the second {ENTER} opens the editor again in the same run, so its dump shows that the
  // deletion was dropped from memory too and not just left unsaved.
  auto screens = RunKeys("{ENTER}l{ESC}{DUMP}n{ENTER}{DUMP}{ESC}{ESC}");
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0].At(19, 12, 42), "Sollen die Änderungen gespeichert werden ?");
  EXPECT_EQ(screens[1].At(5, ListRow(1), 70), Listed("CMD1"))
      << "the editor opens with the file's content";
  EXPECT_EQ(ReadWholeFile(DataFile()), original);

  // The first run left the file as it was, so the same deletion starts from both commands again.
  screens = RunKeys("{ENTER}l{ESC}{ENTER}{DUMP}{ENTER}{ESC}");
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(screens[0].Shows("Datei wurde gesichert")) << "the default answer is yes";
  EXPECT_EQ(ReadWholeFile(DataFile()), TableFile({{}, {"CMD2"}}));
}

TEST_F(EditorProcess, TheBarStopsAtTheFirstAndTheLastEntry) {
  std::vector<Entry> entries;
  for (int k = 1; k <= 15; ++k) entries.push_back({"CMD" + std::to_string(k)});
  WriteWholeFile(DataFile(), TableFile(entries));
  // The two {UP} keys must leave the bar on entry 1, which l then deletes. From there 14 {DOWN}
  // keys reach entry 15 and the other 6 must do nothing; a bar that wrapped around would delete
  // other entries than the first and the last.
  std::string keys = "{ENTER}{UP}{UP}l";
  for (int i = 0; i < 20; ++i) keys += "{DOWN}";
  keys += "{DUMP}L{UP}{UP}{DUMP}s{ENTER}{ESC}{ESC}";
  const auto screens = RunKeys(keys);
  ASSERT_GE(screens.size(), 2u);
  // The bar reaches one column past the 70 of the command on each side, from column 4 to 75.
  EXPECT_EQ(screens[0].Attribute(4, ListRow(15)), "4F");
  EXPECT_EQ(screens[0].Attribute(75, ListRow(15)), "4F");
  EXPECT_EQ(screens[0].Attribute(4, ListRow(14)), "1F");
  EXPECT_EQ(screens[1].Attribute(4, ListRow(13)), "4F");
  entries.front() = {};
  entries.back() = {};
  EXPECT_EQ(ReadWholeFile(DataFile()), TableFile(entries));
}

TEST_F(EditorProcess, TheInformationWindowShowsIntervalLastRunAndCount) {
  WriteWholeFile(
      DataFile(),
      TableFile({{.command = "CMD1", .year = 1980, .month = 1, .day = 1, .interval = 1, .alarm = 1},
                 {.command = "PROG /X",
                  .year = 1995,
                  .month = 3,
                  .day = 2,
                  .interval = 14,
                  .runs = 12,
                  .swap = 1,
                  .abort = 0}}));
  const auto screens =
      RunKeys("{ENTER}i{DUMP}{ENTER}{DOWN}I{DUMP}{ENTER}{DOWN}i{DUMP}{ENTER}{ESC}{ESC}");
  ASSERT_EQ(screens.size(), 4u);
  // The command is centred on the 80 columns: (80 - 4) / 2 = 38 for CMD1, and (80 - 7) / 2 = 36,
  // rounded down, for PROG /X below.
  EXPECT_EQ(screens[0].At(38, 9, 4), "CMD1");
  EXPECT_EQ(screens[0].At(45, 11, 8), "Täglich ");
  EXPECT_EQ(screens[0].At(45, 12, 5), "Ja   ");
  EXPECT_EQ(screens[0].At(45, 13, 5), "Nein ");
  // A command without runs shows dashes, although the file holds 1980-01-01 as its date.
  EXPECT_EQ(screens[0].At(45, 15, 5), "---- ");
  EXPECT_EQ(screens[0].At(45, 16, 2), "0 ");
  EXPECT_EQ(screens[0].At(4, 18, 7), "<TASTE>");
  EXPECT_EQ(screens[1].At(36, 9, 7), "PROG /X");
  EXPECT_EQ(screens[1].At(45, 11, 12), "Alle 14 Tage");
  EXPECT_EQ(screens[1].At(45, 14, 5), "Nein ");
  EXPECT_EQ(screens[1].At(45, 15, 10), "02.03.1995");
  EXPECT_EQ(screens[1].At(45, 16, 3), "12 ");
  EXPECT_EQ(screens[2].At(29, 12, 22), "EINTRAG NICHT BELEGT !");
  EXPECT_EQ(screens[2].At(23, 15, 35), "Bitte eine beliebige Taste drücken.");
}

TEST_F(EditorProcess, ANewEntryIsStoredAsTyped) {
  // The first E opens entry 3 and the second already belongs to the text. The interval is refused
  // untouched and as 00, then cleared and typed as 7; jnn answers the three questions, with the
  // alarm on and the other two off.
  const auto screens = RunKeys(
      "{ENTER}{DOWN}{DOWN}EEcho Grüße > "
      "ÄRGER.TXT{ENTER}{ENTER}00{ENTER}{DUMP}{CTRL+Y}7{ENTER}jnn{DUMP}S{ENTER}{ESC}{ESC}");
  ASSERT_GE(screens.size(), 2u);
  EXPECT_TRUE(screens[0].Shows("Abstand in Tagen   :  00")) << "0 and 00 are refused";
  EXPECT_EQ(screens[1].At(5, ListRow(3), 70), Listed("Echo Grüße > ÄRGER.TXT"));
  std::string table = TableFile({{},
                                 {},
                                 {.command = "Echo Grüße > ÄRGER.TXT",
                                  .year = 1980,
                                  .month = 1,
                                  .day = 1,
                                  .interval = 7,
                                  .alarm = 1,
                                  .abort = 0}});
  EXPECT_EQ(ReadWholeFile(DataFile()), table);
}

TEST_F(EditorProcess, AReadOnlyFileIsNotReportedAsSavedAndLeavingStillAsks) {
  const std::string original = TableFile({{"CMD1"}});
  WriteWholeFile(DataFile(), original);
  chmod(DataFile().c_str(), 0444);
  // A save that failed must leave the change marked as unsaved, so the first {ESC} still asks.
  // {ENTER} answers yes, the save fails again with the same message, and after it the program can
  // still be left.
  const auto screens = RunKeys("{ENTER}LS{DUMP}{ENTER}{ESC}{DUMP}{ENTER}{DUMP}{ENTER}{ESC}");
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[0].At(13, 11, 53), "Datei wurde NICHT gesichert - Bitte Taste betätigen !");
  EXPECT_EQ(screens[0].Attribute(13, 11), "4F");
  // The words of the success message do not occur in the other one, where NICHT stands between
  // them, so this check can tell the two apart.
  EXPECT_FALSE(screens[0].Shows("Datei wurde gesichert"));
  EXPECT_TRUE(screens[1].Shows("Sollen die Änderungen gespeichert werden ?"));
  EXPECT_TRUE(screens[2].Shows("Datei wurde NICHT gesichert"));
  EXPECT_EQ(ReadWholeFile(DataFile()), original);
}

TEST_F(EditorProcess, TheMenuLeadsToTheInformationAndBackAndEndsOnItsThirdOption) {
  // No {ESC} ends this run. One {DOWN} from the second option reaches the third, which ends the
  // program; had the bar gone back to the first, the last {ENTER} would open the information
  // again.
  const auto screens = RunKeys("{DOWN}{ENTER}{DUMP}{ENTER}{DUMP}{DOWN}{ENTER}");
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_EQ(screens[0].At(29, 4, 22), "┤ INFO ZU ZYKLO-STAR ├");
  EXPECT_EQ(screens[0].At(6, 18, 7), "<TASTE>");
  EXPECT_TRUE(screens[1].Shows("GEWÜNSCHTE OPTION WÄHLEN"));
  EXPECT_EQ(screens[1].Attribute(27, 11), "4F") << "the bar is back on the second option";
  EXPECT_EQ(screens[1].At(29, 22, 24), "Zyklo-Star Version 1.50 ");
  for (const std::string& row : screens[2].rows) EXPECT_EQ(row, std::string(80, ' '));
}

}  // namespace
