#include "dos/kernel/fs/listings.h"

#include <sys/stat.h>
#include <time.h>

#include <string>
#include <vector>

#include "dos/kernel/fs/paths.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

constexpr long Millisecond = 1'000'000;

struct timespec At(time_t seconds, long nanoseconds) {
  return {seconds, nanoseconds};
}

TEST(ListingTrustedTest, AListingIsTrustedAStepAfterTheChange) {
  const struct {
    struct timespec changed, listedAt;
    bool trusted;
  } cases[] = {
      {At(100, 500 * Millisecond), At(100, 520 * Millisecond), false},
      {At(100, 500 * Millisecond), At(100, 549 * Millisecond), false},
      {At(100, 500 * Millisecond), At(100, 550 * Millisecond), true},
      {At(100, 990 * Millisecond), At(101, 100 * Millisecond), true},
      // Whole seconds: a file system that keeps no fraction, FAT's steps.
      {At(100, 0), At(101, 500 * Millisecond), false},
      {At(100, 0), At(102, 999 * Millisecond), false},
      {At(100, 0), At(103, 0), true},
      // A change time ahead of the clock is never a step behind it.
      {At(105, 250 * Millisecond), At(100, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.changed.tv_sec) + "." + std::to_string(c.changed.tv_nsec) +
                 " listed at " + std::to_string(c.listedAt.tv_sec) + "." +
                 std::to_string(c.listedAt.tv_nsec));
    EXPECT_EQ(ListingTrusted(c.changed, c.listedAt), c.trusted);
  }
}

// Another process changes a directory between two calls of the program;
// the second call sees the change, whether the listing before was taken
// long after the directory's last change (and kept) or right after it.
class ListingChangeTest : public DosTest {
 protected:
  struct Seen {
    std::string dosName, hostName, text;
  };

  // Waits until the directory's last change lies well behind the host's
  // clock, so that a listing taken now is kept.
  static void LetSettle(const fs::path& directory) {
    for (;;) {
      struct stat info {};
      ASSERT_EQ(stat(directory.c_str(), &info), 0);
      struct timespec now {};
      clock_gettime(CLOCK_REALTIME, &now);
      const long long age = (now.tv_sec - info.st_ctim.tv_sec) * 1'000'000'000LL +
                            (now.tv_nsec - info.st_ctim.tv_nsec);
      if (age > 80 * Millisecond) return;
      struct timespec pause = {0, 20 * Millisecond};
      nanosleep(&pause, nullptr);
    }
  }

  static std::vector<std::string> FoundNames(std::string_view pattern) {
    std::vector<std::string> names;
    for (DosAnswer answer = DosFindFirst(Name(pattern), 0); answer.Ok(); answer = DosFindNext())
      names.push_back(View<FindData>(DosGetDta()).Name);
    return names;
  }

  std::string OpenAndRead(const std::string& dosPath, DosError& error) const {
    const DosAnswer opened = DosOpen(Name(dosPath), OpenRead);
    error = opened.Error;
    if (!opened.Ok()) return {};
    const std::string text = Read(opened.Value, 64);
    DosClose(opened.Value);
    return text;
  }

  // Everything the program may ask of the directory: its listing, each
  // entry opened by its DOS name, and the DOS path of each host name.
  void ExpectSeen(const std::vector<Seen>& seen, const std::vector<std::string>& gone) const {
    std::vector<std::string> names;
    for (const Seen& s : seen) names.push_back(s.dosName);
    EXPECT_EQ(FoundNames("C:\\D\\*.*"), names);
    for (const Seen& s : seen) {
      SCOPED_TRACE(s.dosName);
      DosError error;
      EXPECT_EQ(OpenAndRead("C:\\D\\" + s.dosName, error), s.text);
      std::string dosPath;
      EXPECT_TRUE(HostToDosPath(HostPath("D/" + s.hostName).string(), dosPath));
      EXPECT_EQ(dosPath, "C:\\D\\" + s.dosName);
      std::string hostPath;
      EXPECT_TRUE(DosToHostPath("C:\\D\\" + s.dosName, hostPath));
      EXPECT_EQ(hostPath, HostPath("D/" + s.hostName).string());
    }
    for (const std::string& name : gone) {
      SCOPED_TRACE(name);
      DosError error;
      OpenAndRead("C:\\D\\" + name, error);
      EXPECT_EQ(error, DosError::FileNotFound);
    }
  }
};

