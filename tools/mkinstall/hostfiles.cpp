/*
 * Moves whole files between memory and the host's file system, and computes or reads the checksum
 * trailer that seals a package. WriteOutput looks at what stands at the path and picks a route:
 * WriteBeside fills a temporary file and then gives it the name, WriteInPlace overwrites the file
 * already opened. Both write through WriteAllAt and sync the file before they report success.
 * Sealing in memory and checking from a descriptor share DataPartChecksum, whose callback fills a
 * common block buffer. Failures come back as text, an error number or false, so the caller decides
 * what to print.
 */
#include "tools/mkinstall/hostfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "dos/core/descriptor.h"
#include "dos/core/types.h"
#include "installer/checksum.h"

long ReadFully(int fd, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // A read may bring less than asked: with count 10 and a first read of 4, the next round asks
    // for 6 bytes at offset 4.
    const ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return long(done);
}

int WriteAllAt(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // The offset comes from done, so the descriptor's own position neither matters nor moves.
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Without this exit a write that makes no progress would loop forever.
    if (n == 0) return ENOSPC;
    done += size_t(n);
  }
  return 0;
}

bool ReadSealOfFile(int fd, uint32_t dataBytes, uint32_t& sum, uint32_t& trailer) {
  std::vector<uint8_t> block(PackageBlockBytes);
  bool ok = true;
  // The callback cannot stop the checksum, so a short read only clears ok. On a false answer sum
  // has been assigned but means nothing.
  sum = DataPartChecksum(dataBytes, block, [&](uint16_t count) {
    if (ReadFully(fd, block.data(), count) != long(count)) ok = false;
  });
  DWord stored;
  // The trailer is read from where the data part ended, so the descriptor must stand at the start
  // of the data on entry.
  if (!ok || ReadFully(fd, stored.bytes, sizeof stored.bytes) != long(sizeof stored.bytes))
    return false;
  trailer = stored;
  return true;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::string& problem) {
  std::error_code error;
  // This follows symbolic links, and with the error argument a missing file gives false instead of
  // an exception. Testing before opening keeps a FIFO from blocking the read.
  if (!std::filesystem::is_regular_file(path, error)) {
    problem = path + " is not a readable file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in.is_open())
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return bytes;
}

std::string BesideThisProgram(std::string_view name) {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  if (n < 0) return {};
  return (std::filesystem::path(std::string_view(self, size_t(n))).parent_path() / name).string();
}

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

mode_t CreationMode(OutputKind kind) {
  // The mask can only be read by setting it, hence the second call that puts it back. A mask of
  // 022 gives 0755 for a program and 0644 for data.
  const mode_t mask = umask(0);
  umask(mask);
  return (kind == OutputKind::Program ? 0777 : 0666) & ~mask;
}

void SyncDirectoryOf(const std::filesystem::path& file) {
  const std::filesystem::path parent = file.parent_path().empty() ? "." : file.parent_path();
  const UniqueDescriptor directory(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) fsync(directory.Get());
}

// A file beside path with the bytes, then given the name: over the file
// there when replace is set, else only while the name is still free.
std::string WriteBeside(const std::string& path, std::string_view bytes, mode_t mode,
                        bool replace) {
  const std::filesystem::path target(path);
  // The temporary shares the target's directory because neither rename nor link crosses file
  // systems. For out/A.DAT the template is out/.A.DAT.XXXXXX, and mkstemp writes the real name
  // over the X's.
  std::string temporary =
      (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
      ("." + target.filename().string() + ".XXXXXX");
  UniqueDescriptor fd(mkstemp(temporary.data()));
  if (!fd) return "cannot create a file beside " + path + ": " + ErrorText(errno);
  int error = WriteAllAt(fd.Get(), bytes);
  // mkstemp creates the file private to its owner, and fchmod ignores the umask, so mode must
  // arrive already masked. The sync comes before the renaming, so the name does not reach the disk
  // ahead of the contents.
  if (error == 0 && (fchmod(fd.Get(), mode) != 0 || fsync(fd.Get()) != 0)) error = errno;
  fd.Reset();
  bool linked = false;
  if (error == 0) {
    if (replace) {
      if (rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    } else if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) !=
               0) {
      error = errno;
      // A file system without the flag: a new link fails the same way on a taken name.
      if (error == EINVAL) {
        linked = link(temporary.c_str(), path.c_str()) == 0;
        error = linked ? 0 : errno;
      }
    }
  }
  // Both ways of claiming a free name report a taken one as EEXIST.
  if (error == EEXIST) {
    unlink(temporary.c_str());
    return path + " appeared while it was being written; it was left as it is";
  }
  if (error != 0) {
    unlink(temporary.c_str());
    return "cannot write " + path + ": " + ErrorText(error);
  }
  // A link leaves the file with two names, while a rename has already used up the temporary one.
  if (linked) unlink(temporary.c_str());
  SyncDirectoryOf(target);
  return {};
}

// The open file gets the bytes in place; the room is claimed first, so a
// full disk leaves its old contents.
std::string WriteInPlace(int fd, const std::string& path, std::string_view bytes) {
  struct stat before;
  if (fstat(fd, &before) != 0) return "cannot write " + path + ": " + ErrorText(errno);
  if (!bytes.empty()) {
    // posix_fallocate returns its error instead of setting errno. It refuses a length of zero,
    // hence the test above; the two tolerated errors mean no room can be reserved here, and
    // writing goes ahead without it.
    const int error = posix_fallocate(fd, 0, off_t(bytes.size()));
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
      if (ftruncate(fd, before.st_size) != 0) {
        // What was claimed stays at the end; the contents are unchanged.
      }
      return "cannot write " + path + ": " + ErrorText(error) + "; it was left as it was";
    }
  }
  int error = WriteAllAt(fd, bytes);
  // Cutting comes after writing: 60 new bytes over 100 old ones leave 40 to remove.
  if (error == 0 && (ftruncate(fd, off_t(bytes.size())) != 0 || fsync(fd) != 0)) error = errno;
  if (error != 0) return "cannot write " + path + ": " + ErrorText(error);
  return {};
}

}  // namespace

