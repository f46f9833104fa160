#include "tools/mkinstall/hostfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "dos/core/types.h"
#include "installer/checksum.h"

long ReadFully(int fd, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return long(done);
}

bool ReadSealOfFile(int fd, uint32_t dataBytes, uint32_t& sum, uint32_t& trailer) {
  std::vector<uint8_t> block(PackageBlockBytes);
  bool ok = true;
  sum = DataPartChecksum(dataBytes, block, [&](uint16_t count) {
    if (ReadFully(fd, block.data(), count) != long(count)) ok = false;
  });
  DWord stored;
  if (!ok || ReadFully(fd, stored.bytes, sizeof stored.bytes) != long(sizeof stored.bytes))
    return false;
  trailer = stored;
  return true;
}

std::string BesideThisProgram(std::string_view name) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  if (n < 0) return {};
  return (std::filesystem::path(std::string_view(self, size_t(n))).parent_path() / name).string();
}

std::string WriteFileReplacing(const std::string& path, std::string_view bytes) {
  const std::filesystem::path target(path);
  std::string temporary =
      (target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path()) /
      ("." + target.filename().string() + ".XXXXXX");
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return "cannot create a file beside " + path + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const int writeError = done == bytes.size() ? 0 : errno ? errno : ENOSPC;
  // mkstemp makes the file private; the result gets the usual mode.
  const mode_t mask = umask(0);
  umask(mask);
  const bool synced = writeError == 0 && fchmod(fd, 0666 & ~mask) == 0 && fsync(fd) == 0;
  const int syncError = errno;
  close(fd);
  if (!synced || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = writeError ? writeError : !synced ? syncError : errno;
    unlink(temporary.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
  }
  return {};
}

bool HostLinkStaysInside(const std::string& root, const std::string& link) {
  char resolvedRoot[PATH_MAX], resolved[PATH_MAX];
  if (!realpath(root.c_str(), resolvedRoot)) return false;
  if (realpath(link.c_str(), resolved)) {
    const std::string_view inside(resolved), top(resolvedRoot);
    return inside == top || (inside.size() > top.size() && inside.substr(0, top.size()) == top &&
                             (top.back() == '/' || inside[top.size()] == '/'));
  }
  char target[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n < 0) return false;
  const std::string_view text(target, size_t(n));
  return text.find("..") == std::string_view::npos && (text.empty() || text.front() != '/');
}

uint32_t ChecksumOfBytes(std::string_view data) {
  std::vector<uint8_t> block(PackageBlockBytes);
  size_t position = 0;
  return DataPartChecksum(uint32_t(data.size()), block, [&](uint16_t count) {
    std::memcpy(block.data(), data.data() + position, count);
    position += count;
  });
}

std::string Sealed(std::string data) {
  static_assert(sizeof(DWord) == PackageTrailerBytes);
  const DWord trailer = ChecksumOfBytes(data);
  data.append(reinterpret_cast<const char*>(trailer.bytes), sizeof trailer.bytes);
  return data;
}
