// A small file system of its own for a test: a tmpfs of a given size
// mounted on a directory (as root) and unmounted with the object.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

class SmallFileSystem {
 public:
  SmallFileSystem(const std::filesystem::path& at, size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  // Why it could not be mounted.
  const std::string& Problem() const { return problem_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  std::string problem_;
};
