/*
 * Turns the host's DOS_* variables into a MachineConfig, starting from the defaults.
 * ConfigFromEnvironment walks the environment, splits an entry at its first '=' and hands name and
 * value to ReadSetting, which picks a reader by drive prefix or from the Readers table. A reader
 * checks its text, then stores the result in the configuration, or returns false with a problem
 * text that becomes one line in errors. Output paths are probed on the host by writing a byte and
 * taking it back. The start directory is held against the drives last, because variables arrive in
 * no fixed order.
 */
#include "dos/settings.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <span>
#include <system_error>
#include <type_traits>

#include "dos/console/keyfile.h"
#include "dos/console/keyscript.h"
#include "dos/core/cp437.h"
#include "dos/core/text.h"
#include "dos/core/trace.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/names.h"
#include "dos/runtime/countedstring.h"

namespace dos {

namespace fs = std::filesystem;

namespace {

// One drive letter follows the prefix, as in DOS_DRIVE_C; ReadSetting tests for it before
// searching the Readers table.
constexpr std::string_view DrivePrefix = "DOS_DRIVE_";

// Both ends are inclusive. DOS_CHILD_MEMORY shares the upper bound but starts at 0.
constexpr uint64_t SmallestMemoryKb = 64, LargestMemoryKb = 640;
constexpr uint64_t LargestEmsKb = 32768;  // 2048 pages, the most LIM 4.0 can name
// 32768 KB / 16 KB gives the 2048 pages named above; ReadEms refuses sizes that are not whole
// pages.
constexpr uint64_t EmsPageKb = 16;
constexpr uint64_t LargestXmsKb = 65535;  // what XMS function 08h can answer
// Seconds, 24 * 60 * 60, inclusive. The message in ReadKeyTimeout spells the number out, so the
// two must change together.
constexpr double LargestKeyTimeout = 86400;

using Reader = bool (*)(std::string_view value, MachineConfig& config, std::string& problem);

// Empty fields are kept: "" gives one empty field and "a,,b" gives three. The result therefore has
// at least one element, and callers use fields[0] without a check. The fields are views into text
// and live no longer than it does.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = text.find(separator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

// Both bounds are inclusive. The range is tested after parsing, so value can already hold an
// out-of-range number when this returns false.
bool ParseDecimalIn(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  return ParseWholeNumber(text, 10, value) && value >= low && value <= high;
}

// "key=value" with the key in any case: the value, or false.
bool KeyedValue(std::string_view field, std::string_view key, std::string_view& value) {
  // The length test comes first because field[key.size()] must exist. "quota=" has 6 characters
  // against 5, so it passes and yields an empty value, which is left to the caller to judge.
  if (field.size() <= key.size() || field[key.size()] != '=' ||
      !SameWordIgnoringCase(field.substr(0, key.size()), key))
    return false;
  value = field.substr(key.size() + 1);
  return true;
}

// "a, b or c" of a keyword table.
template <class T, size_t N>
std::string Choices(const std::pair<std::string_view, T> (&table)[N]) {
  // The EMS table gives "2.0, 3.0, 3.2 or 4.0", a table of two gives "real or virtual". Error
  // messages are built from the same tables that are matched, so a new entry shows up in both.
  std::string text;
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) text += i + 1 == N ? " or " : ", ";
    text += table[i].first;
  }
  return text;
}

// Leaves value alone when no keyword matches, so callers can pass a variable that already holds
// the default, or a configuration field directly.
template <class T, size_t N>
bool ParseKeyword(std::string_view text, const std::pair<std::string_view, T> (&table)[N],
                  T& value) {
  const auto found = std::find_if(std::begin(table), std::end(table), [&](const auto& entry) {
    return SameWordIgnoringCase(text, entry.first);
  });
  if (found == std::end(table)) return false;
  value = found->second;
  return true;
}

// Absolute, normalised, without a trailing slash; the host root is "".
bool AbsoluteHostPath(std::string_view text, std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(text), ec);
  if (ec) return false;
  // The normalising works on the text alone: the path need not exist and symbolic links are not
  // followed. "/srv/../data/" becomes "/data", and "/" ends up empty once its slash is dropped.
  path = absolute.lexically_normal().string();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return true;
}

// Turns the empty form of the host root back into "/" for the query. A host error, such as a
// directory that may not be searched, counts as no directory.
bool IsHostDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path.empty() ? "/" : path, ec);
}

