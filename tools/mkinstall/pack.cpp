/*
 * Builds a self-extracting package in memory from a directory tree. CollectMembers lists and
 * checks the tree, LinksLeadingOut judges the finished list, and WriteArchive then reads the files
 * and compresses them into an ArchiveSink that is limited to the room left. BuildPackage joins
 * extractor, archive and footer and has the whole sealed. The tree is visited twice, so
 * ArchiveMember compares what it finds with the list and gives up on a difference.
 */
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

#include "dos/core/descriptor.h"
#include "installer/checksum.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/members.h"
#include "tools/mkinstall/packageformat.h"
#include "tools/mkinstall/packagereader.h"

namespace fs = std::filesystem;

namespace {

// The most the space field of a description holds.
constexpr int64_t SpaceFieldLimit = 2147483647;

// tooLarge tells a full sink from other failures, which libarchive would report to WriteArchive in
// the same way.
struct ArchiveSink {
  std::string bytes;
  size_t limit = 0;
  bool tooLarge = false;
};

// Filling the sink exactly to its limit is allowed. A block that would pass it is dropped whole,
// and -1 makes libarchive fail the write.
la_ssize_t SinkWrite(struct archive*, void* data, const void* buffer, size_t length) {
  auto* sink = static_cast<ArchiveSink*>(data);
  if (sink->bytes.size() + length > sink->limit) {
    sink->tooLarge = true;
    return -1;
  }
  sink->bytes.append(static_cast<const char*>(buffer), length);
  return la_ssize_t(length);
}

using EntryPtr = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

std::string ReadLink(const fs::path& path, std::string& target) {
  char text[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), text, sizeof text - 1);
  if (n < 0) return "cannot read the link " + path.string() + ": " + std::strerror(errno);
  // readlink puts no terminator behind the text, so its answer is the only measure of the length.
  target.assign(text, size_t(n));
  return {};
}

// The members in a stable order: each directory's names sorted, parents
// first, each checked against the rules of the package.
std::string CollectMembers(const fs::path& root, const fs::path& directory, MemberList& members) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code forms do not throw; a failed step ends the loop, so error has to be looked at
  // behind it, or a partly read directory would pass for a complete one.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  if (error) return "cannot read the directory " + directory.string() + ": " + error.message();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path path = directory / name;
    struct stat st;
    // lstat shows a link as a link. Following it would pack the target's contents and could send
    // the recursion round in circles.
    if (lstat(path.c_str(), &st) != 0)
      return "cannot read " + path.string() + ": " + std::strerror(errno);
    Member member;
    // With the root /src, /src/docs/a becomes docs/a, the form that AddMember and Index work with.
    member.Path = path.lexically_relative(root).string();
    member.Mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      member.Type = MemberType::Directory;
    } else if (S_ISREG(st.st_mode)) {
      member.Size = st.st_size;
    } else if (S_ISLNK(st.st_mode)) {
      member.Type = MemberType::Link;
      if (std::string problem = ReadLink(path, member.LinkTarget); !problem.empty()) return problem;
      // AddMember tests the link's text too; testing it here first lets the message name the path
      // on the host.
      if (!LinkStaysInside(member.Path, member.LinkTarget) || !HostLinkStaysInside(root, path))
        return "the symbolic link " + path.string() + " points outside the directory";
    } else {
      return path.string() + " is neither a file, a directory nor a symbolic link";
    }
    // The directory has to be in the list before its contents, or AddMember would refuse them. The
    // member is copied, not moved, because its type is still needed below.
    if (std::string refusal = AddMember(members, member); !refusal.empty()) return refusal;
    if (member.Type == MemberType::Directory)
      if (std::string problem = CollectMembers(root, path, members); !problem.empty())
        return problem;
  }
  return {};
}

// The entry is made from a fresh lstat, while the checks were made on the list, so type, size and
// link target must still agree.
std::string ArchiveMember(struct archive* archive, const fs::path& root, const Member& member) {
  const fs::path path = root / member.Path;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return "cannot read " + path.string() + ": " + std::strerror(errno);
  const std::string changed = path.string() + " changed while it was being packed";
  EntryPtr entry(archive_entry_new(), archive_entry_free);
  archive_entry_copy_stat(entry.get(), &st);
  // The list holds directories without a trailing '/'; the archive gets one, and MemberOfEntry
  // takes it off again.
  archive_entry_set_pathname(
      entry.get(),
      (member.Type == MemberType::Directory ? member.Path + "/" : member.Path).c_str());
  // Owners mean nothing on the machine it is unpacked on.
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  // A file with several names on the host is stored in full under each, so its link count there
  // means nothing here.
  archive_entry_set_nlink(entry.get(), 1);
  UniqueDescriptor fd;
  if (member.Type == MemberType::Link) {
    std::string target;
    if (std::string problem = ReadLink(path, target); !problem.empty()) return problem;
    // Only the target in the list was checked, so a different one must not get into the archive.
    if (!S_ISLNK(st.st_mode) || target != member.LinkTarget) return changed;
    archive_entry_set_symlink(entry.get(), target.c_str());
  } else if (member.Type == MemberType::File) {
    // O_NOFOLLOW makes the open fail if a link has taken the file's place since the lstat.
    fd.Reset(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return "cannot read " + path.string() + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode) || st.st_size != member.Size) return changed;
  } else if (!S_ISDIR(st.st_mode)) {
    return changed;
  }
  const auto archiveProblem = [&] {
    return "cannot archive " + member.Path + ": " + ArchiveErrorText(archive);
  };
  if (archive_write_header(archive, entry.get()) != ARCHIVE_OK) return archiveProblem();
  // Only files have a descriptor; directories and links are complete with their header.
  if (!fd) return {};
  std::vector<char> buffer(1 << 16);
  off_t written = 0;
  long n;
  while ((n = ReadFully(fd.Get(), buffer.data(), buffer.size())) > 0) {
    if (archive_write_data(archive, buffer.data(), size_t(n)) != n) return archiveProblem();
    written += n;
  }
  // The header has already promised Size bytes. A file that shrank meanwhile ends with fewer
  // written, and the package is given up.
  if (n < 0 || written != member.Size) return changed;
  return {};
}

