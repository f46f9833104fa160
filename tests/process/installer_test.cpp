// installer as a real process: started in C:\SETUP of a temporary drive,
// installing into drive D:, with keys from a script and the screens dumped.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "installer/installconfig.h"
#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"
#include "tests/support/smallfs.h"
#include "tools/mkinstall/hostfiles.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// Lays a configuration and a package on a temporary drive, plays keys to the installer as a child
// process and judges the run by its exit code or signal, the dumped screens, the captured output
// and what is left on drive D:. A test sets the fixture's drive options, PATH prefix or arguments
// first, because Install reads them when it builds the child's environment and command line.
// Install then refills screens, so Shown and EndedWithTheBanner speak of the latest run. The texts
// below are looked up in that dump byte for byte, umlauts included.
constexpr auto Banner = "ZYKLO-INSTALL 1.00  (C) 1995 ZYKLO-SOFT";
constexpr auto Message4 = "NICHT GENÜGEND SPEICHERPLATZ ZUR VERFÜGUNG !";
constexpr auto Message5 = "FEHLER AUFGETRETEN - INSTALLATION ABGEBROCHEN !";
constexpr auto Success = "INSTALLATION ERFOLGREICH !";

class InstallerProcess : public ::testing::Test {
 protected:
  // The folders come first because copy_file does not create them. The configuration asks for 1000
  // bytes until a test writes another; there is no INSTALL.DAT yet, so each test supplies its own
  // package.
  void SetUp() override {
    fs::create_directories(Setup());
    fs::create_directories(drive.Path() / "PROG");
    program = drive.Path() / "PROG" / "installer";
    fs::copy_file(fs::path(PROGRAM_DIR) / "installer", program);
    WriteConfig(1000);
  }

  fs::path Setup() const { return drive.Path() / "SETUP"; }
  // Has to agree with the DefaultTarget in WriteConfig, since the scripted keys type no path. The
  // fixture never creates it, so its presence shows how far the installer got.
  fs::path Target() const { return driveD.Path() / "ZIEL"; }

  void WriteConfig(int32_t requiredSpace) const {
    // The empty braces zero the fields that are not assigned below, so the file's bytes do not
    // depend on what was on the stack.
    InstallerConfigRecord config{};
    config.ProgramTitle.Assign("TESTPROGRAMM");
    config.DefaultTarget.Assign("D:\\ZIEL");
    config.RequiredSpace = uint32_t(requiredSpace);
    config.ClosingLine.Assign("Fertig.");
    // Has to come after the last Assign and before the write: the file holds the texts as this
    // call leaves them, not in plain form.
    DescrambleConfigTexts(config);
    WriteWholeFile(Setup() / "INSTALL.CFG",
                   std::string(reinterpret_cast<const char*>(&config), sizeof config));
  }

  // A shell script as the package: it runs in the target directory and
  // notes there how many arguments it got.
  void WritePackage(const std::string& body, const fs::path& where = {}) const {
    // The shell expands $# to its argument count, and the relative name puts ARGS.TXT into the
    // directory the package runs in. The note is written before the body, so it proves that the
    // package ran even when the body kills its own shell.
    const std::string script = "#!/bin/sh\necho $# > ARGS.TXT\n" + body + "\n";
    WriteWholeFile(where.empty() ? Setup() / "INSTALL.DAT" : where, Sealed(script));
  }

  // Standard output and error of the installer go to one file.
  ProcessOutcome Install(const std::string& keys, const std::vector<std::string>& settings = {}) {
    const fs::path screenFile = scratch.Path() / "screens.txt";
    std::vector<std::string> environment = {
        "DOS_DRIVE_C=" + drive.Path().string(),
        "DOS_DRIVE_D=" + driveD.Path().string() + driveDOptions,
        "DOS_CONSOLE=headless",
        "DOS_CWD=C:\\SETUP",
        "DOS_CLOCK=virtual",
        "DOS_KEY_TIMEOUT=1",
        "DOS_KEYS=" + keys,
        "DOS_SCREEN=" + screenFile.string(),
        "PATH=" + pathPrefix + "/usr/bin:/bin",
    };
    // A test's own settings, such as a failure to inject or a trace file, follow the common ones.
    environment.insert(environment.end(), settings.begin(), settings.end());
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessOutcome outcome = RunHostProcess(argv, environment, Setup());
    screens = ReadWholeFile(screenFile);
    return outcome;
  }

