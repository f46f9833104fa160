// Functions E3h and E4h: files named by a host path as a program wrote it.
#include <sys/stat.h>

#include <filesystem>

#include "dos/core/cp437.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/paths.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

// Each call takes its path as bytes in the program's memory, so a test builds a host path, stores
// it with Path() and hands on the far pointer. There is one place for it: a second Path()
// overwrites the first.
class HostPathTest : public DosTest {
 protected:
  // The host path (UTF-8) as code page 437 text in the program's memory,
  // behind what the tests read and write.
  FarPtr Path(const fs::path& host) const {
    const std::string text = Utf8ToCp437(host.string());
    const FarPtr at = buffer + 0x4000;
    // The size counts the terminating zero too, so a text of 150 bytes is passed with 151.
    PokeAsciiz(at, AsBytes(text), uint32_t(text.size() + 1));
    return at;
  }

  // Below the drive, deeper and longer than any DOS path.
  fs::path Deep() const {
    // Adds 133 characters to the root: 21 for the first directory and its slash, then 8 times 14
    // for "/Verzeichnis-0" to "/Verzeichnis-7".
    fs::path deep = root.Path() / "Protokolle der Woche";
    for (int level = 0; level < 8; ++level) deep /= "Verzeichnis-" + std::to_string(level);
    return deep;
  }
};

TEST_F(HostPathTest, AFileIsCreatedAndOpenedAsWrittenAtAnyDepth) {
  fs::create_directories(Deep());
  const fs::path file = Deep() / "Nächtliches Protokoll.Log";
  // With a shorter path the rest would still pass, but prove nothing about length.
  ASSERT_GT(file.string().size(), MaxPathText);
  const uint16_t created = Opened(DosCreateHostPath(Path(file), 0));
  EXPECT_EQ(Write(created, "eins\n").Value, 5);
  DosClose(created);
  EXPECT_EQ(ReadWholeFile(file), "eins\n");
  // A further entry under an upper-cased or shortened name would make the count 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(Deep()), fs::directory_iterator()), 1)
      << "one file, in its own spelling";

  const uint16_t opened = Opened(DosOpenHostPath(Path(file), OpenRead));
  EXPECT_EQ(Read(opened, 100), "eins\n");
  EXPECT_EQ(Write(opened, "x").Error, DosError::AccessDenied);
  DosClose(opened);
  // A create empties what is there.
  DosClose(Opened(DosCreateHostPath(Path(file), 0)));
  EXPECT_EQ(ReadWholeFile(file), "");
  // A symlink within the drive stands for its target, the spelling of a
  // path is kept through "." and "..".
  fs::create_directory_symlink(Deep(), root.Path() / "kurz");
  // Taken as written, ".." cancels the first "kurz" and the second is found in the root again.
  // Following the link first would put ".." at "Verzeichnis-6", which holds no "kurz", and the
  // open would fail.
  const uint16_t linked = Opened(DosOpenHostPath(
      Path(root.Path() / "kurz" / "." / ".." / "kurz" / file.filename()), OpenWrite));
  EXPECT_EQ(Write(linked, "zwei").Value, 4);
  DosClose(linked);
  EXPECT_EQ(ReadWholeFile(file), "zwei");
}

