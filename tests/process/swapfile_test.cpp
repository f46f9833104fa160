// The swap file of zyklos /AUTO as a real process run by a user of its
// own: what comes back is what went out, where the file may lie, and what
// is left when a signal ends the program while its child runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/process/zyklos_fixture.h"

using namespace dos;

namespace {

// Today is 1995-06-15. WAIT.BAT, run swapped, notes its process id in
// CHILD and READY and then waits for GO (all in the scratch folder), a
// minute at most;
// JOB.BAT writes its first parameter into the log; COPY.BAT copies what
// TMP holds to IMAGE. The program runs as a user of its own, with its swap
// file in TMP, a folder of that user.
class SwapFileProcess : public ZyklosProcess {
 protected:
  void SetUp() override {
    ZyklosProcess::SetUp();
    const std::optional<uid_t> spare = SpareUserId();
    if (!spare) GTEST_SKIP() << "needs root to run the program as a user of its own";
    user = *spare;
    AddCommandProcessor();
    fs::create_directories(Tmp());
    // At most a minute, so that nothing outlives a test that failed.
    Script("WAIT.BAT", "echo $$ > '" + Scratch("CHILD") + "'\n: > '" + Scratch("READY") +
                           "'\ni=0\nwhile [ $i -lt 3000 ] && [ ! -e '" + Scratch("GO") +
                           "' ]; do i=$((i + 1)); /bin/sleep 0.02; done\n");
    Script("JOB.BAT", "echo \"$1\" >> '" + Scratch("log.txt") + "'\n");
    Script("COPY.BAT", "/bin/cp " + Tmp().string() + "/* '" + Scratch("IMAGE") + "'\n");
    for (const fs::path& root : {drive.Path(), scratch.Path()}) {
      Own(root);
      for (const auto& entry : fs::recursive_directory_iterator(root)) Own(entry.path());
    }
    fs::permissions(Tmp(), fs::perms::owner_all);
  }

  void Own(const fs::path& path) const { ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path; }
  fs::path Tmp() const { return drive.Path() / "TMP"; }
  std::string Scratch(const std::string& name) const { return (scratch.Path() / name).string(); }
  std::string Log() const { return ReadWholeFile(Scratch("log.txt")); }

  // Swapped entries first, then those that are not; all due today.
  void Table(const std::vector<std::string>& swapped, const std::vector<std::string>& plain = {}) {
    std::vector<Entry> entries;
    for (const std::string& command : swapped)
      entries.push_back({.command = "C:\\PROG\\" + command,
                         .year = 1995,
                         .month = 6,
                         .day = 1,
                         .interval = 1,
                         .swap = 1,
                         .abort = 0});
    for (const std::string& command : plain)
      entries.push_back(
          {.command = "C:\\PROG\\" + command, .year = 1995, .month = 6, .day = 1, .interval = 1});
    WriteWholeFile(DataFile(), TableFile(entries));
    Own(DataFile());
  }

  RunOptions AsTheUser(std::vector<std::string> settings = {}) const {
    settings.insert(settings.end(), {"DOS_EMS=0", "DOS_XMS=0", "TMP=" + Tmp().string()});
    return {.settings = settings, .user = user};
  }

  // Waits, a bounded time, for the file; false when it never came.
  static bool Await(const fs::path& file) {
    for (int i = 0; i < 6000; ++i) {
      if (fs::exists(file)) return true;
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    return false;
  }
  // The swap file of the run that waits in WAIT.BAT.
  fs::path SwapFileWhileWaiting() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Tmp())) files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u) << "one swap file";
    return files.empty() ? fs::path() : files[0];
  }
  pid_t Child() const { return pid_t(std::stol(ReadWholeFile(Scratch("CHILD")))); }

  uid_t user = 0;
};

struct Replacement {
  const char* name;
  void (*put)(const fs::path& image, const fs::path& name);
};

const Replacement Replacements[] = {
    {"the image itself",
     [](const fs::path& image, const fs::path& name) { fs::copy_file(image, name); }},
    {"a symlink to it",
     [](const fs::path& image, const fs::path& name) { fs::create_symlink(image, name); }},
    {"a hard link of it",
     [](const fs::path& image, const fs::path& name) { fs::create_hard_link(image, name); }},
};

// The image of another run put under the swap file's name while the child
// runs, the real file moved aside: the program does not take it (and so
// does not go on with the other run's commands), runs nothing more, and
// removes its own file but not the other.
TEST_F(SwapFileProcess, AnImageOfAnotherRunUnderItsNameIsRefusedAndNothingMoreRuns) {
  Table({"COPY.BAT"}, {"JOB.BAT foreign"});
  const Outcome copied = Run({"/AUTO"}, AsTheUser());
  ASSERT_EQ(copied.exitCode, 0) << copied.output;
  const fs::path image = Scratch("IMAGE");
  ASSERT_TRUE(fs::exists(image)) << "the other run's image";
  fs::remove(Scratch("log.txt"));
  // Another user's copy of it, which anyone may read.
  const std::optional<uid_t> other = SpareUserId(1);
  ASSERT_TRUE(other);
  ASSERT_EQ(chown(image.c_str(), *other, *other), 0);
  fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  for (const Replacement& replacement : Replacements) {
    SCOPED_TRACE(replacement.name);
    fs::remove(Scratch("READY"));
    fs::remove(Scratch("GO"));
    Table({"WAIT.BAT"}, {"JOB.BAT after"});
    StartedProcess pass = Start({"/AUTO"}, AsTheUser());
    ASSERT_TRUE(Await(Scratch("READY")));
    const fs::path swapFile = SwapFileWhileWaiting();
    fs::rename(swapFile, Tmp() / "ASIDE");
    replacement.put(image, swapFile);
    lchown(swapFile.c_str(), *other, *other);
    std::ofstream(Scratch("GO")).flush();
    const Outcome outcome = WaitHostProcess(pass);
    EXPECT_EQ(outcome.exitCode, 255) << outcome.output;
    EXPECT_EQ(Log(), "") << "nothing ran after the refused image";
    EXPECT_FALSE(fs::exists(Tmp() / "ASIDE")) << "its own file is removed";
    EXPECT_TRUE(fs::exists(fs::symlink_status(swapFile))) << "the other is not";
    EXPECT_TRUE(fs::exists(image));
    fs::remove(swapFile);
  }
}

