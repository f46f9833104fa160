// A host file descriptor owned by one object and closed with it.
#pragma once

#include <unistd.h>

namespace dos {

class UniqueDescriptor {
 public:
  UniqueDescriptor() = default;
  explicit UniqueDescriptor(int descriptor) : fd_(descriptor) {}
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(other.Release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  ~UniqueDescriptor() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, then holds this one.
  void Reset(int descriptor = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = descriptor;
  }

 private:
  int fd_ = -1;
};

}  // namespace dos

// What the programs use of this header.
using dos::UniqueDescriptor;
