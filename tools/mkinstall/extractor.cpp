// The front of every package: checks the package's trailer, finds the
// archive behind itself in its own file and unpacks it, keeping
// subdirectories, modes and times. Run without arguments, as the installer
// runs it, it unpacks into the current directory; by hand it also lists,
// checks, or unpacks elsewhere (--help).
//
// It writes only into a directory that holds none of its names yet and has
// room for them, never over anything, never through a link, and takes back
// what it wrote when anything fails. INSTALL.LOG in that directory tells
// what it installed, or why it failed. Ends with 0 only when every member
// was written.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dos/core/descriptor.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/installlog.h"
#include "tools/mkinstall/members.h"
#include "tools/mkinstall/packagereader.h"

namespace {

constexpr int ExitFailure = 1, ExitUsage = 2;
// Names a refusal lists before it only counts the rest.
constexpr size_t NamesShown = 20;

struct ExtractorState {
  std::string Name = "package";  // the program's file name, in front of its messages
};
ExtractorState Extractor;

void Say(const std::string& line) {
  std::fprintf(stderr, "%s: %s\n", Extractor.Name.c_str(), line.c_str());
}

int Fail(const std::string& what) {
  Say(what);
  return ExitFailure;
}

int Usage(std::FILE* to, int code) {
  std::fprintf(
      to,
      "usage: %s [--list | --check | --to DIRECTORY | --help]\n"
      "A package made by mkinstall. Without arguments it unpacks its files into the\n"
      "current directory, as the installer runs it.\n"
      "  --list           names, types, modes and sizes of its members; writes nothing\n"
      "  --check          checks the trailer, the archive and every member; writes nothing\n"
      "  --to DIRECTORY   unpacks into DIRECTORY, which is made when it is missing\n"
      "It unpacks only into a directory that holds none of its names yet and has room\n"
      "for them, and writes INSTALL.LOG there: what it installed, or why it failed.\n",
      Extractor.Name.c_str());
  return code;
}

// The package's log in the current directory, made new.
bool WriteLog(const std::string& text, std::string& problem) {
  const UniqueDescriptor fd(open(std::string(InstallLogName).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  int error = fd ? WriteAllAt(fd.Get(), text) : errno;
  if (error == 0 && fsync(fd.Get()) != 0) error = errno;
  if (error == 0) return true;
  problem = "cannot write " + std::string(InstallLogName) + ": " + std::strerror(error);
  if (fd) unlink(std::string(InstallLogName).c_str());
  return false;
}

// Says why on standard error and in the log; always ExitFailure.
int Refuse(const std::string& headline, const std::vector<std::string>& reasons) {
  for (const std::string& reason : reasons) Say(reason);
  std::string problem;
  if (!WriteLog(FailureLog(headline, reasons), problem)) Say(problem);
  return ExitFailure;
}

// The lines of the first NamesShown names and a count of the rest.
void AddShortened(std::vector<std::string>& lines, std::vector<std::string> names) {
  const size_t rest = names.size() > NamesShown ? names.size() - NamesShown : 0;
  names.resize(names.size() - rest);
  for (std::string& name : names) lines.push_back(std::move(name));
  if (rest > 0) lines.push_back("and " + std::to_string(rest) + " more");
}

std::vector<std::string> NamesTaken(const MemberList& list) {
  std::vector<std::string> taken, problems;
  for (const Member& member : list.Members) {
    struct stat st;
    if (lstat(member.Path.c_str(), &st) == 0)
      taken.push_back("this directory holds " + EscapedName(member.Path) + " already");
    else if (errno != ENOENT && errno != ENOTDIR)
      problems.push_back("cannot look at " + EscapedName(member.Path) + ": " +
                         std::strerror(errno));
  }
  AddShortened(problems, std::move(taken));
  return problems;
}

uint64_t AddBounded(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

uint64_t RoundedUp(uint64_t bytes, uint64_t block) {
  return AddBounded(bytes, block - 1) / block * block;
}

// The room of the current directory's file system against what the
// members and the log take there, counted in its blocks.
std::vector<std::string> RoomMissing(const MemberList& list) {
  struct statvfs fs;
  if (statvfs(".", &fs) != 0)
    return {std::string("cannot learn the free space here: ") + std::strerror(errno)};
  const uint64_t block = fs.f_frsize ? fs.f_frsize : fs.f_bsize ? fs.f_bsize : 4096;
  uint64_t need = 0, files = 0, logBytes = 64;
  for (const Member& member : list.Members) {
    const uint64_t size = member.Type == MemberType::File ? uint64_t(member.Size) : 0;
    files = AddBounded(files, size);
    need = AddBounded(need, member.Type == MemberType::File ? RoundedUp(size, block) : block);
    logBytes += LogLineBytesBesideName + 4 * member.Path.size();
  }
  need = AddBounded(need, RoundedUp(logBytes, block));
  const uint64_t free = uint64_t(fs.f_bavail) * block;
  std::vector<std::string> problems;
  if (need > free)
    problems.push_back("not enough room here: the package needs " + std::to_string(need) +
                       " bytes (its files hold " + std::to_string(files) +
                       "), the file system has " + std::to_string(free) + " free");
  if (fs.f_files > 0 && list.Members.size() + 1 > fs.f_favail)
    problems.push_back("not enough room here: the package makes " +
                       std::to_string(list.Members.size() + 1) +
                       " names, the file system has room for " + std::to_string(fs.f_favail));
  return problems;
}

bool SameMember(const Member& a, const Member& b) {
  return a.Path == b.Path && a.Type == b.Type && a.Mode == b.Mode && a.Size == b.Size &&
         a.LinkTarget == b.LinkTarget;
}

std::string Status(int status, struct archive* archive, const std::string& what) {
  if (status == ARCHIVE_OK) return {};
  return what + ": " + ArchiveErrorText(archive);
}

void AddZerosToSha256(Sha256Digest& digest, uint64_t count) {
  static const std::string zeros(1 << 16, '\0');
  for (; count > 0; count -= std::min<uint64_t>(count, zeros.size()))
    AddToSha256(digest, std::string_view(zeros).substr(0, std::min<uint64_t>(count, zeros.size())));
}

// The file's data into the file written, its SHA-256 into entry; holes
// count as the zeros they read as.
std::string CopyData(struct archive* in, struct archive* out, LogEntry& entry) {
  const std::string shown = EscapedName(entry.Path);
  Sha256Digest digest;
  StartSha256(digest);
  uint64_t hashed = 0;
  while (true) {
    const void* block;
    size_t size;
    la_int64_t offset;
    const int status = archive_read_data_block(in, &block, &size, &offset);
    if (status == ARCHIVE_EOF) break;
    if (std::string problem = Status(status, in, "cannot read " + shown); !problem.empty())
      return problem;
    if (offset < 0 || uint64_t(offset) < hashed) return "the data of " + shown + " is out of order";
    AddZerosToSha256(digest, uint64_t(offset) - hashed);
    AddToSha256(digest, std::string_view(static_cast<const char*>(block), size));
    hashed = uint64_t(offset) + size;
    if (std::string problem = Status(int(archive_write_data_block(out, block, size, offset)), out,
                                     "cannot write " + shown);
        !problem.empty())
      return problem;
  }
  if (hashed < uint64_t(entry.Size)) AddZerosToSha256(digest, uint64_t(entry.Size) - hashed);
  entry.Sha256 = FinishSha256(digest);
  return {};
}

// Writes the members, the same as the list read before, into the current
// directory; installed gets an entry for each as soon as it is made.
std::string WriteMembers(const PackageArchive& package, const MemberList& list,
                         std::vector<LogEntry>& installed) {
  ArchiveReading reading;
  if (std::string problem = StartReading(package, reading); !problem.empty()) return problem;
  struct archive* in = reading.Archive.get();
  ArchivePtr writer(archive_write_disk_new(), archive_write_free);
  struct archive* out = writer.get();
  archive_write_disk_set_options(
      out, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_NO_OVERWRITE |
               ARCHIVE_EXTRACT_NO_AUTODIR | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
               ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  size_t index = 0;
  struct archive_entry* header;
  while (true) {
    const int status = archive_read_next_header(in, &header);
    if (status == ARCHIVE_EOF) break;
    if (std::string problem = Status(status, in, "the archive is broken"); !problem.empty())
      return problem;
    Member member;
    if (!MemberOfEntry(header, member).empty() || index >= list.Members.size() ||
        !SameMember(member, list.Members[index]))
      return "the package changed while it was being unpacked";
    ++index;
    // Set-user and set-group bits would come from whoever made the package.
    archive_entry_set_perm(header, member.Mode);
    const std::string shown = EscapedName(member.Path);
    std::printf("%s\n", shown.c_str());
    // What a refused header leaves may be another program's: only what
    // this run made is taken back.
    if (std::string problem =
            Status(archive_write_header(out, header), out, "cannot write " + shown);
        !problem.empty())
      return problem;
    installed.push_back(LogEntry{member.Type, member.Mode, member.Size, "", member.Path});
    LogEntry& entry = installed.back();
    if (member.Type == MemberType::Link) {
      entry.Size = int64_t(member.LinkTarget.size());
      entry.Sha256 = Sha256Of(member.LinkTarget);
    } else if (member.Type == MemberType::File) {
      if (std::string problem = CopyData(in, out, entry); !problem.empty()) return problem;
    }
    if (std::string problem =
            Status(archive_write_finish_entry(out), out, "cannot finish " + shown);
        !problem.empty())
      return problem;
  }
  if (index != list.Members.size()) return "the package changed while it was being unpacked";
  // Directory times and modes are set here, after their contents.
  return Status(archive_write_close(out), out, "cannot finish the directories");
}

// Links that lead out on the disk, through what the directory held before:
// each one removed.
std::vector<std::string> RemoveLinksLeadingOut(const std::vector<LogEntry>& installed) {
  std::vector<std::string> refusals;
  for (const LogEntry& entry : installed)
    if (entry.Type == MemberType::Link && !HostLinkStaysInside(".", entry.Path)) {
      unlink(entry.Path.c_str());
      refusals.push_back("refused: the link " + EscapedName(entry.Path) +
                         " points outside; it was removed");
    }
  return refusals;
}

// Removes what this run wrote, newest first; answers what stays.
std::vector<std::string> TakeBack(const std::vector<LogEntry>& installed) {
  // The package's own directory modes may not let their contents go.
  for (const LogEntry& entry : installed)
    if (entry.Type == MemberType::Directory) {
      const UniqueDescriptor directory(
          open(entry.Path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (directory) fchmod(directory.Get(), 0700);
    }
  std::vector<std::string> left;
  for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
    const int removed =
        it->Type == MemberType::Directory ? rmdir(it->Path.c_str()) : unlink(it->Path.c_str());
    if (removed != 0 && errno != ENOENT)
      left.push_back("left: " + EscapedName(it->Path) + ": " + std::strerror(errno));
  }
  return left;
}

int UnpackHere(const PackageArchive& package) {
  MemberList list;
  if (std::vector<std::string> refusals = ReadMemberList(package, list); !refusals.empty())
    return Refuse("the package was refused; nothing was written", refusals);
  if (std::vector<std::string> taken = NamesTaken(list); !taken.empty())
    return Refuse("this directory holds names of the package already; nothing was written", taken);
  if (std::vector<std::string> missing = RoomMissing(list); !missing.empty())
    return Refuse("not enough room; nothing was written", missing);
  std::vector<LogEntry> installed;
  std::vector<std::string> reasons;
  if (std::string problem = WriteMembers(package, list, installed); !problem.empty())
    reasons.push_back(problem);
  if (reasons.empty()) reasons = RemoveLinksLeadingOut(installed);
  std::string problem;
  if (reasons.empty() && WriteLog(SuccessLog(installed), problem)) return 0;
  if (!problem.empty()) reasons.push_back(problem);
  std::vector<std::string> left = TakeBack(installed);
  reasons.insert(reasons.end(), left.begin(), left.end());
  return Refuse(left.empty() ? "the package installed nothing; what it had written was removed"
                             : "the package could not take back all it had written",
                reasons);
}

// The directory given, made when missing (one level), becomes current.
bool EnterTarget(const std::string& directory, std::string& problem) {
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
    problem = "cannot make the directory " + directory + ": " + std::strerror(errno);
    return false;
  }
  if (chdir(directory.c_str()) != 0) {
    problem = "cannot enter " + directory + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

int Unpack(int fd, const char* directory) {
  std::string problem;
  if (directory && !EnterTarget(directory, problem)) return Fail(problem + "; nothing was written");
  struct stat st;
  if (lstat(std::string(InstallLogName).c_str(), &st) == 0 || errno != ENOENT)
    return Fail("this directory holds " + std::string(InstallLogName) +
                " already, the log of an earlier package; nothing was written (remove it, or "
                "choose another directory)");
  PackageArchive package;
  if (OpenPackageArchive(fd, package, problem) != PackageState::Intact)
    return Refuse("the package cannot be unpacked; nothing was written",
                  {"this program carries no intact package: " + problem});
  return UnpackHere(package);
}

std::string FileNameOf(const char* path) {
  const std::string text = path ? path : "";
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) Extractor.Name = FileNameOf(argv[0]);
  const std::string option = argc > 1 ? argv[1] : "";
  if ((option == "--help" || option == "-h") && argc == 2) return Usage(stdout, 0);
  const bool listing = option == "--list" && argc == 2, checking = option == "--check" && argc == 2;
  const bool elsewhere = option == "--to" && argc == 3 && *argv[2];
  if (argc > 1 && !listing && !checking && !elsewhere) return Usage(stderr, ExitUsage);

  const UniqueDescriptor self(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!self) return Fail("cannot read its own program file");
  if (!listing && !checking) return Unpack(self.Get(), elsewhere ? argv[2] : nullptr);
  PackageArchive package;
  std::string problem;
  if (OpenPackageArchive(self.Get(), package, problem) != PackageState::Intact)
    return Fail("this program carries no intact package: " + problem);
  const bool good = listing ? PrintMemberListing(package, Extractor.Name)
                            : PrintPackageCheck(package, Extractor.Name, Extractor.Name);
  return good ? 0 : ExitFailure;
}