  // Searches the whole dump, so a text counts even if only an earlier screen showed it.
  bool Shown(std::string_view text) const { return screens.find(text) != std::string::npos; }
  // The last screen, the one the program left, begins with the banner.
  bool EndedWithTheBanner() const {
    // The banner has to open a line: at offset 0, or right behind a line end. Testing for 0 first
    // also keeps last - 1 from wrapping round. A screen that still offers ESC = ABBRUCH behind the
    // banner is one of the program's dialogs, not what it left.
    const size_t last = screens.rfind(Banner);
    return last != std::string::npos && (last == 0 || screens[last - 1] == '\n') &&
           screens.find("ESC = ABBRUCH", last) == std::string::npos;
  }
  // The name under which the package is copied into the target and run there.
  bool CopyLeft() const { return fs::exists(Target() / "QMV$INST.EXE"); }

  TempDir drive, driveD, scratch;
  fs::path program;
  // Both are joined to their neighbours without a separator: the options bring their own leading
  // comma, as in ",quota=4096", and the prefix its own trailing colon.
  std::string driveDOptions, pathPrefix;
  std::vector<std::string> arguments;
  std::string screens;
};

TEST_F(InstallerProcess, TheExamplePackageInstallsFromThePrompt) {
  // SetUp has already written an INSTALL.CFG, and copy_file fails on an existing file unless told
  // to overwrite. The example's configuration names its own target, HALLO, so Target() plays no
  // part in this test.
  for (const char* file : {"INSTALL.CFG", "INSTALL.DAT"})
    fs::copy_file(fs::path(EXAMPLE_DIR) / file, Setup() / file,
                  fs::copy_options::overwrite_existing);
  // Enter keeps the suggested target and j confirms it. {DUMP} records the screen with the result
  // before x dismisses it.
  const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_TRUE(Shown(Success));
  EXPECT_TRUE(Shown("Starten Sie das Programm mit HALLO im Ziel-Verzeichnis."));
  EXPECT_TRUE(EndedWithTheBanner());
  const fs::path installed = driveD.Path() / "HALLO";
  const fs::path files = fs::path(SOURCE_DIR) / "examples" / "hallo" / "files";
  for (const char* file : {"HALLO.BAT", "LIESMICH.TXT", "DATEN/GRUSS.TXT"})
    EXPECT_EQ(ReadWholeFile(installed / file), ReadWholeFile(files / file)) << file;
  EXPECT_FALSE(fs::exists(installed / "QMV$INST.EXE"));
  // The package's log beside what it installed: a line per member.
  const std::string log = ReadWholeFile(installed / "INSTALL.LOG");
  EXPECT_TRUE(log.starts_with("installed: 4 members\n")) << log;
  EXPECT_NE(log.find(" DATEN/GRUSS.TXT\n"), std::string::npos) << log;
  // The extractor names every file it writes on its standard output.
  EXPECT_FALSE(Shown("DATEN/GRUSS.TXT"));
  EXPECT_EQ(outcome.output.find("DATEN/GRUSS.TXT"), std::string::npos);
}

TEST_F(InstallerProcess, ThePackageRunsInTheTargetWithItsOutputSentToNul) {
  WritePackage("echo PAKET-AUSGABE\necho PAKET-FEHLER >&2\npwd > WO.TXT\nexit 0");
  const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_TRUE(Shown(Success));
  EXPECT_FALSE(Shown("PAKET-AUSGABE"));
  // Looked for in both places, since output that missed NUL could land on the screen or in the
  // captured file.
  EXPECT_EQ(outcome.output.find("PAKET-AUSGABE"), std::string::npos);
  EXPECT_NE(outcome.output.find("PAKET-FEHLER"), std::string::npos)
      << "standard error is not redirected";
  EXPECT_EQ(ReadWholeFile(Target() / "ARGS.TXT"), "0\n") << "an empty command tail";
  // pwd ends its line with a newline, which belongs to the last path component, so parent_path
  // drops it together with ZIEL. canonical resolves links in the temporary folder's path, which
  // pwd may report resolved.
  EXPECT_EQ(fs::path(ReadWholeFile(Target() / "WO.TXT")).parent_path(),
            fs::canonical(driveD.Path()))
      << "run in the target directory";
  EXPECT_FALSE(CopyLeft());
}