// Where everyone may rename and replace entries, no swap file is made;
// the sticky bit keeps entries to their owners, and the file is made.
TEST_F(SwapFileProcess, ASwapFolderEveryoneMayReplaceEntriesInIsPassedOver) {
  Script("LOOK.BAT", "/bin/ls -A " + Tmp().string() + " >> '" + Scratch("log.txt") + "'\n");
  Own(drive.Path() / "PROG" / "LOOK.BAT");
  Table({"LOOK.BAT"});
  fs::permissions(Tmp(), fs::perms::all);
  const Outcome open = Run({"/AUTO"}, AsTheUser());
  EXPECT_EQ(open.exitCode, 0) << open.output;
  EXPECT_EQ(Log(), "") << "no swap file there, so no swapped run";
  fs::permissions(Tmp(), fs::perms::all | fs::perms::sticky_bit);
  Table({"LOOK.BAT"});
  const Outcome sticky = Run({"/AUTO"}, AsTheUser());
  EXPECT_EQ(sticky.exitCode, 0) << sticky.output;
  EXPECT_EQ(Log().size(), 9u) << "one swap file of eight digits: " << Log();
  EXPECT_TRUE(fs::is_empty(Tmp()));
}

// Every signal that ends the program while its child runs swapped ends
// the child too and leaves no swap file.
TEST_F(SwapFileProcess, EachEndingSignalLeavesNoChildAndNoSwapFile) {
  const int signals[] = {SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM, SIGXCPU,
                         SIGXFSZ, SIGPROF, SIGSYS,  SIGABRT, SIGRTMIN, SIGRTMAX};
  Table({"WAIT.BAT"}, {"JOB.BAT after"});
  for (const int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove(Scratch("READY"));
    StartedProcess pass = Start({"/AUTO"}, AsTheUser());
    ASSERT_TRUE(Await(Scratch("READY")));
    const pid_t child = Child();
    kill(pass.pid, signal);
    const Outcome outcome = WaitHostProcess(pass);
    EXPECT_EQ(outcome.signal, signal) << outcome.output;
    if (!AwaitHostProcessEnd(child)) {
      ADD_FAILURE() << "the child outlived the program";
      kill(child, SIGKILL);
    }
    EXPECT_TRUE(fs::is_empty(Tmp()));
  }
  EXPECT_EQ(Log(), "");
}

// SIGKILL cannot be caught: the swap file stays, and the next start of
// the same user removes it, but nothing of another user, without the
// mark or under a name no swap file has.
TEST_F(SwapFileProcess, ASwapFileLeftByAKilledRunGoesAtTheNextStart) {
  Table({"WAIT.BAT"});
  StartedProcess pass = Start({"/AUTO"}, AsTheUser());
  ASSERT_TRUE(Await(Scratch("READY")));
  const fs::path left = SwapFileWhileWaiting();
  kill(pass.pid, SIGKILL);
  const Outcome killedOutcome = WaitHostProcess(pass);
  EXPECT_EQ(killedOutcome.signal, SIGKILL) << killedOutcome.output;
  std::ofstream(Scratch("GO")).flush();
  ASSERT_TRUE(AwaitHostProcessEnd(Child()));
  ASSERT_TRUE(fs::exists(left)) << "the killed run left its swap file";
  const fs::path theirs = Tmp() / "12345678", plain = Tmp() / "87654321";
  fs::copy_file(left, theirs);
  fs::copy_file(left, plain);
  const std::optional<uid_t> other = SpareUserId(1);
  ASSERT_TRUE(other);
  ASSERT_EQ(chown(theirs.c_str(), *other, *other), 0);
  fs::permissions(theirs, fs::status(left).permissions());
  ASSERT_EQ(chown(plain.c_str(), user, user), 0);
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path named = Tmp() / "NOTES.TXT";
  fs::copy_file(left, named);
  ASSERT_EQ(chown(named.c_str(), user, user), 0);
  fs::permissions(named, fs::status(left).permissions());
  Table({}, {"JOB.BAT next"});
  const Outcome next = Run({"/AUTO"}, AsTheUser());
  EXPECT_EQ(next.exitCode, 0) << next.output;
  EXPECT_EQ(Log(), "next\n");
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(theirs)) << "another user's";
  EXPECT_TRUE(fs::exists(plain)) << "one the mark never held";
  EXPECT_TRUE(fs::exists(named)) << "a name no swap file has";
}

}  // namespace
