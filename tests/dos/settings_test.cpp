/*
 * Tests how DOS_ entries of the host environment become a machine configuration. Each test hands a
 * list of entries to ConfigFromEnvironment through a small helper, then looks at the configuration
 * and at the error lines collected beside it. Two tables hold good and bad values that need no
 * prepared files; settings that name host files and directories use a fixture with a temporary
 * directory. The rule behind nearly all checks is that a bad entry gives an error line and leaves
 * its default in place.
 */
#include "dos/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/console/keyfile.h"
#include "dos/core/text.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

// Builds the array the C library uses for an environment: pointers to writable strings with a null
// pointer at the end. The entries are taken by value, so the pointers stay good for the whole
// call.
MachineConfig ConfigOf(std::vector<std::string> entries, std::vector<std::string>& errors) {
  std::vector<char*> environment;
  for (std::string& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  return ConfigFromEnvironment(environment.data(), errors);
}

TEST(DefaultConfig, MapsOnlyDriveCToTheHostRoot) {
  const MachineConfig config = DefaultConfig();
  // Drives are indexed by letter from A = 0, so 2 is C.
  for (size_t drive = 0; drive < config.Drives.size(); ++drive) {
    SCOPED_TRACE(drive);
    EXPECT_EQ(config.Drives[drive].State, drive == 2 ? DriveState::Mapped : DriveState::Absent);
  }
  // An empty host root stands for the host's "/", as the test of mapped drives shows too.
  EXPECT_EQ(config.Drives[2].HostRoot, "");
  EXPECT_TRUE(config.StartDirectory.empty());
  EXPECT_EQ(config.VersionMajor, 6);
  EXPECT_EQ(config.VersionMinor, 22);
}

TEST(ConfigFromEnvironment, WithoutSettingsIsTheDefault) {
  std::vector<std::string> errors;
  // A null environment is allowed and counts as an empty one.
  EXPECT_EQ(ConfigFromEnvironment(nullptr, errors), DefaultConfig());
  // The prefix must be in capitals and at the very start of the entry. The value 64 would be good
  // for DOS_MEMORY, so an entry taken by mistake would change the configuration.
  EXPECT_EQ(ConfigOf({"PATH=/bin", "HOME=/root", "dos_memory=64", "XDOS_MEMORY=64"}, errors),
            DefaultConfig());
  EXPECT_TRUE(errors.empty());
}

// One entry and a test for the fields it should set. A lambda without captures converts to the
// plain function pointer.
struct GoodSetting {
  const char* entry;
  bool (*holds)(const MachineConfig&);
};

// The values sit mostly at the ends of their ranges or show a conversion. A single digit behind
// the point of a DOS version counts as tens, so 6.2 is minor version 20, and a missing one is 0.
// The EMS version is stored with one hex digit for each part, 3.2 as 0x32, and is 0x40 when the
// entry names none. Keywords such as COLOR and VERSION are taken in either letter case.
const GoodSetting GoodSettings[] = {
    {"DOS_VERSION=6.22",
     [](const MachineConfig& c) { return c.VersionMajor == 6 && c.VersionMinor == 22; }},
    {"DOS_VERSION=5.0",
     [](const MachineConfig& c) { return c.VersionMajor == 5 && c.VersionMinor == 0; }},
    {"DOS_VERSION=6.2",
     [](const MachineConfig& c) { return c.VersionMajor == 6 && c.VersionMinor == 20; }},
    {"DOS_VERSION=7",
     [](const MachineConfig& c) { return c.VersionMajor == 7 && c.VersionMinor == 0; }},
    {"DOS_VERSION=3.30",
     [](const MachineConfig& c) { return c.VersionMajor == 3 && c.VersionMinor == 30; }},
    {"DOS_MEMORY=64", [](const MachineConfig& c) { return c.MemoryKb == 64; }},
    {"DOS_MEMORY=512", [](const MachineConfig& c) { return c.MemoryKb == 512; }},
    {"DOS_CHILD_MEMORY=300", [](const MachineConfig& c) { return c.ChildMemoryKb == 300; }},
    {"DOS_MEMORY=640", [](const MachineConfig& c) { return c.MemoryKb == 640; }},
    {"DOS_EMS=0", [](const MachineConfig& c) { return c.EmsKb == 0 && c.EmsVersion == 0x40; }},
    {"DOS_EMS=1024,version=3.2",
     [](const MachineConfig& c) { return c.EmsKb == 1024 && c.EmsVersion == 0x32; }},
    {"DOS_EMS=64,version=2.0",
     [](const MachineConfig& c) { return c.EmsKb == 64 && c.EmsVersion == 0x20; }},
    {"DOS_EMS=256,VERSION=3.0",
     [](const MachineConfig& c) { return c.EmsKb == 256 && c.EmsVersion == 0x30; }},
    {"DOS_EMS=32768,version=4.0",
     [](const MachineConfig& c) { return c.EmsKb == 32768 && c.EmsVersion == 0x40; }},
    {"DOS_XMS=0", [](const MachineConfig& c) { return c.XmsKb == 0; }},
    {"DOS_XMS=65535", [](const MachineConfig& c) { return c.XmsKb == 65535; }},
    {"DOS_VIDEO=mono", [](const MachineConfig& c) { return c.Video == VideoAdapter::Mono; }},
    {"DOS_VIDEO=colormono",
     [](const MachineConfig& c) { return c.Video == VideoAdapter::ColorMono; }},
    {"DOS_VIDEO=COLOR", [](const MachineConfig& c) { return c.Video == VideoAdapter::Color; }},
    {"DOS_CONSOLE=headless",
     [](const MachineConfig& c) { return c.Console == ConsoleKind::Headless; }},
    {"DOS_CONSOLE=terminal",
     [](const MachineConfig& c) { return c.Console == ConsoleKind::Terminal; }},
    {"DOS_CLOCK=virtual", [](const MachineConfig& c) { return c.Clock == ClockKind::Virtual; }},
    {"DOS_CLOCK=real", [](const MachineConfig& c) { return c.Clock == ClockKind::Real; }},
    {"DOS_KEYS=abc,{Enter}=x", [](const MachineConfig& c) { return c.Keys == "abc,{Enter}=x"; }},
    {"DOS_KEYS=", [](const MachineConfig& c) { return c.Keys.empty(); }},
    {"DOS_KEY_TIMEOUT=0", [](const MachineConfig& c) { return c.KeyTimeoutSeconds == 0; }},
    {"DOS_KEY_TIMEOUT=2.5", [](const MachineConfig& c) { return c.KeyTimeoutSeconds == 2.5; }},
    {"DOS_KEY_TIMEOUT=86400", [](const MachineConfig& c) { return c.KeyTimeoutSeconds == 86400; }},
    {"DOS_DATE=1980-01-01",
     [](const MachineConfig& c) {
       // The first day accepted; the day before it is among the bad settings.
       return c.Date == CivilDate{1980, 1, 1};
     }},
    {"DOS_DATE=2000-02-29",
     [](const MachineConfig& c) {
       // A year divisible by 100 is a leap year only if 400 divides it too, as it does 2000.
       return c.Date == CivilDate{2000, 2, 29};
     }},
    {"DOS_DATE=2096-02-29",
     [](const MachineConfig& c) {
       // The last leap day before the range ends in 2099.
       return c.Date == CivilDate{2096, 2, 29};
     }},
    {"DOS_DATE=2099-12-31",
     [](const MachineConfig& c) {
       return c.Date == CivilDate{2099, 12, 31};
     }},
    {"DOS_TIME=00:00:00",
     [](const MachineConfig& c) {
       return c.Time == CivilTime{0, 0, 0};
     }},
    {"DOS_TIME=23:59:59",
     [](const MachineConfig& c) {
       return c.Time == CivilTime{23, 59, 59};
     }},
    {"DOS_CWD=C:\\", [](const MachineConfig& c) { return c.StartDirectory == "C:\\"; }},
    {"DOS_CWD=C:", [](const MachineConfig& c) { return c.StartDirectory == "C:\\"; }},
    {"DOS_CWD=c:\\work\\sub",
     [](const MachineConfig& c) { return c.StartDirectory == "C:\\WORK\\SUB"; }},
    {"DOS_CWD=C:\\DIR\\", [](const MachineConfig& c) { return c.StartDirectory == "C:\\DIR"; }},
    {"DOS_CWD=C:\\README.TXT\\$A_B~1",
     [](const MachineConfig& c) { return c.StartDirectory == "C:\\README.TXT\\$A_B~1"; }},
    // UTF-8 in the host setting, code page 437 in DOS form, upper case.
    {"DOS_CWD=c:\\\xC3\xA4rger",
     [](const MachineConfig& c) { return c.StartDirectory == "C:\\\x8ERGER"; }},
    {"DOS_FAIL=dos.40:3:0,dos.3D:1:5,ems.44:2,xms.0B:1",
     [](const MachineConfig& c) {
       // The list is kept as text, though it is checked first. A last number of 0 is accepted for
       // dos.40 here but refused for dos.3D in the bad settings, so the check depends on the
       // function.
       return c.Failures == "dos.40:3:0,dos.3D:1:5,ems.44:2,xms.0B:1";
     }},
    {"DOS_SCREEN=", [](const MachineConfig& c) { return c.ScreenDump.empty(); }},
    {"DOS_CWD=", [](const MachineConfig& c) { return c.StartDirectory.empty(); }},
};

TEST(ConfigFromEnvironment, ReadsGoodSettings) {
  for (const GoodSetting& good : GoodSettings) {
    SCOPED_TRACE(good.entry);
    std::vector<std::string> errors;
    // Each entry gets a configuration of its own, so no row can lean on what another one set.
    const MachineConfig config = ConfigOf({good.entry}, errors);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    EXPECT_TRUE(good.holds(config));
  }
}

const char* const BadSettings[] = {
    "DOS_KEYS={NOSUCHKEY}",
    "DOS_KEYS={ENTER",
    "DOS_MEMORY=",
    "DOS_MEMORY",
    "DOS_MEMORY=63",
    "DOS_MEMORY=641",
    "DOS_CHILD_MEMORY=641",
    "DOS_MEMORY=640k",
    "DOS_MEMORY=-1",
    "DOS_MEMORY= 640",
    "DOS_MEMORY=+640",
    "DOS_MEMORY=99999999999999999999999",
    "DOS_VERSION=",
    "DOS_VERSION=1.0",
    "DOS_VERSION=100",
    "DOS_VERSION=6.222",
    "DOS_VERSION=6.",
    "DOS_VERSION=.22",
    "DOS_VERSION=6.22.1",
    "DOS_VERSION=six",
    "DOS_EMS=",
    "DOS_EMS=100",
    "DOS_EMS=32784",
    "DOS_EMS=-16",
    "DOS_EMS=1024,",
    "DOS_EMS=1024,version=5.0",
    "DOS_EMS=1024,version=",
    "DOS_EMS=1024,ver=4.0",
    "DOS_EMS=1024,version=4.0,x",
    "DOS_XMS=65536",
    "DOS_XMS=8M",
    "DOS_VIDEO=vga",
    "DOS_VIDEO=",
    "DOS_CONSOLE=tty",
    "DOS_CLOCK=fast",
    "DOS_KEY_TIMEOUT=",
    "DOS_KEY_TIMEOUT=-1",
    "DOS_KEY_TIMEOUT=nan",
    "DOS_KEY_TIMEOUT=inf",
    "DOS_KEY_TIMEOUT=1e3",
    "DOS_KEY_TIMEOUT=86401",
    "DOS_KEY_TIMEOUT=2s",
    "DOS_DATE=",
    "DOS_DATE=1979-12-31",
    "DOS_DATE=2100-01-01",
    "DOS_DATE=1995-02-29",
    "DOS_DATE=1900-02-29",
    "DOS_DATE=2000-02-30",
    "DOS_DATE=1995-04-31",
    "DOS_DATE=1995-13-01",
    "DOS_DATE=1995-00-10",
    "DOS_DATE=1995-06-00",
    "DOS_DATE=1995-6-15",
    "DOS_DATE=19950615",
    "DOS_DATE=1995-06-15x",
    "DOS_DATE=1995-06-+5",
    "DOS_TIME=24:00:00",
    "DOS_TIME=12:60:00",
    "DOS_TIME=12:00:60",
    "DOS_TIME=1:00:00",
    "DOS_TIME=12:00",
    "DOS_TIME=12-00-00",
    "DOS_CWD=\\DIR",
    "DOS_CWD=1:\\",
    "DOS_CWD=C:DIR",
    "DOS_CWD=C:/DIR",
    "DOS_CWD=C:\\A*B",
    "DOS_CWD=C:\\A B",
    "DOS_CWD=C:\\TOOLONGNAME",
    "DOS_CWD=C:\\A.TOOL",
    "DOS_CWD=C:\\A.B.C",
    "DOS_CWD=C:\\A.",
    "DOS_CWD=C:\\.",
    "DOS_CWD=C:\\..",
    "DOS_CWD=C:\\A\\\\B",
    "DOS_CWD=C:\\\\",
    "DOS_CWD=C:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEF",
    "DOS_CWD=D:\\",
    "DOS_FAIL=dos",
    "DOS_FAIL=dos.40",
    "DOS_FAIL=dos.40:0",
    "DOS_FAIL=dos.40:x",
    "DOS_FAIL=foo.40:1",
    "DOS_FAIL=dos.4:1",
    "DOS_FAIL=dos.43:1",
    "DOS_FAIL=dos.40:1,dos.43:1",
    "DOS_FAIL=dos.4001:1",
    "DOS_FAIL=dos.3D:1:0",
    "DOS_FAIL=ems.44:1:0",
    "DOS_FAIL=ems.44:1:256",
    "DOS_FAIL=dos.40:1:65536",
    "DOS_FAIL=dos.40:1:2:3",
    "DOS_FAIL=dos.40:1:",
    "DOS_FAIL=dos.40:4294967296",
    "DOS_DRIVE_=/",
    "DOS_DRIVE_1=/",
    "DOS_DRIVE_CC=/",
    "DOS_DRIVE_D=",
    "DOS_DRIVE_D=,remote",
    "DOS_KEYFILE=/nonexistent-zyk/keys",
    "DOS_KEYFILE=/",
    "DOS_SCREEN=/nonexistent-zyk/screen.txt",
    "DOS_SCREEN=/",
    "DOS_SPEAKER=/nonexistent-zyk/tones.wav",
    "DOS_TRACE=/nonexistent-zyk/trace.txt",
    "DOS_MEMROY=640",
    "DOS_=1",
};

// Each bad value is one error line naming the variable, and changes nothing.
TEST(ConfigFromEnvironment, ReportsBadSettingsAndKeepsTheDefault) {
  for (const char* bad : BadSettings) {
    SCOPED_TRACE(bad);
    std::vector<std::string> errors;
    const MachineConfig config = ConfigOf({bad}, errors);
    // An assertion that stops the test, because errors[0] is read below.
    ASSERT_EQ(errors.size(), 1u);
    const std::string_view entry = bad;
    // One row has no '='. Then find gives npos and substr takes the whole entry, which is the
    // name.
    const std::string name(entry.substr(0, entry.find('=')));
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // line begins with the name.
    EXPECT_EQ(errors[0].rfind(name + ": ", 0), 0u) << errors[0];
    // Two characters are the colon and the blank, so some explanation must follow them.
    EXPECT_GT(errors[0].size(), name.size() + 2);
    EXPECT_EQ(config, DefaultConfig());
  }
}

TEST(ConfigFromEnvironment, ErrorLinesShowControlCharactersEscaped) {
  std::vector<std::string> errors;
  // The three entries bring an escape character, a line break and a quote in a value, an escape
  // character in a name, and raw bytes in a key script. Printed as they are, they could steer the
  // terminal or break the line.
  ConfigOf({"DOS_VIDEO=\x1B[2J\n\"", "DOS_X\x1B=1", "DOS_KEYS={\x88\x1B}"}, errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[2].find_first_of("\x1B\x88"), std::string::npos) << errors[2];
  // Control characters and the quote become \x and two capital hex digits. Escaping the quote
  // keeps it apart from the one that closes the text.
  EXPECT_EQ(errors[0], "DOS_VIDEO: \"\\x1B[2J\\x0A\\x22\" is not color, mono or colormono");
  EXPECT_EQ(errors[1], "DOS_X\\x1B: unknown setting");
}

TEST(ConfigFromEnvironment, ABadSettingLeavesTheOthersIntact) {
  std::vector<std::string> errors;
  const MachineConfig config =
      ConfigOf({"DOS_MEMORY=abc", "DOS_XMS=0", "DOS_MEMORY=512x", "DOS_VIDEO=mono"}, errors);
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(config.MemoryKb, 640);
  EXPECT_EQ(config.XmsKb, 0u);
  EXPECT_EQ(config.Video, VideoAdapter::Mono);
}

TEST(QuotedSetting, CutsLongTexts) {
  const std::string quoted = QuotedText(std::string(300, 'a'));
  // Of the 300 characters 80 remain, and the dots stand inside the closing quote.
  EXPECT_EQ(quoted, "\"" + std::string(80, 'a') + "...\"");
  // A backslash is not escaped itself: the first of the two belongs to the path, the second begins
  // the escape for byte 0x84.
  EXPECT_EQ(QuotedText("C:\\\x84"), "\"C:\\\\x84\"");
}

TEST(IsMachineSetting, TellsDosSettingsFromOtherEntries) {
  // Only the prefix decides. An unknown name counts as a machine setting even without a value,
  // while "DOS=1" lacks the underscore.
  const std::pair<const char*, bool> cases[] = {
      {"DOS_MEMORY=640", true},  {"DOS_DRIVE_D=/tmp", true},
      {"DOS_ANYTHING", true},    {"PATH=/bin", false},
      {"dos_memory=640", false}, {"XDOS_A=1", false},
      {"DOS=1", false},          {"", false},
  };
  for (const auto& [entry, machine] : cases) EXPECT_EQ(IsMachineSetting(entry), machine) << entry;
}

// Settings that name host files and directories.
class HostPathSettings : public ::testing::Test {
 protected:
  // Clears the errors of the call before, so a test can count those of one call alone.
  MachineConfig Read(std::vector<std::string> entries) {
    errors.clear();
    return ConfigOf(std::move(entries), errors);
  }
  std::string Dir() const { return dir.Path().string(); }

  TempDir dir;
  std::vector<std::string> errors;
};

TEST_F(HostPathSettings, MapsDrivesToAbsoluteDirectories) {
  // The cases below name this directory, and a mapped drive must exist on the host.
  fs::create_directory(dir.Path() / "sub");
  const std::string cwd = fs::current_path().string();
  // Paths come out absolute, without dots, doubled slashes or a slash at the end. The host's root
  // therefore becomes the empty string, which "." also gives if the tests run from there.
  const struct {
    std::string value;
    std::string hostRoot;
  } cases[] = {
      {Dir(), Dir()}, {Dir() + "/", Dir()},         {Dir() + "//sub/../sub/./", Dir() + "/sub"},
      {"/", ""},      {".", cwd == "/" ? "" : cwd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const MachineConfig config = Read({"DOS_DRIVE_E=" + c.value});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(config.Drives[4].State, DriveState::Mapped);
    EXPECT_EQ(config.Drives[4].HostRoot, c.hostRoot);
    EXPECT_FALSE(config.Drives[4].Remote);
    // No quota at all, which differs from a quota of 0 in the next test.
    EXPECT_FALSE(config.Drives[4].Quota);
  }
}

TEST_F(HostPathSettings, ReadsDriveStatesAndQuotas) {
  // The drive letter and the keywords may be in either case. Drive A is given as not ready, so its
  // directory need not exist, unlike that of a mapped drive.
  MachineConfig config =
      Read({"DOS_DRIVE_D=" + Dir() + ",remote,quota=1000", "DOS_DRIVE_a=/nonexistent-zyk,NOTREADY",
            "DOS_DRIVE_C=" + Dir() + ",quota=0",
            "DOS_DRIVE_Z=" + Dir() + ",quota=18446744073709551615"});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(config.Drives[3], (DriveConfig{DriveState::Mapped, Dir(), true, 1000}));
  EXPECT_EQ(config.Drives[0],
            (DriveConfig{DriveState::NotReady, "/nonexistent-zyk", false, std::nullopt}));
  EXPECT_EQ(config.Drives[2], (DriveConfig{DriveState::Mapped, Dir(), false, 0}));
  // The largest 64-bit number still fits; the next one is refused in the test below.
  EXPECT_EQ(config.Drives[25].Quota, UINT64_MAX);
}

TEST_F(HostPathSettings, RefusesBadDrivesAndKeepsTheirDefault) {
  // A drive needs a directory, so an existing plain file must be refused as well.
  std::ofstream(dir.Path() / "file") << "x";
  const std::string cases[] = {
      Dir() + "/missing",  Dir() + "/file",
      Dir() + ",bogus",    Dir() + ",",
      Dir() + ",quota=",   Dir() + ",quota=-1",
      Dir() + ",quota=1k", Dir() + ",quota=18446744073709551616",
      Dir() + ",quota",    Dir() + "\n",
      Dir() + "\t/x",      Dir() + "\x7F",
  };
  for (const std::string& value : cases) {
    SCOPED_TRACE(value);
    // The two drives have different defaults, C mapped and D absent, so a bad value must neither
    // unmap the one nor map the other.
    for (const char* name : {"DOS_DRIVE_C=", "DOS_DRIVE_D="}) {
      EXPECT_EQ(Read({name + value}), DefaultConfig());
      ASSERT_EQ(errors.size(), 1u);
      // Eleven characters are the name without its '=', "DOS_DRIVE_C" for instance.
      EXPECT_EQ(errors[0].rfind(std::string(name, 11) + ": ", 0), 0u) << errors[0];
    }
  }
}

TEST_F(HostPathSettings, StartDirectoryNeedsAMappedDriveInAnyOrder) {
  // The start directory comes before the drive it needs, so it can only be judged once all entries
  // are read. No WORK directory was made on the host, so its existence is not asked for here.
  MachineConfig config = Read({"DOS_CWD=D:\\WORK", "DOS_DRIVE_D=" + Dir()});
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(config.StartDirectory, "D:\\WORK");

  const std::pair<std::string, std::string> drives[] = {
      {"DOS_DRIVE_D=" + Dir() + ",notready", "DOS_CWD: drive D: is not ready"},
      {"DOS_DRIVE_D=" + Dir() + "/missing", "DOS_CWD: drive D: is not a mapped drive"},
  };
  for (const auto& [drive, error] : drives) {
    config = Read({"DOS_CWD=D:\\WORK", drive});
    ASSERT_FALSE(errors.empty());
    // A missing directory gives an error for the drive as well, and the one for DOS_CWD comes
    // last.
    EXPECT_EQ(errors.back(), error);
    EXPECT_TRUE(config.StartDirectory.empty());
  }
}

TEST_F(HostPathSettings, OutputFilesAreMadeAbsolute) {
  // Pointers to members let one loop compare the field that belongs to each name.
  const std::pair<const char*, std::string MachineConfig::*> settings[] = {
      {"DOS_SCREEN", &MachineConfig::ScreenDump},
      {"DOS_SPEAKER", &MachineConfig::SpeakerWav},
      {"DOS_TRACE", &MachineConfig::TracePath},
  };
  const std::string cwd = fs::current_path().string();
  for (const auto& [name, field] : settings) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Read({std::string(name) + "=" + Dir() + "/out.txt"}).*field, Dir() + "/out.txt");
    // A relative name is completed with the directory the process runs in.
    EXPECT_EQ(Read({std::string(name) + "=out.txt"}).*field, (fs::path(cwd) / "out.txt").string());
    EXPECT_TRUE(errors.empty());
    // The file need not exist, its directory must, and either must take a
    // write (no one, root neither, makes files in /proc/sys).
    for (const char* unwritable : {"/missing/out.txt", ""}) {
      // The empty string in the list selects the path under /proc/sys, whose directory exists but
      // takes no new files.
      const std::string path = *unwritable ? Dir() + unwritable : "/proc/sys/zyk-out.txt";
      EXPECT_EQ(Read({std::string(name) + "=" + path}), DefaultConfig()) << path;
      ASSERT_EQ(errors.size(), 1u) << path;
      EXPECT_EQ(errors[0].rfind(std::string(name) + ": ", 0), 0u) << errors[0];
    }
  }
}