TEST_F(InstallerProcess, StandardOutputIsConAfterTheRunThoughItStartedAsAFile) {
  // The package fails; going back to C:\SETUP (the third change of
  // directory) then fails too, and the fatal stop's line goes through
  // standard output: onto the screen, not into the file.
  WritePackage("echo PAKET-AUSGABE\nexit 1");
  // The setting reads as DOS function 3B, third call, error 5. The same 5 returns as the exit code
  // and in "Runtime error 005".
  const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x", {"DOS_FAIL=dos.3B:3:5"});
  EXPECT_EQ(outcome.exitCode, 5);
  EXPECT_TRUE(Shown(Message5));
  EXPECT_TRUE(Shown("Runtime error 005"));
  EXPECT_EQ(outcome.output.find("Runtime error"), std::string::npos);
}

TEST_F(InstallerProcess, APackageThatFailsOrIsInterruptedGivesMessage5AndItsCopyIsDeleted) {
  // Where a kill precedes exit 0, the signal ends the shell first, so a success code is never
  // reached. The installer itself still exits with 0: it reports a failed package on the screen
  // only.
  for (const char* ending :
       {"exit 1", "kill -INT $$\nexit 0", "exit 255", "kill -SEGV $$\nexit 0", "kill -KILL $$"}) {
    // Without this, ARGS.TXT of the round before would pass for proof that this round's package
    // ran.
    fs::remove_all(Target());
    WritePackage(ending);
    const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
    EXPECT_EQ(outcome.exitCode, 0) << ending << ": " << outcome.output;
    EXPECT_TRUE(Shown(Message5)) << ending;
    EXPECT_FALSE(Shown(Success)) << ending;
    EXPECT_TRUE(EndedWithTheBanner()) << ending;
    EXPECT_EQ(ReadWholeFile(Target() / "ARGS.TXT"), "0\n") << ending << ": it ran";
    EXPECT_FALSE(CopyLeft()) << ending;
  }
}

TEST_F(InstallerProcess, FreeSpaceEqualToTheNeedPassesOneByteMoreGivesMessage4) {
  constexpr int32_t quota = 1 << 20;
  driveDOptions = ",quota=" + std::to_string(quota);
  WritePackage("exit 0");
  // The new drive is empty, so its free space is the whole quota of 1048576 bytes, and a need of
  // 1048577 is one too many.
  WriteConfig(quota + 1);
  // After message 4 the run takes an Escape as well, which runs ending in message 5 or success do
  // without.
  ProcessOutcome outcome = Install("{ENTER}j{DUMP}x{ESC}");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(Shown(Message4));
  EXPECT_TRUE(fs::is_directory(Target())) << "the new directory stays";
  EXPECT_TRUE(EndedWithTheBanner());

  // Empties the drive again, so that free space and need are both exactly 1048576.
  fs::remove_all(Target());
  WriteConfig(quota);
  outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_FALSE(Shown(Message4));
  EXPECT_TRUE(Shown(Success));
}

// The package asks the host's file system for room before it writes; the
// user finds why it failed in INSTALL.LOG in the target.
TEST_F(InstallerProcess, APackageWithoutRoomOnTheHostFailsAndSaysWhyInItsLog) {
  // A need of 0 gets past the installer's own space check, which leaves the package to discover
  // the shortage.
  WriteConfig(0);
  WriteWholeFile(scratch.Path() / "files" / "LARGE.BIN", std::string(4 << 20, '\0'));
  const ProcessOutcome packed =
      RunHostProcess({MKINSTALL_PATH, "pack", (scratch.Path() / "files").string(),
                      (Setup() / "INSTALL.DAT").string()},
                     {"PATH=/usr/bin:/bin"});
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  // Room for the package's copy, not for what it unpacks.
  const SmallFileSystem fileSystem(driveD.Path(),
                                   fs::file_size(Setup() / "INSTALL.DAT") + (1 << 20));
  // The file system is a local of the test body, so it outlives the checks below and is gone
  // before the fixture's folders are removed.
  if (!fileSystem.Mounted()) GTEST_SKIP() << fileSystem.Problem();
  const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_TRUE(Shown(Message5));
  EXPECT_FALSE(fs::exists(Target() / "LARGE.BIN"));
  EXPECT_FALSE(CopyLeft());
  const std::string log = ReadWholeFile(Target() / "INSTALL.LOG");
  EXPECT_TRUE(log.starts_with("failed: not enough room; nothing was written\n")) << log;
}

