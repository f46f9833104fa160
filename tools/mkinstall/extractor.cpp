// The front of every package: finds the archive behind itself in its own
// file, checks the package's trailer, and unpacks the archive into the
// current directory, keeping subdirectories, modes and times. Members that
// would land or point outside the current directory are refused. Ends with
// 0 only when every member was written; says what it does on standard
// output, what went wrong on standard error.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "installer/checksum.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/memberpaths.h"
#include "tools/mkinstall/packageformat.h"

namespace {

constexpr int ExitFailure = 1;
constexpr size_t ReadChunk = 1 << 16;

struct ArchiveSource {
  int fd = -1;
  off_t next = 0;
  off_t end = 0;
  std::vector<char> buffer = std::vector<char>(ReadChunk);
};

la_ssize_t SourceRead(struct archive*, void* data, const void** buffer) {
  auto* source = static_cast<ArchiveSource*>(data);
  const size_t want =
      size_t(std::min<off_t>(off_t(source->buffer.size()), source->end - source->next));
  const ssize_t n = want == 0 ? 0 : pread(source->fd, source->buffer.data(), want, source->next);
  if (n < 0) return -1;
  source->next += n;
  *buffer = source->buffer.data();
  return n;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "extractor: %s\n", what.c_str());
  return ExitFailure;
}

// The archive's place in the package, after the package's own check.
bool LocateArchive(int fd, ArchiveSource& source, std::string& problem) {
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < off_t(sizeof(ArchiveFooter) + PackageTrailerBytes) ||
      st.st_size - off_t(PackageTrailerBytes) > PackageDataLimit) {
    problem = "this program carries no package";
    return false;
  }
  const uint32_t dataBytes = uint32_t(st.st_size) - PackageTrailerBytes;
  ArchiveFooter footer;
  uint32_t sum = 0, trailer = 0;
  if (pread(fd, &footer, sizeof footer, dataBytes - sizeof footer) != ssize_t(sizeof footer) ||
      !FooterFits(footer, dataBytes)) {
    problem = "this program carries no package";
    return false;
  }
  if (lseek(fd, 0, SEEK_SET) != 0 || !ReadSealOfFile(fd, dataBytes, sum, trailer) ||
      sum != trailer) {
    problem = "the package is damaged: its checksum does not match";
    return false;
  }
  source.fd = fd;
  source.next = off_t(uint32_t(footer.ArchiveOffset));
  source.end = source.next + off_t(uint32_t(footer.ArchiveBytes));
  return true;
}

// Why the member may not be unpacked, or empty.
std::string Refusal(struct archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  const std::string path = name ? name : "";
  if (!IsSafeMemberPath(path))
    return "refused: " + path + " would land outside the current directory";
  const mode_t type = archive_entry_filetype(entry);
  if (archive_entry_hardlink(entry)) return "refused: " + path + " is a hard link";
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (!target || !LinkStaysInside(path, target))
      return "refused: the link " + path + " points outside";
  } else if (type != AE_IFREG && type != AE_IFDIR) {
    return "refused: " + path + " is neither a file, a directory nor a link";
  }
  return {};
}

bool Status(int status, struct archive* archive, const std::string& what) {
  if (status == ARCHIVE_OK) return true;
  const char* text = archive_error_string(archive);
  std::fprintf(stderr, "extractor: %s: %s\n", what.c_str(), text ? text : "failed");
  return false;
}

bool CopyData(struct archive* in, struct archive* out, const std::string& path) {
  const void* block;
  size_t size;
  la_int64_t offset;
  while (true) {
    const int status = archive_read_data_block(in, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return true;
    if (!Status(status, in, "reading " + path)) return false;
    if (!Status(int(archive_write_data_block(out, block, size, offset)), out, "writing " + path))
      return false;
  }
}

// Unpacks every member; false at the first that fails.
bool Unpack(ArchiveSource& source, std::vector<std::string>& links) {
  using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;
  ArchivePtr in(archive_read_new(), archive_read_free);
  archive_read_support_format_tar(in.get());
  archive_read_support_filter_zstd(in.get());
  archive_read_support_filter_gzip(in.get());
  ArchivePtr out(archive_write_disk_new(), archive_write_free);
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
  if (!Status(archive_read_open(in.get(), &source, nullptr, SourceRead, nullptr), in.get(),
              "opening the archive"))
    return false;
  struct archive_entry* entry;
  while (true) {
    const int status = archive_read_next_header(in.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (!Status(status, in.get(), "reading the archive")) return false;
    if (std::string refusal = Refusal(entry); !refusal.empty()) {
      std::fprintf(stderr, "extractor: %s\n", refusal.c_str());
      return false;
    }
    const std::string path = archive_entry_pathname(entry);
    // Set-user and set-group bits would come from whoever made the package.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    std::printf("%s\n", path.c_str());
    if (archive_entry_filetype(entry) == AE_IFLNK) links.push_back(path);
    if (!Status(archive_write_header(out.get(), entry), out.get(), "writing " + path)) return false;
    if (archive_entry_size(entry) > 0 && !CopyData(in.get(), out.get(), path)) return false;
    if (!Status(archive_write_finish_entry(out.get()), out.get(), "finishing " + path))
      return false;
  }
  // Directory times and modes are set here, after their contents.
  return Status(archive_write_close(out.get()), out.get(), "finishing the directories");
}

}  // namespace

int main() {
  const int fd = open("/proc/self/exe", O_RDONLY);
  if (fd < 0) return Fail("cannot read its own program file");
  ArchiveSource source;
  std::string problem;
  if (!LocateArchive(fd, source, problem)) return Fail(problem);
  std::vector<std::string> links;
  const bool unpacked = Unpack(source, links);
  close(fd);
  if (!unpacked) return ExitFailure;
  // A chain of links can reach out where no single link does.
  for (const std::string& link : links)
    if (!HostLinkStaysInside(".", link)) {
      unlink(link.c_str());
      return Fail("refused: the link " + link + " points outside");
    }
  std::fflush(stdout);
  return std::ferror(stdout) ? ExitFailure : 0;
}