std::string WriteArchive(const fs::path& root, const MemberList& members, ArchiveSink& sink) {
  ArchivePtr archive(archive_write_new(), archive_write_free);
  archive_write_set_format_pax(archive.get());
  // Names are bytes: stored as they are, whatever the locale.
  archive_write_set_format_option(archive.get(), "pax", "hdrcharset", "BINARY");
  archive_write_add_filter_zstd(archive.get());
  archive_write_set_filter_option(archive.get(), "zstd", "compression-level", "19");
  // Without this the last block is padded to full block size, and the padding would count against
  // the limit and go into the package.
  archive_write_set_bytes_in_last_block(archive.get(), 1);
  if (archive_write_open2(archive.get(), &sink, nullptr, SinkWrite, nullptr, nullptr) != ARCHIVE_OK)
    return "cannot start the archive: " + ArchiveErrorText(archive.get());
  for (const Member& member : members.Members)
    if (std::string problem = ArchiveMember(archive.get(), root, member); !problem.empty())
      return problem;
  // Closing flushes what the compressor still holds into the sink, so the limit can be passed as
  // late as here. Leaving it to the destructor would lose the error.
  if (archive_write_close(archive.get()) != ARCHIVE_OK)
    return "cannot finish the archive: " + ArchiveErrorText(archive.get());
  return {};
}

}  // namespace

// package is assigned only at the very end and stays as it was on failure; counts is set before
// the archive is written, so it may be filled although the answer is a problem.
std::string BuildPackage(const std::string& directory, std::string_view extractor,
                         std::string& package, MemberCounts& counts) {
  std::error_code error;
  if (!fs::is_directory(directory, error)) return directory + " is not a directory";
  const fs::path root = fs::absolute(directory, error);
  MemberList members;
  if (std::string problem = CollectMembers(root, root, members); !problem.empty()) return problem;
  if (const std::vector<std::string> out = LinksLeadingOut(members); !out.empty())
    return out.front();
  counts = CountMembers(members);
  ArchiveSink sink;
  // The limit covers everything in front of the trailer, so the footer's 16 bytes come off first.
  // The comparison keeps the unsigned subtraction from wrapping: an extractor that fills the room
  // leaves 0, and the first bytes written set tooLarge.
  const size_t room = size_t(PackageDataLimit) - sizeof(ArchiveFooter);
  sink.limit = room > extractor.size() ? room - extractor.size() : 0;
  if (std::string problem = WriteArchive(root, members, sink); !problem.empty()) {
    if (!sink.tooLarge) return problem;
    return "the package of " + directory + " would exceed the limit of " +
           std::to_string(PackageDataLimit) +
           " bytes in front of the trailer (the extractor takes " +
           std::to_string(extractor.size()) + ", leaving " + std::to_string(sink.limit) +
           " for the compressed files); pack fewer or smaller files";
  }
  std::string data(extractor);
  data += sink.bytes;
  // The archive starts where the extractor ends. With 1000 bytes of extractor and 500 of archive
  // the footer says 1000 and 500, and FooterFits expects 1000 + 500 + 16 = 1516 bytes of data.
  const ArchiveFooter footer = MakeFooter(uint32_t(extractor.size()), uint32_t(sink.bytes.size()));
  data.append(reinterpret_cast<const char*>(&footer), sizeof footer);
  package = Sealed(std::move(data));
  return {};
}

// Both outcomes come back as text to show. The sum is made in 64 bits, so it can pass the field's
// limit and be reported: 2147483000 unpacked and a package of 1000 give 2147484000, which is 353
// too many.
std::string SpaceForDescription(const MemberCounts& counts, size_t packageBytes) {
  const int64_t space = counts.UnpackedBytes + int64_t(packageBytes);
  const std::string parts = std::to_string(counts.UnpackedBytes) + " unpacked, " +
                            std::to_string(packageBytes) + " of the package's copy";
  if (space > SpaceFieldLimit)
    return "the installation needs " + std::to_string(space) + " bytes (" + parts +
           "); the description's space holds at most " + std::to_string(SpaceFieldLimit) +
           ", so the installer cannot check that much room";
  return "for the description: space = " + std::to_string(space) + " (" + parts + ")";
}
