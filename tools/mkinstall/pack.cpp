#include "tools/mkinstall/pack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "installer/checksum.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/memberpaths.h"
#include "tools/mkinstall/packageformat.h"

namespace fs = std::filesystem;

namespace {

struct ArchiveSink {
  std::string bytes;
  size_t limit = 0;
  bool tooLarge = false;
};

la_ssize_t SinkWrite(struct archive*, void* data, const void* buffer, size_t length) {
  auto* sink = static_cast<ArchiveSink*>(data);
  if (sink->bytes.size() + length > sink->limit) {
    sink->tooLarge = true;
    return -1;
  }
  sink->bytes.append(static_cast<const char*>(buffer), length);
  return la_ssize_t(length);
}

std::string ArchiveError(struct archive* archive) {
  const char* text = archive_error_string(archive);
  return text ? text : "failed";
}

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using EntryPtr = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

// The members in a stable order: each directory's names sorted, parents first.
std::string CollectMembers(const fs::path& root, const fs::path& directory,
                           std::vector<std::string>& members) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  if (error) return "cannot read the directory " + directory.string() + ": " + error.message();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path path = directory / name;
    const std::string member = path.lexically_relative(root).generic_string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
      return "cannot read " + path.string() + ": " + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) {
      members.push_back(member + "/");
      if (std::string problem = CollectMembers(root, path, members); !problem.empty())
        return problem;
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      members.push_back(member);
    } else {
      return path.string() + " is neither a file, a directory nor a symbolic link";
    }
  }
  return {};
}

std::string AddMember(struct archive* archive, const fs::path& root, const std::string& member,
                      PackCounts& counts) {
  const fs::path path = root / member;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return "cannot read " + path.string() + ": " + std::strerror(errno);
  EntryPtr entry(archive_entry_new(), archive_entry_free);
  archive_entry_copy_stat(entry.get(), &st);
  archive_entry_set_pathname(entry.get(), member.c_str());
  // Owners mean nothing on the machine it is unpacked on.
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  archive_entry_set_nlink(entry.get(), 1);
  int fd = -1;
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) return "cannot read the link " + path.string() + ": " + std::strerror(errno);
    target[n] = 0;
    if (!LinkStaysInside(member, target) || !HostLinkStaysInside(root, path))
      return "the symbolic link " + path.string() + " points outside the directory";
    archive_entry_set_symlink(entry.get(), target);
    ++counts.links;
  } else if (S_ISREG(st.st_mode)) {
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return "cannot read " + path.string() + ": " + std::strerror(errno);
    ++counts.files;
  } else {
    ++counts.directories;
  }
  std::string problem;
  const auto archiveProblem = [&] {
    return "cannot archive " + member + ": " + ArchiveError(archive);
  };
  if (archive_write_header(archive, entry.get()) != ARCHIVE_OK) {
    problem = archiveProblem();
  } else if (fd >= 0) {
    std::vector<char> buffer(1 << 16);
    off_t written = 0;
    long n;
    while (problem.empty() && (n = ReadFully(fd, buffer.data(), buffer.size())) > 0) {
      if (archive_write_data(archive, buffer.data(), size_t(n)) != n) problem = archiveProblem();
      written += n;
    }
    if (problem.empty() && (n < 0 || written != st.st_size))
      problem = "cannot read " + path.string() + ": it changed or failed while being packed";
  }
  if (fd >= 0) close(fd);
  return problem;
}

std::string WriteArchive(const fs::path& root, const std::vector<std::string>& members,
                         ArchiveSink& sink, PackCounts& counts) {
  ArchivePtr archive(archive_write_new(), archive_write_free);
  archive_write_set_format_pax(archive.get());
  archive_write_add_filter_zstd(archive.get());
  archive_write_set_filter_option(archive.get(), "zstd", "compression-level", "19");
  archive_write_set_bytes_in_last_block(archive.get(), 1);
  if (archive_write_open2(archive.get(), &sink, nullptr, SinkWrite, nullptr, nullptr) != ARCHIVE_OK)
    return "cannot start the archive: " + ArchiveError(archive.get());
  for (const std::string& member : members)
    if (std::string problem = AddMember(archive.get(), root, member, counts); !problem.empty())
      return problem;
  if (archive_write_close(archive.get()) != ARCHIVE_OK)
    return "cannot finish the archive: " + ArchiveError(archive.get());
  return {};
}

}  // namespace

std::string BuildPackage(const std::string& directory, std::string_view extractor,
                         std::string& package, PackCounts& counts) {
  std::error_code error;
  if (!fs::is_directory(directory, error)) return directory + " is not a directory";
  const fs::path root = fs::absolute(directory, error);
  std::vector<std::string> members;
  if (std::string problem = CollectMembers(root, root, members); !problem.empty()) return problem;
  ArchiveSink sink;
  const size_t room = size_t(PackageDataLimit) - sizeof(ArchiveFooter);
  sink.limit = room > extractor.size() ? room - extractor.size() : 0;
  if (std::string problem = WriteArchive(root, members, sink, counts); !problem.empty()) {
    if (!sink.tooLarge) return problem;
    return "the package of " + directory + " would exceed the limit of " +
           std::to_string(PackageDataLimit) +
           " bytes in front of the trailer (the extractor takes " +
           std::to_string(extractor.size()) + ", leaving " + std::to_string(sink.limit) +
           " for the compressed files); pack fewer or smaller files";
  }
  std::string data(extractor);
  data += sink.bytes;
  const ArchiveFooter footer = MakeFooter(uint32_t(extractor.size()), uint32_t(sink.bytes.size()));
  data.append(reinterpret_cast<const char*>(&footer), sizeof footer);
  package = Sealed(std::move(data));
  return {};
}
