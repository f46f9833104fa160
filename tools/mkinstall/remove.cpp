/*
 * Undoes an installation by going through its log from the last entry to the first, with each
 * member reached from a descriptor of the target directory. The log is read and parsed in full
 * before the first removal, so a log that cannot be understood changes nothing. Each entry is then
 * looked up through its parent directory, compared with what the log recorded and either deleted
 * or kept with a reason, and the outcomes gather in one RemoveResult. The log itself goes last and
 * only when nothing was kept, so that a later run can still work from it.
 */
#include "tools/mkinstall/remove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dos/core/descriptor.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/installlog.h"

namespace {

constexpr int ExitFailure = 1;
// A log of this size lists millions of members; a larger file is none.
constexpr off_t LogSizeLimit = off_t(256) << 20;

// Every log entry ends in exactly one of the three, so their sum is the number of entries.
struct RemoveResult {
  size_t Removed = 0, Gone = 0;
  std::vector<std::string> Kept;  // each with its reason
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "mkinstall: %s\n", what.c_str());
  return ExitFailure;
}

// The directory that holds the path's last component, reached from root
// without following any link; the last component goes into leaf.
UniqueDescriptor OpenParent(int root, const std::string& path, std::string& leaf, int& error) {
  // A descriptor of its own, because the walk replaces it at every step while root stays open for
  // the caller.
  UniqueDescriptor at(openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t start = 0;
  // For "a/b/c" this opens a, then b inside it, and leaves "c" as the leaf; a path without a slash
  // stays at root. O_NOFOLLOW makes a step fail where a directory has been replaced by a link, so
  // nothing outside is reached through it.
  for (size_t slash; at && (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
    at.Reset(openat(at.Get(), path.substr(start, slash - start).c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Taken before substr, which allocates and could change errno.
  if (!at) error = errno;
  leaf = path.substr(start);
  return at;
}

// A negative count from ReadFully ends the loop as zero does, so the last count tells a failure
// from the end of the file; after a failure bytes holds only the part read so far.
bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  long n;
  while ((n = ReadFully(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(n));
  return n == 0;
}

// The file's bytes or the link's text still what the log says.
bool StillAsInstalled(int directory, const std::string& leaf, const LogEntry& entry,
                      const struct stat& st) {
  if (entry.Type == MemberType::Link) {
    if (!S_ISLNK(st.st_mode)) return false;
    char text[PATH_MAX];
    // readlinkat writes no final NUL, so the text's length comes from n alone.
    const ssize_t n = readlinkat(directory, leaf.c_str(), text, sizeof text);
    return n >= 0 && n == entry.Size && Sha256Of(std::string_view(text, size_t(n))) == entry.Sha256;
  }
  // A differing size settles the matter without hashing the file.
  if (!S_ISREG(st.st_mode) || st.st_size != entry.Size) return false;
  // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place since the caller's
  // fstatat.
  const UniqueDescriptor fd(
      openat(directory, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  Sha256Digest digest;
  StartSha256(digest);
  char buffer[1 << 16];
  long n;
  int64_t read = 0;
  while ((n = ReadFully(fd.Get(), buffer, sizeof buffer)) > 0) {
    AddToSha256(digest, std::string_view(buffer, size_t(n)));
    read += n;
  }
  // The bytes are counted again because the file can grow or shrink between the size check and the
  // reading.
  return n == 0 && read == entry.Size && FinishSha256(digest) == entry.Sha256;
}

void RemoveEntry(int root, const LogEntry& entry, RemoveResult& result) {
  const std::string shown = EscapedName(entry.Path);
  // Returns nothing, so "return keep(...)" records the reason and leaves RemoveEntry in one
  // statement.
  const auto keep = [&](const std::string& why) { result.Kept.push_back(shown + ": " + why); };
  std::string leaf;
  int error = 0;
  const UniqueDescriptor directory = OpenParent(root, entry.Path, leaf, error);
  struct stat st;
  // Asked only once the parent is open, so the error from OpenParent is not overwritten. A link is
  // examined itself, not what it points to.
  if (directory && fstatat(directory.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    error = errno;
  // A missing parent counts like a missing member: either way there is nothing left to remove, and
  // the entry does not hold back the log's removal.
  if (error == ENOENT) {
    ++result.Gone;
    return;
  }
  if (error != 0)
    return keep(std::string("cannot be reached without a link (") + std::strerror(error) + ")");
  if (entry.Type == MemberType::Directory) {
    if (!S_ISDIR(st.st_mode)) return keep("no longer a directory");
    // AT_REMOVEDIR takes only an empty directory, so files the log does not list survive with the
    // directories above them. The system may report a directory that is not empty by either of the
    // two codes.
    if (unlinkat(directory.Get(), leaf.c_str(), AT_REMOVEDIR) != 0)
      return keep(errno == ENOTEMPTY || errno == EEXIST ? "holds what was not installed"
                                                        : std::strerror(errno));
  } else {
    if (!StillAsInstalled(directory.Get(), leaf, entry, st))
      return keep("changed since it was installed");
    if (unlinkat(directory.Get(), leaf.c_str(), 0) != 0) return keep(std::strerror(errno));
  }
  ++result.Removed;
}

}  // namespace

int RemoveInstallation(const std::string& target) {
  const UniqueDescriptor root(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return Fail("cannot open the directory " + target + ": " + std::strerror(errno));
  const std::string logName(InstallLogName);
  const std::string logPath = target + "/" + logName;
  const UniqueDescriptor log(
      openat(root.Get(), logName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!log) return Fail("cannot read " + logPath + ": " + std::strerror(errno));
  // Checked on the open descriptor, so the type and size are those of the very file that is read
  // next. The size limit comes before ReadAll, which holds the whole file in memory.
  if (fstat(log.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > LogSizeLimit)
    return Fail(logPath + " is no log of an installation; nothing was removed");
  std::string text, problem;
  std::vector<LogEntry> entries;
  if (!ReadAll(log.Get(), text))
    return Fail("cannot read " + logPath + ": " + std::strerror(errno));
  if (!ReadInstallLog(text, entries, problem))
    return Fail(logPath + ": " + problem + "; nothing was removed");

  RemoveResult result;
  // Backwards, so that with "a" logged before "a/f" the file goes first and the directory is empty
  // when its turn comes.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) RemoveEntry(root.Get(), *it, result);
  for (const std::string& kept : result.Kept) std::printf("kept %s\n", kept.c_str());
  const std::string gone =
      result.Gone ? " (" + std::to_string(result.Gone) + " were gone already)" : "";
  // With 10 entries, 7 removed, 1 gone and 2 kept, this reports 7 of 10 and fails; entries already
  // gone alone do not lead here.
  if (!result.Kept.empty()) {
    std::printf("%s: removed %zu of %zu members%s; kept %zu, named above, and %s\n", target.c_str(),
                result.Removed, entries.size(), gone.c_str(), result.Kept.size(), logName.c_str());
    return ExitFailure;
  }
  if (unlinkat(root.Get(), logName.c_str(), 0) != 0)
    return Fail("cannot remove " + logPath + ": " + std::strerror(errno));
  // A failure here is no error: the directory may hold files of others, and only the message
  // differs.
  const bool directoryGone = rmdir(target.c_str()) == 0;
  std::printf("%s: removed %zu members and %s%s%s\n", target.c_str(), result.Removed,
              logName.c_str(), gone.c_str(),
              directoryGone ? "; the directory was then empty and is gone" : "");
  return 0;
}