TEST_F(HostPathTest, WhatIsNoFileOfADriveAnswersAsDos) {
  TempDir outside;
  WriteWholeFile(outside.Path() / "fremd.txt", "x");
  WriteWholeFile(root.Path() / "Nur lesen.txt", "keep");
  chmod((root.Path() / "Nur lesen.txt").c_str(), 0444);
  fs::create_directory(root.Path() / "Ordner");
  // A plain host open of a FIFO for writing waits for a reader, so a create that did just that
  // would hang here.
  mkfifo((root.Path() / "Röhre").c_str(), 0644);
  fs::create_symlink(outside.Path() / "fremd.txt", root.Path() / "hinaus");
  // The errors follow where the path fails. A directory part that is missing, is a file or lies on
  // no drive gives PathNotFound, and only a missing last name gives FileNotFound. An entry that is
  // there but cannot be used as asked gives AccessDenied; "hinaus" is such a case, since the link
  // itself is on the drive.
  const struct {
    const char* title;
    fs::path path;
    bool create = false;  // else opened
    uint8_t mode = OpenRead;
    DosError error;
  } cases[] = {
      {.title = "outside every drive",
       .path = outside.Path() / "fremd.txt",
       .error = DosError::PathNotFound},
      {.title = "created outside",
       .path = outside.Path() / "neu.txt",
       .create = true,
       .error = DosError::PathNotFound},
      {.title = "out by ..",
       .path = root.Path() / ".." / outside.Path().filename() / "fremd.txt",
       .error = DosError::PathNotFound},
      {.title = "relative", .path = "fremd.txt", .error = DosError::PathNotFound},
      {.title = "missing directory",
       .path = root.Path() / "nirgends" / "x.log",
       .create = true,
       .error = DosError::PathNotFound},
      {.title = "missing file", .path = root.Path() / "fehlt.log", .error = DosError::FileNotFound},
      {.title = "a file as directory",
       .path = root.Path() / "Nur lesen.txt" / "x",
       .create = true,
       .error = DosError::PathNotFound},
      {.title = "a directory", .path = root.Path() / "Ordner", .error = DosError::AccessDenied},
      {.title = "create over a directory",
       .path = root.Path() / "Ordner",
       .create = true,
       .error = DosError::AccessDenied},
      {.title = "a FIFO",
       .path = root.Path() / "Röhre",
       .create = true,
       .error = DosError::AccessDenied},
      {.title = "a link off the drive",
       .path = root.Path() / "hinaus",
       .error = DosError::AccessDenied},
      {.title = "read-only for writing",
       .path = root.Path() / "Nur lesen.txt",
       .mode = OpenReadWrite,
       .error = DosError::AccessDenied},
      {.title = "read-only created over",
       .path = root.Path() / "Nur lesen.txt",
       .create = true,
       .error = DosError::AccessDenied},
      {.title = "bad mode",
       .path = root.Path() / "Nur lesen.txt",
       .mode = 0x03,
       .error = DosError::InvalidAccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const FarPtr name = Path(c.path);
    EXPECT_EQ((c.create ? DosCreateHostPath(name, 0) : DosOpenHostPath(name, c.mode)).Error,
              c.error);
  }
  // A refused create must fail before it truncates: "keep" would be gone otherwise.
  EXPECT_EQ(ReadWholeFile(root.Path() / "Nur lesen.txt"), "keep");
  EXPECT_EQ(ReadWholeFile(outside.Path() / "fremd.txt"), "x");
  EXPECT_FALSE(fs::exists(outside.Path() / "neu.txt"));
}

// The host root as a drive holds the host's null device, which is NUL.
class HostRootDriveTest : public HostPathTest {
  // Index 3 is D:. Its root also contains the directory of the fixture's own drive, so the two
  // overlap.
  void Configure(MachineConfig& c) override {
    c.Drives[3] = DriveConfig{DriveState::Mapped, "/", false, std::nullopt};
  }
};

TEST_F(HostRootDriveTest, TheHostsNullDeviceIsNul) {
  const uint16_t null = Opened(DosCreateHostPath(Path("/dev/null"), 0));
  EXPECT_NE(DosIoctlDeviceInfo(null).Value & DeviceInfoIsDevice, 0) << "a device";
  // The device takes all 4 bytes and reports them written, though nothing is stored.
  EXPECT_EQ(Write(null, "gone").Value, 4);
  DosClose(null);
  // Being a host device is not enough: this one has no DOS counterpart and is refused.
  EXPECT_EQ(DosOpenHostPath(Path("/dev/zero"), OpenRead).Error, DosError::AccessDenied);
}

}  // namespace