TEST_F(InstallerProcess, ADiskThatFillsDuringTheCopyGivesMessage5AndLeavesNoPartialCopy) {
  driveDOptions = ",quota=4096";
  WriteConfig(0);
  // The rows of # are a shell comment: they push the package past the 4096 byte quota without
  // changing what it does. An empty target below therefore also shows that it never ran, as
  // ARGS.TXT is missing.
  WritePackage("exit 0\n" + std::string(20000, '#'));
  const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(Shown(Message5));
  EXPECT_TRUE(fs::is_directory(Target()));
  EXPECT_TRUE(fs::is_empty(Target()));
}

// The writes of the copy are found in the trace of an installation that
// works: the first file created is the copy, its handle names its writes.
TEST_F(InstallerProcess, AFullDiskAtEachWriteOfTheCopyGivesMessage5AndLeavesNoCopy) {
  WriteConfig(0);
  WritePackage("exit 0\n" + std::string(70000, '#'));
  const fs::path trace = scratch.Path() / "trace.txt";
  ASSERT_EQ(Install("{ENTER}j{DUMP}x", {"DOS_TRACE=" + trace.string()}).exitCode, 0);
  ASSERT_TRUE(Shown(Success));
  std::vector<int> copyWrites;
  std::string copyHandle;
  int writes = 0;
  std::istringstream lines(ReadWholeFile(trace));
  for (std::string line; std::getline(lines, line);) {
    // Takes the four characters behind the last AX= of the first successful create: a line with
    // AX=0005 gives "0005", and the copy's writes are then the ones with BX=0005.
    if (copyHandle.empty() && line.starts_with("dos 3C00") && line.find("CF=0") != line.npos)
      copyHandle = line.substr(line.rfind("AX=") + 3, 4);
    if (!line.starts_with("dos 4000")) continue;
    // Counts writes to every handle, because DOS_FAIL counts calls of the function over the whole
    // run. If a message is written first and the copy follows, the copy's first write is number 2.
    ++writes;
    if (!copyHandle.empty() && line.find("BX=" + copyHandle) != line.npos)
      copyWrites.push_back(writes);
  }
  ASSERT_GE(copyWrites.size(), 3u) << "a package of several buffers";
  for (const int write : copyWrites) {
    SCOPED_TRACE("write " + std::to_string(write));
    fs::remove_all(Target());
    // With 0 in the last place the write meets a full disk, which the installer handles itself and
    // leaves with exit code 0. The next test puts 29 there and gets a fatal stop.
    const ProcessOutcome outcome =
        Install("{ENTER}j{DUMP}x", {"DOS_FAIL=dos.40:" + std::to_string(write) + ":0"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE(Shown(Message5));
    EXPECT_TRUE(EndedWithTheBanner());
    EXPECT_TRUE(fs::is_directory(Target())) << "the target stays";
    EXPECT_TRUE(fs::is_empty(Target())) << "no copy, and the package never ran";
  }
}

// Ends that leave no time for the installer's own clean-up still take
// the copy with them.
TEST_F(InstallerProcess, AFatalStopOrASignalLeavesNoCopy) {
  WriteConfig(0);
  WritePackage("exit 0\n" + std::string(70000, '#'));
  ProcessOutcome outcome = Install("{ENTER}j{DUMP}x", {"DOS_FAIL=dos.40:2:29"});
  EXPECT_EQ(outcome.exitCode, 29);
  // The stop comes before any package has run, so standard output is still the file it started as
  // and the line is found there, not on the screen.
  EXPECT_NE(outcome.output.find("Runtime error 029"), std::string::npos) << outcome.output;
  EXPECT_TRUE(fs::is_directory(Target()));
  EXPECT_FALSE(CopyLeft());

  fs::remove_all(Target());
  // The shell's parent is the installer. The sleep gives the signal time to end it before the
  // package could finish normally.
  WritePackage("kill -TERM $PPID\nsleep 1\nexit 0");
  outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.signal, SIGTERM) << outcome.output;
  EXPECT_EQ(ReadWholeFile(Target() / "ARGS.TXT"), "0\n") << "it ran";
  EXPECT_FALSE(CopyLeft());
}

// Every signal that ends the installer while its package runs ends the
// package too and takes the copy with it.
TEST_F(InstallerProcess, EachEndingSignalEndsThePackageAndLeavesNoCopy) {
  WriteConfig(0);
  const int signals[] = {SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM, SIGXCPU,
                         SIGXFSZ, SIGPROF, SIGSYS,  SIGRTMIN, SIGRTMAX};
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(Target());
    // The process id goes to the root of D:, outside the target, and is written before the signal
    // is sent. A package that outlived the installer would write LATE.TXT after five seconds.
    WritePackage("echo $$ > ../PACKAGE.PID\nkill -" + std::to_string(signal) +
                 " $PPID\n/bin/sleep 5\necho late > LATE.TXT");
    const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
    EXPECT_EQ(outcome.signal, signal) << outcome.output;
    EXPECT_EQ(ReadWholeFile(Target() / "ARGS.TXT"), "0\n") << "it ran";
    EXPECT_FALSE(CopyLeft());
    const pid_t package = pid_t(std::stol(ReadWholeFile(driveD.Path() / "PACKAGE.PID")));
    if (!AwaitHostProcessEnd(package)) {
      ADD_FAILURE() << "the package outlived the installer";
      // Keeps a survivor from writing into the target of the next round.
      kill(package, SIGKILL);
    }
    // Asked only once the package has ended, since before that the file could still appear.
    EXPECT_FALSE(fs::exists(Target() / "LATE.TXT"));
  }
}