// Works on the caller's draft drive, so an option refused later discards the earlier ones too.
// Options may be combined and repeated; of two quotas the last one counts.
bool ReadDriveOption(std::string_view option, DriveConfig& drive, std::string& problem) {
  std::string_view quota;
  uint64_t bytes = 0;
  if (SameWordIgnoringCase(option, "notready")) {
    drive.State = DriveState::NotReady;
  } else if (SameWordIgnoringCase(option, "remote")) {
    drive.Remote = true;
  } else if (KeyedValue(option, "quota", quota)) {
    if (!ParseWholeNumber(quota, 10, bytes)) {
      problem = "the quota " + QuotedText(quota) + " is not a number of bytes";
      return false;
    }
    drive.Quota = bytes;
  } else {
    problem = "unknown option " + QuotedText(option) + ", expected notready, remote or quota=BYTES";
    return false;
  }
  return true;
}

// The value is the directory followed by options, as in "/srv/c,remote,quota=1000000"; a directory
// name with a comma in it cannot be given. Options are read first because notready decides whether
// the directory has to exist.
bool ReadDrive(size_t letter, std::string_view value, MachineConfig& config, std::string& problem) {
  const auto fields = SplitAt(value, ',');
  DriveConfig drive;
  drive.State = DriveState::Mapped;
  for (size_t i = 1; i < fields.size(); ++i)
    if (!ReadDriveOption(fields[i], drive, problem)) return false;
  const std::string_view directory = fields[0];
  if (directory.empty()) {
    problem = "no host directory given";
    return false;
  }
  // The cast matters where char is signed: bytes of UTF-8 letters from 0x80 up would be negative
  // there and would count as control characters.
  if (std::any_of(directory.begin(), directory.end(),
                  [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; })) {
    problem = "the host directory " + QuotedText(directory) + " holds a control character";
    return false;
  }
  if (!AbsoluteHostPath(directory, drive.HostRoot)) {
    problem = "cannot make " + QuotedText(directory) + " absolute";
    return false;
  }
  // A drive that is not ready is never looked into.
  if (drive.State == DriveState::Mapped && !IsHostDirectory(drive.HostRoot)) {
    problem = QuotedText(directory) + " is not a directory";
    return false;
  }
  // Stored only after all checks. DOS_DRIVE_c and DOS_DRIVE_C name the same slot, and the later
  // good one replaces the earlier whole, options included.
  config.Drives[letter] = drive;
  return true;
}

// A valid 8.3 name as it stands: nothing DOS would have to cut.
bool IsDosName(std::string_view name) {
  std::string canonical;
  return !name.ends_with('.') && CanonicalName(name, false, canonical) &&
         canonical == UpCaseString(name);
}

// "c:\dir\sub" (code page 437) to "C:\DIR\SUB"; false when no such DOS form.
bool ParseDosDirectory(std::string_view dos, std::string& directory) {
  if (dos.size() < 2 || dos[1] != ':') return false;
  const char letter = char(UpCaseChar(uint8_t(dos[0])));
  if (letter < 'A' || letter > 'Z') return false;
  std::string_view path = dos.substr(2);
  // "C:" and "C:\" both mean the root, which is the one result that ends in a backslash.
  if (path.empty() || path == "\\") {
    directory = {letter, ':', '\\'};
    return true;
  }
  // "C:DIR" would be relative to the drive's current directory, so it is refused.
  if (path.front() != '\\') return false;
  path.remove_prefix(1);
  if (path.back() == '\\') path.remove_suffix(1);
  // The length is counted without the drive, the leading backslash and one trailing backslash.
  if (path.size() > MaxDirectoryLength) return false;
  const auto names = SplitAt(path, '\\');
  if (!std::all_of(names.begin(), names.end(), IsDosName)) return false;
  // The output is first touched here, after the last check: ReadStartDirectory passes the
  // configuration's own field, which must survive a bad value.
  directory = {letter, ':', '\\'};
  for (const char c : path) directory += char(UpCaseChar(uint8_t(c)));
  return true;
}

// Empty = the host's current directory.
bool ReadStartDirectory(std::string_view value, MachineConfig& config, std::string& problem) {
  if (value.empty()) {
    config.StartDirectory.clear();
    return true;
  }
  // Conversion comes before parsing, so lengths and letter case are judged on single code page 437
  // bytes and not on UTF-8 sequences.
  if (ParseDosDirectory(Utf8ToCp437(value), config.StartDirectory)) return true;
  problem = QuotedText(value) + " is not a DOS directory like C:\\DIR";
  return false;
}