TEST_F(ListingChangeTest, TheNextCallSeesWhatAnotherProcessChanged) {
  const struct {
    std::string_view what;
    std::vector<std::pair<std::string, std::string>> files;  // host name, content
    std::vector<Seen> before;
    std::string change;  // run by /bin/sh in the drive's root
    std::vector<Seen> after;
    std::vector<std::string> gone;
  } cases[] = {
      {.what = "created",
       .files = {{"a.txt", "a"}},
       .before = {{"A.TXT", "a.txt", "a"}},
       .change = "echo new > D/new.txt",
       .after = {{"A.TXT", "a.txt", "a"}, {"NEW.TXT", "new.txt", "new\n"}}},
      {.what = "renamed",
       .files = {{"a.txt", "a"}},
       .before = {{"A.TXT", "a.txt", "a"}},
       .change = "mv D/a.txt D/b.txt",
       .after = {{"B.TXT", "b.txt", "a"}},
       .gone = {"A.TXT"}},
      {.what = "deleted",
       .files = {{"a.txt", "a"}, {"c.txt", "c"}},
       .before = {{"A.TXT", "a.txt", "a"}, {"C.TXT", "c.txt", "c"}},
       .change = "rm D/c.txt",
       .after = {{"A.TXT", "a.txt", "a"}},
       .gone = {"C.TXT"}},
      {.what = "a spelling that takes the name",
       .files = {{"name.txt", "lower"}},
       .before = {{"NAME.TXT", "name.txt", "lower"}},
       .change = "echo upper > D/NAME.TXT",
       .after = {{"NAME.TXT", "NAME.TXT", "upper\n"}, {"NAME~1.TXT", "name.txt", "lower"}}},
      {.what = "a long name renamed",
       .files = {{"a long name.txt", "long"}},
       .before = {{"ALONGN~1.TXT", "a long name.txt", "long"}},
       .change = "mv 'D/a long name.txt' 'D/another long.txt'",
       .after = {{"ANOTHE~1.TXT", "another long.txt", "long"}},
       .gone = {"ALONGN~1.TXT"}},
      {.what = "the directory replaced",
       .files = {{"a.txt", "a"}},
       .before = {{"A.TXT", "a.txt", "a"}},
       .change = "mv D D.OLD && mkdir D && echo z > D/z.txt",
       .after = {{"Z.TXT", "z.txt", "z\n"}},
       .gone = {"A.TXT"}},
  };
  for (const bool settled : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (settled ? ", listing kept" : ", listing fresh"));
      fs::remove_all(HostPath("D"));
      fs::remove_all(HostPath("D.OLD"));
      for (const auto& [name, text] : c.files) WriteHostFile("D/" + name, text);
      if (settled) LetSettle(HostPath("D"));
      ExpectSeen(c.before, {});
      const ProcessOutcome outcome = RunHostProcess({"/bin/sh", "-c", c.change}, {}, root.Path());
      ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
      ExpectSeen(c.after, c.gone);
    }
  }
}

// A PATH converted as one operation, then again after another process
// renamed a directory on it: the second conversion names the new one.
TEST_F(ListingChangeTest, APathListConvertedAgainSeesARenamedDirectory) {
  MakeHostDirectory("bin");
  MakeHostDirectory("tools/old name");
  LetSettle(HostPath("tools"));
  const std::string list = HostPath("bin").string() + ":" + HostPath("tools/new name").string();
  EXPECT_EQ(ConvertPathList(list, ':', ';', HostToDosPath), "C:\\BIN;C:\\TOOLS\\NEWNAM~1");
  const ProcessOutcome outcome = RunHostProcess(
      {"/bin/sh", "-c", "mkdir 'tools/new nam' && mv 'tools/old name' 'tools/new name'"}, {},
      root.Path());
  ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
  EXPECT_EQ(ConvertPathList(list, ':', ';', HostToDosPath), "C:\\BIN;C:\\TOOLS\\NEWNAM~2");
}

}  // namespace
