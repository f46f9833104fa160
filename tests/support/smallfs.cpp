/*
 * Mounts a tmpfs capped at a byte count on construction, keeping the error text on failure, and
 * unmounts it on destruction.
 */
#include "tests/support/smallfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

SmallFileSystem::SmallFileSystem(const std::filesystem::path& at, size_t bytes) : at_(at) {
  std::filesystem::create_directories(at);
  const std::string options = "size=" + std::to_string(bytes);
  mounted_ = mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_)
    problem_ = "no tmpfs of " + std::to_string(bytes) +
               " bytes can be mounted here: " + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH works even while a file in it is still open.
  if (mounted_) umount2(at_.c_str(), MNT_DETACH);
}
