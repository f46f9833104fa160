// What an archive member may name: a relative path that stays inside the
// directory it is unpacked into, and links that stay there too.
#pragma once

#include <string_view>

// Relative, not empty, no "." or ".." component, no empty component
// except a trailing '/' of a directory.
inline bool IsSafeMemberPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.back() == '/') path.remove_suffix(1);
  while (true) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

// A symbolic link at member whose target, taken from the member's
// directory, never climbs above the top.
inline bool LinkStaysInside(std::string_view member, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  for (char c : member) depth += c == '/';
  if (!member.empty() && member.back() == '/') --depth;
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view part = target.substr(0, slash);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return true;
}