TEST_F(InstallerProcess, APackageOnlyAlongPathPassesTheCheckAndFailsTheCopy) {
  fs::create_directories(drive.Path() / "TOOLS");
  WritePackage("exit 0", drive.Path() / "TOOLS" / "INSTALL.DAT");
  // SETUP holds no INSTALL.DAT here, so a search along PATH is the one way to find it.
  pathPrefix = (drive.Path() / "TOOLS").string() + ":";
  const ProcessOutcome outcome = Install("{ENTER}j{DUMP}x");
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(Shown(Message5));
  // Its absence shows that the check found the package on PATH; message 5 then comes from the
  // copy.
  EXPECT_FALSE(Shown("DIE DATEI 'INSTALL.DAT' WURDE VERÄNDERT !"));
  EXPECT_TRUE(fs::is_empty(Target()));
}

TEST_F(InstallerProcess, TheWaysOutWithoutAnInstallation) {
  struct WayOut {
    const char* name;
    void (*prepare)(const fs::path& setup);
    const char* keys;
    const char* shown;
  };
  const WayOut cases[] = {
      {"Escape", [](const fs::path&) {}, "{ESC}", nullptr},
      {"no INSTALL.CFG", [](const fs::path& setup) { fs::remove(setup / "INSTALL.CFG"); },
       "{DUMP}x", "DATEI 'INSTALL.CFG' KANN NICHT GELESEN WERDEN !"},
      {"a changed package",
       [](const fs::path& setup) { WriteWholeFile(setup / "INSTALL.DAT", "changed"); },
       "{ENTER}j{DUMP}x", "DIE DATEI 'INSTALL.DAT' WURDE VERÄNDERT !"},
  };
  arguments = {"/AUTO", "D:\\ANDERS"};  // ignored
  for (const WayOut& c : cases) {
    // Both files are written anew before prepare damages them, so no case inherits what the one
    // before removed or changed.
    WriteConfig(0);
    WritePackage("exit 0");
    c.prepare(Setup());
    const ProcessOutcome outcome = Install(c.keys);
    EXPECT_EQ(outcome.exitCode, 0) << c.name;
    if (c.shown) {
      EXPECT_TRUE(Shown(c.shown)) << c.name;
    }
    EXPECT_TRUE(EndedWithTheBanner()) << c.name;
    // The changed package is refused although its target was confirmed, so the check comes before
    // the directory is made; with message 4 the directory stays.
    EXPECT_FALSE(fs::exists(Target())) << c.name;
  }
}

}  // namespace
