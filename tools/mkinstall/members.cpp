/*
 * Decides which archive members may be unpacked and puts them into text. AddMember judges one
 * member against those already in the list, so members must come in archive order. LinksLeadingOut
 * needs the finished list, because a link may lead through one that is added later. The path
 * checks share EachComponent for the splitting, and names pass through EscapedName before they
 * enter a refusal or a listing.
 */
#include "tools/mkinstall/members.h"

#include <cstdio>

#include "dos/core/text.h"
#include "installer/packagerun.h"

namespace {

// Linux follows at most this many links in one path; a longer chain is no
// link anyone needs.
constexpr int MaxLinkHops = 40;

// Calls take(part) for each component of a path, in order.
template <typename Take>
bool EachComponent(std::string_view path, Take take) {
  // An empty path still gives one empty part, and "a/b/" gives "a", "b" and "", so take has to
  // decide about empty parts. The walk ends at the first part it refuses.
  while (true) {
    const size_t slash = path.find('/');
    if (!take(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// Rebuilds the form in which Index holds a path; FollowsInside drops "." and empty parts and
// resolves ".." first, or the lookup would miss.
std::string Joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

// The pointer goes into Members, so it holds only until the next member is added.
const Member* Find(const MemberList& list, const std::string& path) {
  const auto it = list.Index.find(path);
  return it == list.Index.end() ? nullptr : &list.Members[it->second];
}

// Walks path from the directory at (components below the top), following
// the links among the members; at becomes where it leads. False when it
// climbs above the top or follows more than hops links.
bool FollowsInside(const MemberList& list, std::vector<std::string>& at, std::string_view path,
                   int& hops) {
  if (!path.empty() && path.front() == '/') return false;
  return EachComponent(path, [&](std::string_view part) {
    if (part.empty() || part == ".") return true;
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
      return true;
    }
    // The lookup needs the whole path, so the part goes on first. A link's name comes off again
    // because its target counts from the directory that holds it: with at = {a} and a/l -> ../b,
    // at becomes {a, l}, {a}, {} and then {b}.
    at.emplace_back(part);
    const Member* member = Find(list, Joined(at));
    // A path that is no member counts as a plain name, so a link to something outside the list's
    // knowledge passes as long as it stays below the top.
    if (!member || member->Type != MemberType::Link) return true;
    // The budget is shared through the whole recursion, which is what ends a loop: a link to
    // itself fails when it is followed for the 41st time.
    if (--hops < 0) return false;
    at.pop_back();
    return FollowsInside(list, at, member->LinkTarget, hops);
  });
}

std::string_view ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

}  // namespace

// One trailing '/' is dropped, no more: "a//" becomes "a/", whose last part is empty, and is
// refused.
bool IsSafeMemberPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.back() == '/') path.remove_suffix(1);
  return EachComponent(
      path, [](std::string_view part) { return !part.empty() && part != "." && part != ".."; });
}

// Depth starts as the number of directories above the member. For a/b/l it is 2, so ../../x goes
// 1, 0, 1 and passes, while ../../../x reaches -1. Links on the way are not looked up here; that
// is FollowsInside's work.
bool LinkStaysInside(std::string_view member, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  for (char c : member) depth += c == '/';
  if (!member.empty() && member.back() == '/') --depth;
  return EachComponent(target, [&](std::string_view part) {
    if (part == "..") return --depth >= 0;
    if (!part.empty() && part != ".") ++depth;
    return true;
  });
}

// The whole path is compared, so only names at the top are reserved: install.log is refused,
// docs/install.log is not. The trailing '/' goes first so that a directory of that name is caught
// too.
std::string_view ReservedNameReason(std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::span<const uint8_t> copyName = PackageCopyName;
  if (dos::SameWordIgnoringCase(
          path, {reinterpret_cast<const char*>(copyName.data()), copyName.size()}))
    return "the installer's copy of the package takes that name in the target";
  if (dos::SameWordIgnoringCase(path, InstallLogName))
    return "the package writes its log under that name in the target";
  return {};
}

std::string EscapedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, bytes from 0x80 would be negative and print as more than two hex
    // digits.
    const auto byte = uint8_t(c);
    if (byte > ' ' && byte < 0x7F && c != '\\') {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
      out += hex;
    }
  }
  return out;
}

