// Directory entries as DOS sees them: attributes from the host (see
// dos/kernel/fs/hostfs.h), delete and rename. The personality
// enforces DOS rules itself, so they hold when the host would let root
// through: a read-only file is not written, created over or deleted, and a
// host directory without write bits takes no new or removed entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/kernel/calls.h"
#include "dos/kernel/errors.h"

namespace dos {

// Function 4300h. The root of a drive answers the directory attribute;
// a device answers 0.
DosAnswer GetAttributes(std::string_view name);
// Function 4301h: a file's read-only is kept as the host's write bits;
// hidden, system and archive, and read-only on a directory, have no host
// form and are taken without effect;
// volume label, a directory bit that does not fit the entry, or bits
// above archive answer 5.
DosError SetAttributes(std::string_view name, uint16_t attributes);
// Function 41h: no wildcards; a read-only or open file answers 5.
DosError DeleteFile(std::string_view name);
// Function 56h: same drive (17 otherwise); the new name must not exist (5);
// a directory only keeps its parent; an open file answers 5.
DosError RenameFile(std::string_view from, std::string_view to);
// Function E0h of this personality: the existing file becomes temporary
// (dos/kernel/fs/temporary.h), removed should a signal end the process.
DosError MarkTemporaryFile(std::string_view name);
// Function E1h of this personality: of the files a name matches (wildcards
// in its last part, as find first takes them; plain names, not aliases),
// those of this user that a mark of a process now ended held are removed;
// 3 when the directory is missing.
DosError RemoveLostTemporaryFilesIn(std::string_view pattern);

}  // namespace dos
