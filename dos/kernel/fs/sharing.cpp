#include "dos/kernel/fs/sharing.h"

#include <unistd.h>

#include "dos/kernel/calls.h"
#include "dos/kernel/fs/hostfs.h"

namespace dos {

namespace {

// What an open holds, and what it may not meet in another open, as bits
// of the lock bytes.
enum LockBit : uint8_t {
  AccessRead = 1 << 0,
  AccessWrite = 1 << 1,
  DenyRead = 1 << 2,
  DenyWrite = 1 << 3,
  Compat = 1 << 4,
  NotCompat = 1 << 5,
};
constexpr unsigned LockBits = SharingLockBytes;
static_assert(NotCompat < 1 << LockBits);

bool Reads(uint8_t mode) { return (mode & AccessMask) != OpenWrite; }
bool Writes(uint8_t mode) { return (mode & AccessMask) != OpenRead; }

bool DeniesRead(uint8_t mode) {
  const uint8_t sharing = mode & SharingMask;
  return sharing == ShareDenyAll || sharing == ShareDenyRead;
}

bool DeniesWrite(uint8_t mode) {
  const uint8_t sharing = mode & SharingMask;
  return sharing == ShareDenyAll || sharing == ShareDenyWrite;
}

bool IsCompat(uint8_t mode) { return (mode & SharingMask) == ShareCompat; }

uint8_t Holds(uint8_t mode) {
  if (IsCompat(mode)) return Compat;
  return uint8_t(NotCompat | (Reads(mode) ? AccessRead : 0) | (Writes(mode) ? AccessWrite : 0) |
                 (DeniesRead(mode) ? DenyRead : 0) | (DeniesWrite(mode) ? DenyWrite : 0));
}

uint8_t Excludes(uint8_t mode) {
  if (IsCompat(mode)) return NotCompat;
  return uint8_t(Compat | (Reads(mode) ? DenyRead : 0) | (Writes(mode) ? DenyWrite : 0) |
                 (DeniesRead(mode) ? AccessRead : 0) | (DeniesWrite(mode) ? AccessWrite : 0));
}

// Calls f(offset, length) for each run of adjacent bits, so that a run
// takes one host call; false as soon as one answers false.
template <typename F>
bool ForEachRun(uint8_t bits, F f) {
  for (unsigned bit = 0; bit < LockBits;) {
    if (!(bits & (1u << bit))) {
      ++bit;
      continue;
    }
    unsigned end = bit;
    while (end < LockBits && (bits & (1u << end))) ++end;
    if (!f(HostLockBase + bit, uint64_t(end - bit))) return false;
    bit = end;
  }
  return true;
}

void Release(int fd, uint8_t bits) {
  ForEachRun(bits, [fd](uint64_t offset, uint64_t length) {
    HostReleaseLock(fd, offset, length);
    return true;
  });
}

bool LockedElsewhere(int fd, uint8_t bits) {
  return !ForEachRun(bits, [fd](uint64_t offset, uint64_t length) {
    return !HostLockedElsewhere(fd, offset, length);
  });
}

enum class Claim : uint8_t { Held, Conflict, NoLocks };

// Holds first and looks second, so that of two opens that exclude each
// other and race, at least one sees the other.
Claim TryClaim(int fd, uint8_t holds, uint8_t excludes) {
  if (!ForEachRun(holds, [fd](uint64_t offset, uint64_t length) {
        return HostHoldSharedLock(fd, offset, length);
      })) {
    Release(fd, holds);
    return Claim::NoLocks;
  }
  if (LockedElsewhere(fd, excludes)) {
    Release(fd, holds);
    return Claim::Conflict;
  }
  return Claim::Held;
}

struct SharingRetry {
  unsigned Attempts = 1000;
  unsigned PauseMilliseconds = 10;
};
SharingRetry Retry;

// Staggered by process, so that two that keep meeting drift apart.
void PauseBeforeRetry(unsigned attempt) {
  const unsigned pause = Retry.PauseMilliseconds;
  HostPause(pause / 2 + (pause ? unsigned(getpid() + attempt) % pause : 0));
}

}  // namespace

bool OpenElsewhere(int fd) {
  for (unsigned attempt = 0;; ++attempt) {
    if (!LockedElsewhere(fd, Compat | NotCompat)) return false;
    if (attempt + 1 >= Retry.Attempts) return true;
    PauseBeforeRetry(attempt);
  }
}

uint8_t SharingModeOf(uint8_t mode, bool readOnlyFile) {
  if (IsCompat(mode) && (mode & AccessMask) == OpenRead && readOnlyFile)
    return uint8_t(mode | ShareDenyWrite);
  return mode;
}

bool SharingAllows(uint8_t held, uint8_t wanted) { return (Holds(held) & Excludes(wanted)) == 0; }

DosError ClaimSharing(int fd, uint8_t mode) {
  const uint8_t holds = Holds(mode), excludes = Excludes(mode);
  for (unsigned attempt = 0;; ++attempt) {
    switch (TryClaim(fd, holds, excludes)) {
      case Claim::Held:
      case Claim::NoLocks: return DosError::None;
      case Claim::Conflict: break;
    }
    if (attempt + 1 >= Retry.Attempts) return DosError::SharingViolation;
    PauseBeforeRetry(attempt);
  }
}

void StartSharing() { Retry = SharingRetry{}; }

void SetSharingRetry(unsigned attempts, unsigned pauseMilliseconds) {
  Retry = {attempts, pauseMilliseconds};
}

}  // namespace dos