std::string WriteOutput(const std::string& path, std::string_view bytes, OutputKind kind) {
  struct stat st;
  // lstat does not follow a link, so a dangling link counts as an existing name, not as a free
  // one.
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return "cannot look at " + path + ": " + ErrorText(errno);
    return WriteBeside(path, bytes, CreationMode(kind), false);
  }
  std::string file = path;
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
      return path + " is a symbolic link that leads to no file (" + ErrorText(errno) +
             "); nothing was written";
    file = resolved;
    // From here st describes the target, which the comparison after opening relies on.
    if (lstat(file.c_str(), &st) != 0) return "cannot look at " + file + ": " + ErrorText(errno);
  }
  const std::string named = file == path ? path : path + " (a link to " + file + ")";
  if (!S_ISREG(st.st_mode))
    return named + " is " + KindOfFile(st.st_mode) +
           "; an output is written only to a regular file or a new name, nothing was written";
  // No O_TRUNC, so the contents survive until the checks pass. O_NONBLOCK keeps the open from
  // waiting if a FIFO has taken the name meanwhile.
  UniqueDescriptor fd(
      open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return "cannot write " + named + ": " + ErrorText(errno);
  struct stat opened;
  if (fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
      opened.st_dev != st.st_dev)
    return named + " changed while it was being looked at; nothing was written";
  // A file of this user with no other name is replaced whole; one with
  // other names or another owner is written in place, so those stay.
  if (opened.st_nlink == 1 && opened.st_uid == geteuid()) {
    fd.Reset();
    return WriteBeside(file, bytes, opened.st_mode & 07777, true);
  }
  return WriteInPlace(fd.Get(), named, bytes);
}

bool HostLinkStaysInside(const std::string& root, const std::string& link) {
  char resolvedRoot[PATH_MAX], resolved[PATH_MAX];
  if (!realpath(root.c_str(), resolvedRoot)) return false;
  if (realpath(link.c_str(), resolved)) {
    const std::string_view inside(resolved), top(resolvedRoot);
    // The separator test keeps siblings out: for the root /a/b, /a/b/c is inside but /a/bc is not.
    // Only a root of / ends in a slash itself.
    return inside == top || (inside.size() > top.size() && inside.substr(0, top.size()) == top &&
                             (top.back() == '/' || inside[top.size()] == '/'));
  }
  // The link does not resolve, so its text is judged alone: an absolute target or two adjacent
  // dots anywhere refuse it.
  char target[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n < 0) return false;
  const std::string_view text(target, size_t(n));
  return text.find("..") == std::string_view::npos && (text.empty() || text.front() != '/');
}

uint32_t ChecksumOfBytes(std::string_view data) {
  std::vector<uint8_t> block(PackageBlockBytes);
  size_t position = 0;
  // The length is passed in 32 bits, so callers must keep data within that range.
  return DataPartChecksum(uint32_t(data.size()), block, [&](uint16_t count) {
    std::memcpy(block.data(), data.data() + position, count);
    position += count;
  });
}

std::string Sealed(std::string data) {
  // The trailer is appended in the byte form that ReadSealOfFile reads back.
  static_assert(sizeof(DWord) == PackageTrailerBytes);
  const DWord trailer = ChecksumOfBytes(data);
  data.append(reinterpret_cast<const char*>(trailer.bytes), sizeof trailer.bytes);
  return data;
}