// "6.22" gives 6 and 22, "6.2" gives 6 and 20, "6.02" gives 6 and 2, and a plain "6" gives 6 and
// 0. At most two minor digits are taken, so both numbers stay below 100 and fit their bytes.
bool ReadVersion(std::string_view value, MachineConfig& config, std::string& problem) {
  const auto parts = SplitAt(value, '.');
  uint64_t major = 0, minor = 0;
  const std::string_view minorText = parts.size() == 2 ? parts[1] : "0";
  if (parts.size() > 2 || !ParseDecimalIn(parts[0], 2, 99, major) || minorText.size() > 2 ||
      !ParseWholeNumber(minorText, 10, minor)) {
    problem = QuotedText(value) + " is not a DOS version like 6.22 (2.0 to 99.99)";
    return false;
  }
  // "6.2" is 6.20: DOS counts the minor version in hundredths.
  if (minorText.size() == 1) minor *= 10;
  config.VersionMajor = uint8_t(major);
  config.VersionMinor = uint8_t(minor);
  return true;
}

// Shared by ReadSizeKb and ReadEms so that size errors read alike.
std::string SizeProblem(std::string_view value, uint64_t low, uint64_t high) {
  return QuotedText(value) + " is not a size in KB from " + std::to_string(low) + " to " +
         std::to_string(high);
}

// One reader per field, with the bounds fixed in the Readers table. High must fit the field's
// type, since the cast would silently cut a larger number.
template <auto Field, uint64_t Low, uint64_t High>
bool ReadSizeKb(std::string_view value, MachineConfig& config, std::string& problem) {
  uint64_t kb = 0;
  if (!ParseDecimalIn(value, Low, High, kb)) {
    problem = SizeProblem(value, Low, High);
    return false;
  }
  config.*Field = static_cast<std::remove_reference_t<decltype(config.*Field)>>(kb);
  return true;
}

// Major version in the high four bits, minor in the low four: "3.2" is 0x32.
constexpr std::pair<std::string_view, uint8_t> EmsVersions[] = {
    {"2.0", 0x20}, {"3.0", 0x30}, {"3.2", 0x32}, {"4.0", 0x40}};

// Takes "2048" or "2048,version=3.2"; 2048 KB are 128 pages. Size and version are both checked
// before either is stored.
bool ReadEms(std::string_view value, MachineConfig& config, std::string& problem) {
  const auto fields = SplitAt(value, ',');
  uint64_t kb = 0;
  if (!ParseDecimalIn(fields[0], 0, LargestEmsKb, kb)) {
    problem = SizeProblem(fields[0], 0, LargestEmsKb);
    return false;
  }
  if (kb % EmsPageKb != 0) {
    problem = QuotedText(fields[0]) + " is not a multiple of the 16 KB page";
    return false;
  }
  // Starts from the present version, so a size alone leaves it unchanged.
  uint8_t version = config.EmsVersion;
  std::string_view versionText;
  if (fields.size() > 2 ||
      (fields.size() == 2 && (!KeyedValue(fields[1], "version", versionText) ||
                              !ParseKeyword(versionText, EmsVersions, version)))) {
    // Reached only with two or more fields, so a comma does follow the size and the offset stays
    // inside value. The message quotes all the text after that comma.
    problem = "the option after the size, " + QuotedText(value.substr(fields[0].size() + 1)) +
              ", is not version=" + Choices(EmsVersions);
    return false;
  }
  config.EmsKb = uint32_t(kb);
  config.EmsVersion = version;
  return true;
}

constexpr std::pair<std::string_view, VideoAdapter> VideoNames[] = {
    {"color", VideoAdapter::Color},
    {"mono", VideoAdapter::Mono},
    {"colormono", VideoAdapter::ColorMono}};
constexpr std::pair<std::string_view, ConsoleKind> ConsoleNames[] = {
    {"terminal", ConsoleKind::Terminal}, {"headless", ConsoleKind::Headless}};
constexpr std::pair<std::string_view, ClockKind> ClockNames[] = {{"real", ClockKind::Real},
                                                                 {"virtual", ClockKind::Virtual}};

