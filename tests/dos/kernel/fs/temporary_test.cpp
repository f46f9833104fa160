/*
 * Checks which host files the DOS kernel removes by itself: marked temporary files on shutdown,
 * delete or a fatal signal, and lost ones left by ended processes. The tests create and mark files
 * through DOS calls, then inspect, move or replace them straight on the host, so that the kernel's
 * view and the disk can be set apart. The signal tests mark inside a child process and look at the
 * shared disk from the parent. The last two tests cover where, and under which DOS version, a
 * unique file may be created.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "dos/machine.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

// Masks with perms::all, which is 0777, so the sticky bit is dropped; a test that looks for that
// bit has to read the status itself.
fs::perms PermissionsOf(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

constexpr fs::perms OwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

using TemporaryFileTest = DosTest;

TEST_F(TemporaryFileTest, HiddenFilesAreOwnerOnly) {
  DosClose(Opened(DosCreate(Name("PLAIN.DAT"), 0)));
  DosClose(Opened(DosCreate(Name("SECRET.DAT"), AttrHidden)));
  EXPECT_NE(PermissionsOf(HostPath("PLAIN.DAT")), OwnerOnly);
  EXPECT_EQ(PermissionsOf(HostPath("SECRET.DAT")), OwnerOnly);
}

// The file is already closed when it is marked, so the mark needs no open handle. A missing name
// and the root directory are refused with different errors, and neither refusal disturbs the mark
// already made.
TEST_F(TemporaryFileTest, AMarkedFileGoesWhenTheMachineStops) {
  DosClose(Opened(DosCreate(Name("SWAP.TMP"), 0)));
  ASSERT_TRUE(DosMarkTemporary(Name("SWAP.TMP")).Ok());
  EXPECT_EQ(DosMarkTemporary(Name("NONE.TMP")).Error, DosError::FileNotFound);
  EXPECT_EQ(DosMarkTemporary(Name("\\")).Error, DosError::AccessDenied);
  ShutdownMachine();
  EXPECT_FALSE(fs::exists(HostPath("SWAP.TMP")));
}

// Three files must outlive the shutdown: the new GONE.TMP and MOVED.TMP, which were never marked
// themselves, and KEPT.DAT, which lost its mark in the rename. A mark remembered by name alone
// would take the first two.
TEST_F(TemporaryFileTest, DeletingOrRenamingEndsTheMark) {
  for (const char* name : {"GONE.TMP", "MOVED.TMP"}) {
    DosClose(Opened(DosCreate(Name(name), 0)));
    ASSERT_TRUE(DosMarkTemporary(Name(name)).Ok());
  }
  ASSERT_TRUE(DosDelete(Name("GONE.TMP")).Ok());
  ASSERT_TRUE(DosRename(Name("MOVED.TMP"), Name("KEPT.DAT", 1)).Ok());
  // Another program's file of the same name is no longer marked.
  DosClose(Opened(DosCreate(Name("GONE.TMP"), 0)));
  DosClose(Opened(DosCreate(Name("MOVED.TMP"), 0)));
  ShutdownMachine();
  for (const char* name : {"GONE.TMP", "MOVED.TMP", "KEPT.DAT"})
    EXPECT_TRUE(fs::exists(HostPath(name))) << name;
}

TEST_F(TemporaryFileTest, ASignalThatEndsTheProcessRemovesMarkedFiles) {
  DosClose(Opened(DosCreate(Name("SWAP.TMP"), 0)));
  // The mark exists only in the child, so the parent's machine cannot be what removes the file.
  // KilledBySignal also requires that the cleanup still lets SIGTERM end the process; a plain exit
  // after cleaning up would fail here.
  EXPECT_EXIT(
      {
        DosMarkTemporary(Name("SWAP.TMP"));
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(fs::exists(HostPath("SWAP.TMP")));
}

// Another file put under a marked file's name while the program looks
// away: the name no longer opens, a delete of it removes the marked file
// where it went and leaves the other, and so does a signal.
struct Replacement {
  const char* name;
  // The first path is the entry to make, the second the file that exists already. The filesystem
  // calls take them the other way round, so the lambdas swap them.
  void (*put)(const fs::path& name, const fs::path& other);
};

const Replacement Replacements[] = {
    {"a file of its own",
     [](const fs::path& name, const fs::path& other) { fs::copy_file(other, name); }},
    {"a symlink",
     [](const fs::path& name, const fs::path& other) { fs::create_symlink(other, name); }},
    {"a hard link",
     [](const fs::path& name, const fs::path& other) { fs::create_hard_link(other, name); }},
};

class MarkedFileTest : public DosTest {
 protected:
  // SWAP.TMP marked and then moved aside to MOVED.TMP; OTHER.TMP put
  // under its name as the case says.
  void MarkAndReplace(const Replacement& replacement) {
    const uint16_t handle = Opened(DosCreate(Name("SWAP.TMP"), AttrHidden));
    Write(handle, "image");
    DosClose(handle);
    ASSERT_TRUE(DosMarkTemporary(Name("SWAP.TMP")).Ok());
    WriteHostFile("OTHER.TMP", "foreign");
    // Renaming on the host goes round the kernel, so the mark stays, whereas DosRename would end
    // it. It has to come before put, because none of the three ways replaces an existing entry.
    fs::rename(HostPath("SWAP.TMP"), HostPath("MOVED.TMP"));
    replacement.put(HostPath("SWAP.TMP"), HostPath("OTHER.TMP"));
  }
  void ExpectOnlyTheOtherLeft() const {
    EXPECT_FALSE(fs::exists(HostPath("MOVED.TMP"))) << "the marked file went";
    EXPECT_EQ(ReadHostFile("OTHER.TMP"), "foreign");
    // symlink_status looks at the entry itself; the plain path would be followed through a symlink
    // and answer for OTHER.TMP.
    EXPECT_TRUE(fs::exists(fs::symlink_status(HostPath("SWAP.TMP")))) << "the name stays as put";
  }
};

TEST_F(MarkedFileTest, TheNameOpensOnlyAsTheMarkedFile) {
  DosClose(Opened(DosCreate(Name("SWAP.TMP"), AttrHidden)));
  ASSERT_TRUE(DosMarkTemporary(Name("SWAP.TMP")).Ok());
  // Shows first that a marked file opens normally, so the refusals below come from the replacement
  // and not from the mark.
  DosClose(Opened(DosOpen(Name("SWAP.TMP"), OpenRead)));
  for (const Replacement& replacement : Replacements) {
    SCOPED_TRACE(replacement.name);
    // The three names must be free, or put would fail on an existing entry. Removing a name that
    // is not there is no error, as for OTHER.TMP and MOVED.TMP on the first pass.
    fs::remove_all(HostPath("SWAP.TMP"));
    fs::remove(HostPath("OTHER.TMP"));
    fs::remove(HostPath("MOVED.TMP"));
    MarkAndReplace(replacement);
    EXPECT_EQ(DosOpen(Name("SWAP.TMP"), OpenRead).Error, DosError::AccessDenied);
    EXPECT_EQ(DosOpen(Name("SWAP.TMP"), OpenReadWrite).Error, DosError::AccessDenied);
    // The answer is AccessDenied even though the marked file is removed from MOVED.TMP, because
    // the entry now under the name is left alone.
    EXPECT_EQ(DosDelete(Name("SWAP.TMP")).Error, DosError::AccessDenied);
    ExpectOnlyTheOtherLeft();
    // The mark ended with the delete: the name is an ordinary one again.
    DosClose(Opened(DosOpen(Name("OTHER.TMP"), OpenRead)));
  }
}

TEST_F(MarkedFileTest, ASignalRemovesTheMarkedFileWhereverItWentAndNothingElse) {
  for (const Replacement& replacement : Replacements) {
    SCOPED_TRACE(replacement.name);
    EXPECT_EXIT(
        {
          MarkAndReplace(replacement);
          raise(SIGUSR1);
        },
        testing::KilledBySignal(SIGUSR1), "");
    ExpectOnlyTheOtherLeft();
    // MOVED.TMP needs no cleanup, since the check above requires it to be gone.
    fs::remove_all(HostPath("SWAP.TMP"));
    fs::remove(HostPath("OTHER.TMP"));
  }
}

TEST_F(MarkedFileTest, OnlyAFileOfThisUserUnderOneNameIsMarked) {
  WriteHostFile("ONE.TMP", "x");
  fs::create_hard_link(HostPath("ONE.TMP"), HostPath("TWO.TMP"));
  // With two names, removing one would leave the contents under the other.
  EXPECT_EQ(DosMarkTemporary(Name("ONE.TMP")).Error, DosError::AccessDenied);
  // Giving a file to another user needs root, so this half runs only then.
  if (geteuid() == 0) {
    WriteHostFile("THEIRS.TMP", "x");
    ASSERT_EQ(chown(HostPath("THEIRS.TMP").c_str(), 65534, 65534), 0);
    EXPECT_EQ(DosMarkTemporary(Name("THEIRS.TMP")).Error, DosError::AccessDenied);
  }
  ShutdownMachine();
  EXPECT_TRUE(fs::exists(HostPath("ONE.TMP")));
}

// The mark's bit and lock tell a file whose process ended without
// removing it from one whose process lives, and from any other file.
TEST_F(MarkedFileTest, LostFilesOfEndedProcessesGoAndNothingElse) {
  MakeHostDirectory("TMP");
  // Builds by hand what an ended process leaves behind: mode 0600 with the sticky bit, but no
  // lock, since nothing here marks the file.
  const auto sticky = [&](const char* name, std::string_view bytes) {
    WriteHostFile(name, bytes);
    fs::permissions(HostPath(name),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::sticky_bit);
  };
  sticky("TMP/LOST.TMP", "image");
  sticky("TMP/LINKED.TMP", "image");
  // The second name alone spares LINKED.TMP; its bit and missing lock are the same as those of
  // LOST.TMP.
  fs::create_hard_link(HostPath("TMP/LINKED.TMP"), HostPath("LINK.TMP"));
  WriteHostFile("TMP/PLAIN.TMP", "mine");
  DosClose(Opened(DosCreate(Name("TMP\\LIVING.TMP"), AttrHidden)));
  ASSERT_TRUE(DosMarkTemporary(Name("TMP\\LIVING.TMP")).Ok());
  EXPECT_NE(fs::status(HostPath("TMP/LIVING.TMP")).permissions() & fs::perms::sticky_bit,
            fs::perms::none)
      << "the mark's bit";
  // The pattern has no extension, so LOST.TMP does not match, and a sweep that removes nothing
  // still succeeds.
  ASSERT_TRUE(DosRemoveLostTemporaries(Name("TMP\\????????")).Ok());
  EXPECT_TRUE(fs::exists(HostPath("TMP/LOST.TMP"))) << "a name the pattern does not match";
  ASSERT_TRUE(DosRemoveLostTemporaries(Name("TMP\\*.*")).Ok());
  EXPECT_FALSE(fs::exists(HostPath("TMP/LOST.TMP")));
  for (const char* kept : {"TMP/LINKED.TMP", "TMP/PLAIN.TMP", "TMP/LIVING.TMP"})
    EXPECT_TRUE(fs::exists(HostPath(kept))) << kept;
  EXPECT_EQ(DosRemoveLostTemporaries(Name("NOWHERE\\*.*")).Error, DosError::PathNotFound);
}

TEST_F(MarkedFileTest, ARenamedFileLosesTheMarkAndItsBit) {
  DosClose(Opened(DosCreate(Name("SWAP.TMP"), AttrHidden)));
  ASSERT_TRUE(DosMarkTemporary(Name("SWAP.TMP")).Ok());
  ASSERT_TRUE(DosRename(Name("SWAP.TMP"), Name("KEPT.DAT", 1)).Ok());
  // With the bit left on, KEPT.DAT would look like a lost temporary once this process ended, and a
  // later sweep could remove it.
  EXPECT_EQ(fs::status(HostPath("KEPT.DAT")).permissions() & fs::perms::sticky_bit,
            fs::perms::none);
}

// Where another user may rename and replace entries, no unique file is
// made; the sticky bit keeps entries to their owners.
TEST_F(MarkedFileTest, CreateUniqueRefusesADirectoryEveryoneMayReplaceEntriesIn) {
  struct Case {
    fs::perms mode;
    DosError answer;
  };
  const Case cases[] = {
      {fs::perms::all, DosError::AccessDenied},
      {fs::perms::all | fs::perms::sticky_bit, DosError::None},
      {fs::perms::owner_all | fs::perms::group_all, DosError::None},
  };
  MakeHostDirectory("TMP");
  for (const Case& c : cases) {
    // Sets the whole mode, so the sticky bit of the second case is not carried into the third. Of
    // the modes 0777, 01777 and 0770 only the first is refused.
    fs::permissions(HostPath("TMP"), c.mode);
    const DosAnswer created = DosCreateUnique(Name("C:\\TMP\\"), 0);
    EXPECT_EQ(created.Error, c.answer) << unsigned(c.mode);
    if (created.Ok()) DosClose(created.Value);
  }
}

class Dos2Test : public DosTest {
 protected:
  void Configure(MachineConfig& c) override {
    c.VersionMajor = 2;
    c.VersionMinor = 11;
  }
};

TEST_F(Dos2Test, CreateUniqueIsUnknownBeforeDos3) {
  EXPECT_EQ(DosCreateUnique(Name("C:\\"), 0).Error, DosError::InvalidFunction);
  // The refusal has to come before a file is made.
  EXPECT_TRUE(fs::is_empty(root.Path()));
}

}  // namespace
