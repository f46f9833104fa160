#include "dos/console/keyfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dos/core/descriptor.h"
#include "dos/core/text.h"

namespace dos {

namespace {

constexpr size_t ReadBytes = 4096;

struct KeyPipeState {
  UniqueDescriptor Fd;
  std::string Pending;  // what came after the last complete line
  size_t Received = 0;
};
KeyPipeState KeyPipe;

UniqueDescriptor OpenWithoutWaiting(const std::string& path) {
  return UniqueDescriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

std::string CannotRead(const std::string& path, int error) {
  return "cannot read the key file " + QuotedText(path) + ": " + EscapedText(std::strerror(error));
}

std::string LimitText() { return std::to_string(KeyFileLimit / (1 << 20)) + " MB"; }

// Up to the limit and one byte more; a device with nothing to give now
// (a terminal) ends the text there.
bool ReadBounded(int fd, std::string& text) {
  char buffer[ReadBytes];
  while (text.size() <= KeyFileLimit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, size_t(n));
  }
  return true;
}

// The writer closed: the rest is handed on and the pipe is done.
bool TakeRest(std::string& text) {
  text = std::move(KeyPipe.Pending);
  CloseKeyPipe();
  return !text.empty();
}

}  // namespace

bool ReadKeyFileText(const std::string& path, KeyFileKind& kind, std::string& script,
                     std::string& problem) {
  const UniqueDescriptor fd = OpenWithoutWaiting(path);
  struct stat info;
  if (!fd || fstat(fd.Get(), &info) != 0) {
    problem = CannotRead(path, errno);
    return false;
  }
  if (S_ISFIFO(info.st_mode)) {
    kind = KeyFileKind::Pipe;
    return true;
  }
  kind = KeyFileKind::File;
  script.clear();
  if (S_ISDIR(info.st_mode) || !ReadBounded(fd.Get(), script)) {
    problem = CannotRead(path, S_ISDIR(info.st_mode) ? EISDIR : errno);
    return false;
  }
  if (script.size() > KeyFileLimit) {
    problem = "the key file " + QuotedText(path) + " holds more than " + LimitText() + " of keys";
    return false;
  }
  return true;
}

void OpenKeyPipe(const std::string& path) {
  CloseKeyPipe();
  KeyPipe.Fd = OpenWithoutWaiting(path);
  if (!KeyPipe.Fd) std::fprintf(stderr, "DOS_KEYFILE: %s\n", CannotRead(path, errno).c_str());
}

// Before a first writer, the host reports no hang-up for a pipe opened
// without waiting, so only a writer that came and went ends the reading.
bool TakePipedText(std::string& text) {
  if (!KeyPipe.Fd) return false;
  pollfd ready{KeyPipe.Fd.Get(), POLLIN, 0};
  if (poll(&ready, 1, 0) <= 0) return false;
  if (!(ready.revents & POLLIN)) return TakeRest(text);
  char buffer[ReadBytes];
  const ssize_t n = read(KeyPipe.Fd.Get(), buffer, sizeof buffer);
  if (n < 0) return false;
  if (n == 0) return TakeRest(text);
  KeyPipe.Received += size_t(n);
  if (KeyPipe.Received > KeyFileLimit) {
    std::fprintf(stderr, "DOS_KEYFILE: more than %s of keys; the rest is not read\n",
                 LimitText().c_str());
    return TakeRest(text);
  }
  KeyPipe.Pending.append(buffer, size_t(n));
  const size_t lineEnd = KeyPipe.Pending.rfind('\n');
  if (lineEnd == std::string::npos) return false;
  text = KeyPipe.Pending.substr(0, lineEnd + 1);
  KeyPipe.Pending.erase(0, lineEnd + 1);
  return true;
}

void CloseKeyPipe() { KeyPipe = KeyPipeState{}; }

}  // namespace dos