bool UnescapeName(std::string_view text, std::string& name) {
  name.clear();
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lower-case digits are refused, since EscapedName writes upper case; each name thus has a
    // single escaped form.
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = uint8_t(text[i]);
    if (text[i] != '\\') {
      if (byte <= ' ' || byte >= 0x7F) return false;
      name += text[i];
      continue;
    }
    // Four characters must be left before the digits are read. On false, name keeps what was
    // decoded up to there.
    if (text.size() - i < 4 || text[i + 1] != 'x') return false;
    const int high = digit(text[i + 2]), low = digit(text[i + 3]);
    if (high < 0 || low < 0) return false;
    // \x20 gives 2 * 16 + 0 = 32, a space, which has to be escaped and is accepted; \x41 gives
    // 'A', which stands for itself and is refused.
    const char decoded = char(high * 16 + low);
    // Only what EscapedName writes: a byte it would have kept is no escape.
    if (EscapedName(std::string_view(&decoded, 1)).size() == 1) return false;
    name += decoded;
    i += 3;
  }
  return true;
}

std::string_view MemberTypeName(MemberType type) {
  switch (type) {
    case MemberType::File: return "file";
    case MemberType::Directory: return "directory";
    case MemberType::Link: return "link";
  }
  return "file";
}

// A refused member is still added, unless its path is there already, so that what lies below it is
// not refused for a lacking directory as well. The caller must therefore go by the answer, not by
// the list.
std::string AddMember(MemberList& list, Member member) {
  const std::string shown = EscapedName(member.Path);
  if (list.Index.contains(member.Path)) return "refused: " + shown + " appears twice";
  std::string problem;
  const std::string_view parent = ParentOf(member.Path);
  const Member* directory = parent.empty() ? nullptr : Find(list, std::string(parent));
  // An empty path fails the first test, before back() is called. A trailing '/' is refused because
  // "a/" and "a" would be two keys in Index for one place.
  if (!IsSafeMemberPath(member.Path) || member.Path.back() == '/') {
    problem = "refused: " + shown + " would land outside the target";
  } else if (const std::string_view reason = ReservedNameReason(member.Path); !reason.empty()) {
    problem = "refused: " + shown + ": " + std::string(reason);
  } else if (!parent.empty() && !directory) {
    problem = "refused: " + shown + " comes before its directory " + EscapedName(parent);
  } else if (directory && directory->Type == MemberType::Link) {
    problem = "refused: " + shown + " would be written through the link " + EscapedName(parent);
  } else if (directory && directory->Type == MemberType::File) {
    problem = "refused: " + shown + " lies inside the file " + EscapedName(parent);
  } else if (member.Type == MemberType::Link && !LinkStaysInside(member.Path, member.LinkTarget)) {
    problem = "refused: the link " + shown + " points outside";
  }
  // size() is the new member's position only before the push_back. parent and directory must not
  // be used from here on: the move and a growing vector can leave both dangling.
  list.Index.emplace(member.Path, list.Members.size());
  list.Members.push_back(std::move(member));
  return problem;
}

std::vector<std::string> LinksLeadingOut(const MemberList& list) {
  std::vector<std::string> refusals;
  for (const Member& member : list.Members) {
    if (member.Type != MemberType::Link || !IsSafeMemberPath(member.Path) ||
        !LinkStaysInside(member.Path, member.LinkTarget))
      continue;
    // The walk starts in the link's own directory, taken as plain names, because AddMember refuses
    // a member whose directory is a link.
    std::vector<std::string> at;
    EachComponent(ParentOf(member.Path), [&](std::string_view part) {
      if (!part.empty()) at.emplace_back(part);
      return true;
    });
    int hops = MaxLinkHops;
    if (!FollowsInside(list, at, member.LinkTarget, hops))
      refusals.push_back("refused: the link " + EscapedName(member.Path) +
                         " points outside or round in a loop, through the links of the package");
  }
  return refusals;
}

MemberCounts CountMembers(const MemberList& list) {
  MemberCounts counts;
  for (const Member& member : list.Members) {
    switch (member.Type) {
      case MemberType::File:
        ++counts.Files;
        counts.UnpackedBytes += member.Size;
        break;
      case MemberType::Directory: ++counts.Directories; break;
      case MemberType::Link: ++counts.Links; break;
    }
  }
  return counts;
}

std::string CountsText(const MemberCounts& counts) {
  return std::to_string(counts.Files) + " files, " + std::to_string(counts.Directories) +
         " directories, " + std::to_string(counts.Links) + " links; " +
         std::to_string(counts.UnpackedBytes) + " bytes unpacked";
}

std::string ListingLine(const Member& member) {
  char mode[8];
  // The mask leaves at most four octal digits, so the text fits. A line reads like "file 0644 12
  // docs/a"; directories and links show "-" for the size.
  std::snprintf(mode, sizeof mode, "%04o", unsigned(member.Mode & 07777));
  std::string line = std::string(MemberTypeName(member.Type)) + " " + mode + " " +
                     (member.Type == MemberType::File ? std::to_string(member.Size) : "-") + " " +
                     EscapedName(member.Path);
  if (member.Type == MemberType::Link) line += " -> " + EscapedName(member.LinkTarget);
  return line;
}
