#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "dos/machine.h"
#include "tests/dos/dos_fixture.h"

namespace {

namespace fs = std::filesystem;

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

TEST_F(TemporaryFileTest, AMarkedFileGoesWhenTheMachineStops) {
  DosClose(Opened(DosCreate(Name("SWAP.TMP"), 0)));
  ASSERT_TRUE(DosMarkTemporary(Name("SWAP.TMP")).Ok());
  EXPECT_EQ(DosMarkTemporary(Name("NONE.TMP")).Error, DosError::FileNotFound);
  EXPECT_EQ(DosMarkTemporary(Name("\\")).Error, DosError::AccessDenied);
  ShutdownMachine();
  EXPECT_FALSE(fs::exists(HostPath("SWAP.TMP")));
}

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
  EXPECT_EXIT(
      {
        DosMarkTemporary(Name("SWAP.TMP"));
        raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_FALSE(fs::exists(HostPath("SWAP.TMP")));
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
  EXPECT_TRUE(fs::is_empty(root.Path()));
}

}  // namespace