// The table and the target field are template arguments, which gives every instance the plain
// Reader signature. ParseKeyword may write straight into the configuration because it does so only
// on a match.
template <auto& Table, auto Field>
bool ReadChoice(std::string_view value, MachineConfig& config, std::string& problem) {
  if (ParseKeyword(value, Table, config.*Field)) return true;
  problem = QuotedText(value) + " is not " + Choices(Table);
  return false;
}

// A script with an error is refused here, before anything runs.
bool ReadKeys(std::string_view value, MachineConfig& config, std::string& problem) {
  // The parse is only a test: the keys are dropped and the script's text is what the configuration
  // keeps.
  std::vector<ScriptKey> keys;
  std::string scriptProblem;
  if (!ParseKeyScript(value, keys, scriptProblem)) {
    problem = EscapedText(scriptProblem);
    return false;
  }
  config.Keys = value;
  return true;
}

// What the host says about a path that it will not open.
std::string HostProblem(std::string_view value) {
  return QuotedText(value) + ": " + EscapedText(std::strerror(errno));
}

// A file the machine reads, at most KeyFileLimit bytes, with a script
// that parses; a pipe will do (opened without waiting for a writer, and
// read as the writer sends). Empty = none.
bool ReadKeyFile(std::string_view value, MachineConfig& config, std::string& problem) {
  std::string path;
  std::error_code ec;
  if (!value.empty() &&
      (!AbsoluteHostPath(value, path) || !fs::exists(path, ec) || fs::is_directory(path, ec))) {
    problem = "there is no key file " + QuotedText(value);
    return false;
  }
  if (!path.empty()) {
    KeyFileKind kind;
    std::string script;
    if (!ReadKeyFileText(path, kind, script, problem)) return false;
    // A script with an error is refused here, before anything runs.
    std::vector<ScriptKey> keys;
    std::string scriptProblem;
    // Only a script of kind File is parsed at this point; another kind is accepted once
    // ReadKeyFileText has succeeded.
    if (kind == KeyFileKind::File && !ParseKeyScript(script, keys, scriptProblem)) {
      problem = "the key file " + QuotedText(value) + ": " + EscapedText(scriptProblem);
      return false;
    }
  }
  // The absolute form is kept, so a later change of the host's current directory does not matter.
  // An empty value arrives here with an empty path.
  config.KeyFile = path;
  return true;
}

bool IsTerminal(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a device, and O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const bool terminal = fd >= 0 && isatty(fd);
  if (fd >= 0) close(fd);
  return terminal;
}

// The kernel's own files (/proc, /sys) look regular but are no place for
// a record, and a probing write could change what they stand for.
bool IsKernelFile(int fd) {
  struct statfs system;
  if (fstatfs(fd, &system) != 0) return false;
  return system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC ||
         system.f_type == DEBUGFS_MAGIC || system.f_type == SECURITYFS_MAGIC;
}

// A first byte written behind the end and cut off again: the file stays
// as it was, and one that takes no write (a full disk) shows it now.
bool TakesAWrite(const std::string& path, off_t end) {
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (IsKernelFile(fd)) {
    close(fd);
    // Set after close, which may change errno itself; HostProblem turns it into the reason shown
    // to the user.
    errno = EPERM;
    return false;
  }
  // The caller passes the file's size as end: with 100 bytes the probe lands at offset 100, and
  // the cut brings the length back to 100.
  const bool written = pwrite(fd, "", 1, end) == 1;
  // Kept across ftruncate and close so that the reason of a failed write reaches HostProblem.
  const int error = errno;
  const bool cut = ftruncate(fd, end) == 0;
  close(fd);
  errno = error;
  return written && cut;
}

// A new file is made, written and removed again.
bool NewFileTakesAWrite(const std::string& path) {
  // O_EXCL makes certain that the file unlinked below is the one created here. If the name appears
  // after the caller's stat, or is a dangling symbolic link, the open fails and nothing is
  // removed.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = write(fd, "", 1) == 1;
  const int error = errno;
  close(fd);
  unlink(path.c_str());
  errno = error;
  return written;
}

