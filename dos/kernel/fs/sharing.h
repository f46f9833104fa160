// File sharing: the sharing modes of opens and creates, as DOS has them
// with file sharing loaded. Compatibility mode opens go together with each
// other only; the other modes deny what they name to every other open, and
// an open must not ask for what an earlier one denies. A compatibility
// mode open for reading of a read-only file counts as deny-write, so it
// goes together with other deny-write readers.
//
// The rules hold between the handles of this machine (SharingAllows, over
// the system file table) and against other host processes, through host
// locks on the open file (ClaimSharing): each open holds shared locks on
// bytes far beyond any DOS file's end that name its access and what it
// denies, and a new open fails when another holds a byte that its own
// access or denial excludes. A conflict answers 32 (the dispatcher turns
// it into 5, keeping 32 as the extended error).
#pragma once

#include <cstdint>

#include "dos/kernel/calls.h"
#include "dos/kernel/errors.h"

namespace dos {

// The host lock bytes lie far beyond the 4 GB a DOS file can reach, so no
// record lock meets them: the sharing modes take the first LockBytes, the
// mark of a temporary file (dos/kernel/fs/temporary.h) the one after them.
inline constexpr uint64_t HostLockBase = uint64_t(1) << 40;
inline constexpr uint64_t SharingLockBytes = 6;
inline constexpr uint64_t TemporaryLockByte = HostLockBase + SharingLockBytes;
inline constexpr uint64_t HostLockBytes = SharingLockBytes + 1;

// The mode the rules apply to: a compatibility mode read of a read-only
// file becomes deny-write.
uint8_t SharingModeOf(uint8_t mode, bool readOnlyFile);
// True when an open with mode wanted may join one with mode held.
bool SharingAllows(uint8_t held, uint8_t wanted);
// Takes the host locks of an open with the mode on fd, waiting a while
// (as DOS retries a sharing conflict) for other processes to close theirs;
// 32 when they do not. A descriptor that cannot hold locks (one open only
// for writing) takes none and is let through.
DosError ClaimSharing(int fd, uint8_t mode);
// True when an open of another process holds the file (fd, any open of
// it that can hold locks) also after the wait of ClaimSharing, as when
// DOS refuses to delete a file in use.
bool OpenElsewhere(int fd);
// How long ClaimSharing waits: attempts, with a pause of about the given
// milliseconds between them. StartSharing sets about ten seconds (1000 x
// 10 ms), long enough for another program's load or save of a file and
// short enough that a file held for good gives an answer.
void StartSharing();
void SetSharingRetry(unsigned attempts, unsigned pauseMilliseconds);

}  // namespace dos
