// What a package may hold: members with relative names that stay inside
// the directory they are unpacked into, each directory before what it
// holds, and links that lead nowhere outside, also through each other.
// pack, the package itself and mkinstall's list and check apply the same
// rules. Names are bytes; EscapedName makes any of them safe to show.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The name the package takes in the target for its log (the installer's
// copy of the package takes PackageCopyName of installer/packagerun.h).
inline constexpr std::string_view InstallLogName = "INSTALL.LOG";

enum class MemberType : uint8_t { File, Directory, Link };

struct Member {
  std::string Path;  // relative, without a trailing '/'
  MemberType Type = MemberType::File;
  uint32_t Mode = 0;       // permission bits
  int64_t Size = 0;        // bytes of a file; 0 otherwise
  std::string LinkTarget;  // of a link
};

// The members in archive order, with an index by path.
struct MemberList {
  std::vector<Member> Members;
  std::unordered_map<std::string, size_t> Index;
};

struct MemberCounts {
  size_t Files = 0, Directories = 0, Links = 0;
  int64_t UnpackedBytes = 0;  // the files' bytes
};

// Relative, not empty, no "." or ".." component, no empty component
// except a trailing '/' of a directory.
bool IsSafeMemberPath(std::string_view path);
// A link at member whose target, taken textually from the member's
// directory, never climbs above the top.
bool LinkStaysInside(std::string_view member, std::string_view target);
// Why a member may not take that name (a name of the installer's or the
// package's own at the top, in any case); empty when it may.
std::string_view ReservedNameReason(std::string_view path);

// Bytes from '!' to '~' stand for themselves except '\'; every other byte
// is written \xHH, so an escaped name is one word of printable ASCII.
std::string EscapedName(std::string_view name);
// The reverse; false on a text that EscapedName does not write.
bool UnescapeName(std::string_view text, std::string& name);

std::string_view MemberTypeName(MemberType type);

// Adds the member (a second one of the same path is not added) and
// answers why it may not be unpacked, or empty: its name, its directory
// (an earlier directory member, never a link or a file), a link that
// climbs out by its own text.
std::string AddMember(MemberList& list, Member member);
// Every link that leads out of the top, following the links among the
// members (chains, loops), one refusal each; links that AddMember refused
// already are left out.
std::vector<std::string> LinksLeadingOut(const MemberList& list);

MemberCounts CountMembers(const MemberList& list);
// "3 files, 2 directories, 1 links; 1234 bytes unpacked"
std::string CountsText(const MemberCounts& counts);
// One line of a listing: type, mode, size, name (and a link's target).
std::string ListingLine(const Member& member);