// A file the machine writes: a regular file that takes a first write (a
// new one in a directory that is there), a pipe, a terminal or /dev/null.
// Empty = none.
bool ReadOutputPath(std::string_view value, std::string& target, std::string& problem) {
  std::string path;
  if (!value.empty()) {
    std::error_code ec;
    // An empty path after normalising is the host root, hence a directory.
    if (!AbsoluteHostPath(value, path) || path.empty() || fs::is_directory(path, ec)) {
      problem = QuotedText(value) + " is a directory, not a file";
      return false;
    }
    const std::string directory = fs::path(path).parent_path().string();
    if (!IsHostDirectory(directory)) {
      problem = "the directory of " + QuotedText(value) + " does not exist";
      return false;
    }
    // The kind of file picks the probe. A missing one is created and removed, a regular one gets
    // the byte at its end, and a pipe is accepted by type alone, because opening it for writing
    // could wait for a reader.
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      if (errno != ENOENT || !NewFileTakesAWrite(path)) {
        problem = "cannot write " + HostProblem(value);
        return false;
      }
    } else if (S_ISREG(info.st_mode)) {
      if (!TakesAWrite(path, info.st_size)) {
        problem = "cannot write " + HostProblem(value);
        return false;
      }
    } else if (!S_ISFIFO(info.st_mode) && !IsHostNullDevice(info) && !IsTerminal(path)) {
      problem = QuotedText(value) + " is no file, pipe, terminal or /dev/null";
      return false;
    }
  }
  target = path;
  return true;
}

// Binds a path field at compile time, so that one check serves the screen, speaker and trace
// settings. A refused path leaves the field as it was.
template <std::string MachineConfig::*Field>
bool ReadOutputFile(std::string_view value, MachineConfig& config, std::string& problem) {
  return ReadOutputPath(value, config.*Field, problem);
}

bool ReadKeyTimeout(std::string_view value, MachineConfig& config, std::string& problem) {
  double seconds = -1;
  const char* end = value.data() + value.size();
  // The fixed format takes "2.5" but stops at the 'e' of "1e3", which the end test then refuses,
  // as it does "5s". The words for infinity and NaN do parse, and NaN would slip through both
  // range comparisons, hence the isfinite test.
  const auto parsed = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
  if (value.empty() || parsed.ec != std::errc() || parsed.ptr != end || !std::isfinite(seconds) ||
      seconds < 0 || seconds > LargestKeyTimeout) {
    problem = QuotedText(value) + " is not a number of seconds from 0 to 86400";
    return false;
  }
  config.KeyTimeoutSeconds = seconds;
  return true;
}

// Numbers of exactly the given digit counts between the separators: "1995-06-15".
bool ParseFields(std::string_view text, char separator, std::initializer_list<size_t> digits,
                 std::span<uint64_t> values) {
  // values needs room for as many numbers as digits lists, and may be partly filled when this
  // fails. With counts 4, 2, 2 "1995-6-15" is refused, since its month has one digit.
  const auto fields = SplitAt(text, separator);
  if (fields.size() != digits.size()) return false;
  size_t i = 0;
  for (const size_t count : digits) {
    if (fields[i].size() != count || !ParseWholeNumber(fields[i], 10, values[i])) return false;
    ++i;
  }
  return true;
}

// The calendar check covers month lengths and leap years: 1996-02-29 passes, 1995-02-29 does not.
bool ReadDate(std::string_view value, MachineConfig& config, std::string& problem) {
  uint64_t date[3] = {};
  if (!ParseFields(value, '-', {4, 2, 2}, date) || date[0] < 1980 || date[0] > 2099 ||
      !std::chrono::year_month_day(std::chrono::year(int(date[0])),
                                   std::chrono::month(unsigned(date[1])),
                                   std::chrono::day(unsigned(date[2])))
           .ok()) {
    problem = QuotedText(value) + " is not a date YYYY-MM-DD from 1980-01-01 to 2099-12-31";
    return false;
  }
  config.Date = CivilDate{uint16_t(date[0]), uint16_t(date[1]), uint16_t(date[2])};
  return true;
}

bool ReadTime(std::string_view value, MachineConfig& config, std::string& problem) {
  uint64_t time[3] = {};
  if (!ParseFields(value, ':', {2, 2, 2}, time) || time[0] > 23 || time[1] > 59 || time[2] > 59) {
    problem = QuotedText(value) + " is not a time HH:MM:SS from 00:00:00 to 23:59:59";
    return false;
  }
  config.Time = CivilTime{uint8_t(time[0]), uint8_t(time[1]), uint8_t(time[2])};
  return true;
}

// Parsed only to find errors, with ParseFailures wording the problem itself; the configuration
// keeps the text.
bool ReadFailures(std::string_view value, MachineConfig& config, std::string& problem) {
  std::vector<PlannedFailure> failures;
  if (!ParseFailures(value, failures, &problem)) return false;
  config.Failures = value;
  return true;
}