// What the machine writes goes to a regular file that takes a first
// write, a pipe, a terminal or /dev/null; the check leaves the file as it
// was and makes none.
TEST_F(HostPathSettings, OutputFilesMustTakeWhatIsWritten) {
  std::ofstream(dir.Path() / "kept.txt") << "kept";
  // Nobody reads from this pipe. A plain open for writing would wait for a reader, so the check
  // has to give its answer without blocking.
  ASSERT_EQ(mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
  const std::string usable[] = {Dir() + "/kept.txt", Dir() + "/new.txt", Dir() + "/pipe",
                                "/dev/null"};
  // Each fails in its own way: /dev/full opens but refuses the write, /dev/zero takes writes but
  // is not one of the accepted kinds, /proc/self/mem takes no write at its start, and the last
  // name is longer than the 255 bytes Linux file systems commonly allow.
  const std::string unusable[] = {"/dev/full", "/dev/zero", "/proc/self/mem",
                                  Dir() + "/" + std::string(300, 'n')};
  for (const char* name : {"DOS_SCREEN", "DOS_SPEAKER", "DOS_TRACE"}) {
    SCOPED_TRACE(name);
    for (const std::string& path : usable) {
      Read({std::string(name) + "=" + path});
      EXPECT_TRUE(errors.empty()) << path << ": " << (errors.empty() ? "" : errors[0]);
    }
    for (const std::string& path : unusable) {
      EXPECT_EQ(Read({std::string(name) + "=" + path}), DefaultConfig()) << path;
      EXPECT_EQ(errors.size(), 1u) << path;
    }
  }
  // The file with content passed the check three times, once for each setting, and must still hold
  // its four bytes.
  EXPECT_EQ(ReadWholeFile(dir.Path() / "kept.txt"), "kept");
  // A new file is accepted by name, but nothing of the trial may stay behind.
  EXPECT_FALSE(fs::exists(dir.Path() / "new.txt"));
}

// A megabyte of keys is read; more, or a device without end, is refused
// before anything runs.
TEST_F(HostPathSettings, AKeyFileHoldsAtMostAMegabyte) {
  // Exactly the limit passes and one byte more does not.
  std::ofstream(dir.Path() / "full") << std::string(KeyFileLimit, 'x');
  std::ofstream(dir.Path() / "over") << std::string(KeyFileLimit + 1, 'x');
  EXPECT_EQ(Read({"DOS_KEYFILE=" + Dir() + "/full"}).KeyFile, Dir() + "/full");
  EXPECT_TRUE(errors.empty());
  // /dev/zero never ends and reports no useful size, so reading itself has to stop once the limit
  // is passed.
  for (const std::string& path : {Dir() + "/over", std::string("/dev/zero")}) {
    EXPECT_EQ(Read({"DOS_KEYFILE=" + path}), DefaultConfig()) << path;
    ASSERT_EQ(errors.size(), 1u) << path;
    EXPECT_NE(errors[0].find("holds more than 1 MB of keys"), std::string::npos) << errors[0];
  }
}

TEST_F(HostPathSettings, KeyFileMustExistAndBeReadable) {
  std::ofstream(dir.Path() / "keys") << "x";
  EXPECT_EQ(Read({"DOS_KEYFILE=" + Dir() + "/keys"}).KeyFile, Dir() + "/keys");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Read({"DOS_KEYFILE=" + Dir() + "/nokeys"}), DefaultConfig());
  EXPECT_EQ(errors.size(), 1u);
  // The pipe has no writer, so the test would hang if the settings waited for keys from it. It is
  // accepted by its path.
  ASSERT_EQ(mkfifo((dir.Path() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(Read({"DOS_KEYFILE=" + Dir() + "/pipe"}).KeyFile, Dir() + "/pipe");
  EXPECT_TRUE(errors.empty());
  // Keys in a plain file are parsed while the settings are read, so an unknown key name is
  // reported here and not in the middle of a run.
  std::ofstream(dir.Path() / "bad") << "{NOSUCHKEY}";
  EXPECT_EQ(Read({"DOS_KEYFILE=" + Dir() + "/bad"}), DefaultConfig());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("NOSUCHKEY"), std::string::npos) << errors[0];
  // Write-only for everyone, root too.
  EXPECT_EQ(Read({"DOS_KEYFILE=/proc/sys/vm/compact_memory"}), DefaultConfig());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot read"), std::string::npos) << errors[0];
}

}  // namespace
