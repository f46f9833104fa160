/*
 * Reads the archive inside a package through libarchive and turns its entries into a checked
 * MemberList. StartReading connects libarchive to ReadFromPackage, which hands it the archive's
 * bytes and nothing behind them. ReadMemberList passes each entry through MemberOfEntry and
 * AddMember and gathers the refusals, and the two printing functions show the result. Nothing is
 * unpacked here.
 */
#include "tools/mkinstall/packagereader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

constexpr size_t ReadChunk = 1 << 16;

// Answers 0 at the archive's end, so footer and trailer do not reach libarchive. An archive of
// 70000 bytes comes as 65536, then 4464, then 0 when the reads are full. pread with its own
// position leaves the descriptor's offset alone.
la_ssize_t ReadFromPackage(struct archive*, void* data, const void** buffer) {
  auto* reading = static_cast<ArchiveReading*>(data);
  const off_t end = reading->Source.Offset + reading->Source.Bytes;
  const size_t want = size_t(std::min<off_t>(off_t(reading->Buffer.size()), end - reading->Next));
  ssize_t n = 0;
  if (want > 0) do
      n = pread(reading->Source.Fd, reading->Buffer.data(), want, reading->Next);
    while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  reading->Next += n;
  *buffer = reading->Buffer.data();
  return n;
}

}  // namespace

std::string ArchiveErrorText(struct archive* archive) {
  // The text is null when libarchive has recorded no error.
  const char* text = archive_error_string(archive);
  return text ? text : "failed";
}

std::string StartReading(const PackageArchive& source, ArchiveReading& reading) {
  reading.Source = source;
  // Position and buffer must be ready before the open, which already reads in order to recognise
  // the compression. libarchive keeps the address of reading, so it must not move while the
  // archive is in use.
  reading.Next = source.Offset;
  reading.Buffer.resize(ReadChunk);
  reading.Archive.reset(archive_read_new());
  struct archive* archive = reading.Archive.get();
  archive_read_support_format_tar(archive);
  archive_read_support_filter_zstd(archive);
  archive_read_support_filter_gzip(archive);
  if (archive_read_open(archive, &reading, nullptr, ReadFromPackage, nullptr) != ARCHIVE_OK)
    return "the archive cannot be opened: " + ArchiveErrorText(archive);
  return {};
}

// The member is filled as far as possible even when the answer is a refusal, because
// ReadMemberList adds it all the same.
std::string MemberOfEntry(struct archive_entry* entry, Member& member) {
  const char* name = archive_entry_pathname(entry);
  member = Member{};
  member.Path = name ? name : "";
  const std::string shown = EscapedName(member.Path);
  if (member.Path.empty()) return "refused: a member without a name";
  // A directory's trailing '/' goes; an unsafe name stays as it came, for AddMember's refusal.
  if (IsSafeMemberPath(member.Path) && member.Path.back() == '/') member.Path.pop_back();
  member.Mode = uint32_t(archive_entry_perm(entry)) & 0777;
  // This comes before the type, since a hard link can call itself a regular file.
  if (archive_entry_hardlink(entry)) return "refused: " + shown + " is a hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      member.Type = MemberType::File;
      member.Size = archive_entry_size(entry);
      if (member.Size < 0) return "refused: " + shown + " has no size";
      return {};
    case AE_IFDIR: member.Type = MemberType::Directory; return {};
    case AE_IFLNK: {
      member.Type = MemberType::Link;
      const char* target = archive_entry_symlink(entry);
      if (!target) return "refused: the link " + shown + " has no target";
      member.LinkTarget = target;
      // Linux ignores a symbolic link's own mode, so a fixed one keeps listings alike.
      member.Mode = 0777;
      return {};
    }
    default: return "refused: " + shown + " is neither a file, a directory nor a link";
  }
}

std::vector<std::string> ReadMemberList(const PackageArchive& source, MemberList& list) {
  list = MemberList{};
  std::vector<std::string> problems;
  ArchiveReading reading;
  if (std::string problem = StartReading(source, reading); !problem.empty()) return {problem};
  struct archive* archive = reading.Archive.get();
  struct archive_entry* entry;
  while (true) {
    const int status = archive_read_next_header(archive, &entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings count as broken too. Nothing behind this point can be relied on, so reading ends
    // without the check of the links.
    if (status != ARCHIVE_OK) {
      problems.push_back("the archive is broken: " + ArchiveErrorText(archive));
      return problems;
    }
    Member member;
    std::string refusal = MemberOfEntry(entry, member);
    // AddMember runs even after a refusal, so that members below this one find their directory.
    // The entry's own refusal takes precedence, which leaves one message per member.
    if (std::string added = AddMember(list, std::move(member)); refusal.empty())
      refusal = std::move(added);
    if (!refusal.empty()) problems.push_back(std::move(refusal));
    // Skipping still reads the data through the decompressor, so damage inside a file's contents
    // shows up here.
    if (archive_read_data_skip(archive) != ARCHIVE_OK) {
      problems.push_back("the archive is broken: " + ArchiveErrorText(archive));
      return problems;
    }
  }
  // Links can lead through members that come later, so this waits for the complete list.
  for (std::string& refusal : LinksLeadingOut(list)) problems.push_back(std::move(refusal));
  return problems;
}

namespace {

bool Report(const std::vector<std::string>& problems, const std::string& prefix) {
  for (const std::string& problem : problems)
    std::fprintf(stderr, "%s: %s\n", prefix.c_str(), problem.c_str());
  return problems.empty();
}

}  // namespace

bool PrintMemberListing(const PackageArchive& source, const std::string& prefix) {
  MemberList list;
  const std::vector<std::string> problems = ReadMemberList(source, list);
  for (const Member& member : list.Members) std::printf("%s\n", ListingLine(member).c_str());
  std::printf("%s\n", CountsText(CountMembers(list)).c_str());
  // Flushing puts the listing ahead of the problems on stderr, and lets ferror see a write that
  // failed only now.
  std::fflush(stdout);
  return Report(problems, prefix) && !std::ferror(stdout);
}

bool PrintPackageCheck(const PackageArchive& source, const std::string& name,
                       const std::string& prefix) {
  MemberList list;
  const std::vector<std::string> problems = ReadMemberList(source, list);
  // No sum is made here: source must come from OpenPackageArchive, which has compared data and
  // trailer.
  std::printf("%s: trailer intact (checksum %08X)\n", name.c_str(), source.Checksum);
  if (!problems.empty()) {
    std::fflush(stdout);
    return Report(problems, prefix);
  }
  std::printf("%s: archive read to its end; every one of its %zu members may be unpacked (%s)\n",
              name.c_str(), list.Members.size(), CountsText(CountMembers(list)).c_str());
  return true;
}