// Names are matched exactly, in upper case. The order of the rows has no effect, since the
// environment decides which reader runs when, so a reader must not rely on another setting having
// been read.
constexpr std::pair<std::string_view, Reader> Readers[] = {
    {"DOS_CWD", ReadStartDirectory},
    {"DOS_VERSION", ReadVersion},
    {"DOS_MEMORY", ReadSizeKb<&MachineConfig::MemoryKb, SmallestMemoryKb, LargestMemoryKb>},
    {"DOS_CHILD_MEMORY", ReadSizeKb<&MachineConfig::ChildMemoryKb, 0, LargestMemoryKb>},
    {"DOS_EMS", ReadEms},
    {"DOS_XMS", ReadSizeKb<&MachineConfig::XmsKb, 0, LargestXmsKb>},
    {"DOS_VIDEO", ReadChoice<VideoNames, &MachineConfig::Video>},
    {"DOS_CONSOLE", ReadChoice<ConsoleNames, &MachineConfig::Console>},
    {"DOS_KEYS", ReadKeys},
    {"DOS_KEYFILE", ReadKeyFile},
    {"DOS_SCREEN", ReadOutputFile<&MachineConfig::ScreenDump>},
    {"DOS_KEY_TIMEOUT", ReadKeyTimeout},
    {"DOS_CLOCK", ReadChoice<ClockNames, &MachineConfig::Clock>},
    {"DOS_DATE", ReadDate},
    {"DOS_TIME", ReadTime},
    {"DOS_SPEAKER", ReadOutputFile<&MachineConfig::SpeakerWav>},
    {"DOS_TRACE", ReadOutputFile<&MachineConfig::TracePath>},
    {"DOS_FAIL", ReadFailures},
};

bool ReadSetting(std::string_view name, std::string_view value, MachineConfig& config,
                 std::string& problem) {
  if (name.starts_with(DrivePrefix)) {
    // Anything but exactly one character after the prefix gives 0, which fails the range test
    // below. DOS_DRIVE_c gives 'C' and so index 2.
    const char letter =
        name.size() == DrivePrefix.size() + 1 ? char(UpCaseChar(uint8_t(name.back()))) : 0;
    if (letter >= 'A' && letter <= 'Z')
      return ReadDrive(size_t(letter - 'A'), value, config, problem);
    problem = "no drive letter A to Z after DOS_DRIVE_";
    return false;
  }
  const auto reader = std::find_if(std::begin(Readers), std::end(Readers),
                                   [&](const auto& entry) { return entry.first == name; });
  if (reader != std::end(Readers)) return reader->second(value, config, problem);
  problem = "unknown setting";
  return false;
}

// The start directory's drive is known only once every drive is read.
void CheckStartDrive(MachineConfig& config, std::vector<std::string>& errors) {
  // A start directory that is set begins with an upper-case letter, as ParseDosDirectory writes
  // it, which makes the subtraction a valid index. Only the drive's state is tested, not whether
  // the directory exists on it.
  if (config.StartDirectory.empty()) return;
  const DriveState state = config.Drives[size_t(config.StartDirectory[0] - 'A')].State;
  if (state == DriveState::Mapped) return;
  errors.push_back("DOS_CWD: drive " + config.StartDirectory.substr(0, 2) +
                   (state == DriveState::NotReady ? " is not ready" : " is not a mapped drive"));
  // Emptied after the error is noted, which falls back to the host's current directory.
  config.StartDirectory.clear();
}

}  // namespace

MachineConfig ConfigFromEnvironment(char** environment, std::vector<std::string>& errors) {
  MachineConfig config = DefaultConfig();
  // A null environment is taken as an empty one. The loop goes on after a bad setting, so one run
  // reports all of them.
  for (char** entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (!IsMachineSetting(text)) continue;
    // Only the first '=' separates, so "DOS_DRIVE_C=/srv/c,quota=500" keeps its quota option
    // whole. An entry without '=' is all name, with an empty value.
    const auto equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
    // Readers change the configuration only when the whole value is good.
    std::string problem;
    if (!ReadSetting(name, value, config, problem))
      errors.push_back(EscapedText(name) + ": " + problem);
  }
  CheckStartDrive(config, errors);
  return config;
}

}  // namespace dos
