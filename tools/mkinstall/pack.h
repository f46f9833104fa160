// The package of a directory: the extractor, the archive of the files,
// the footer and the trailer.
#pragma once

#include <string>
#include <string_view>

#include "tools/mkinstall/members.h"

// The package of the directory's contents: extractor, archive, footer,
// trailer; counts of what it holds. Empty answer on success, else what is
// wrong, refusing what the package itself would refuse.
std::string BuildPackage(const std::string& directory, std::string_view extractor,
                         std::string& package, MemberCounts& counts);

// What the description's space should say: the files unpacked and the
// package's copy, which lies in the target while it runs; or that the
// field cannot hold that much.
std::string SpaceForDescription(const MemberCounts& counts, size_t packageBytes);
