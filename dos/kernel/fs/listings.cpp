/*
 * Decides whether a directory listing read earlier may be used again. StampOf records the
 * directory's identity, change time and current round; ListingStands later compares them with a
 * fresh look, unless the round already vouches for it. Rounds is shared, unlocked state that
 * ListingRound objects count up and down.
 */
#include "dos/kernel/fs/listings.h"

#include "dos/kernel/fs/hostfs.h"

namespace dos {

namespace {

constexpr int64_t NanosecondsPerSecond = 1'000'000'000;
constexpr int64_t FineStep = 50'000'000;
constexpr int64_t WholeSecondStep = 3 * NanosecondsPerSecond;

struct RoundState {
  uint64_t Number = 0;  // of the outermost round on, or of the last one
  unsigned Depth = 0;
};
RoundState Rounds;

int64_t Nanoseconds(const struct timespec& time) {
  return int64_t(time.tv_sec) * NanosecondsPerSecond + time.tv_nsec;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Numbers start at 1, so 0 can mean that no round is on.
uint64_t RoundOn() { return Rounds.Depth == 0 ? 0 : Rounds.Number; }

// Found standing in the round that is on.
bool StoodThisRound(const ListingStamp& stamp) {
  return RoundOn() != 0 && stamp.Round == RoundOn();
}

}  // namespace

bool ListingTrusted(const struct timespec& changed, const struct timespec& listedAt) {
  // Changed at 10.2 s and listed at 10.26 s passes, 60 ms against 50; changed at 10 s exactly and
  // listed at 12.5 s fails against 3 s.
  const int64_t step = changed.tv_nsec == 0 ? WholeSecondStep : FineStep;
  return Nanoseconds(listedAt) - Nanoseconds(changed) >= step;
}

ListingStamp StampOf(const struct stat& directory, const struct timespec& listedAt) {
  return {directory.st_dev, directory.st_ino, directory.st_ctim,
          ListingTrusted(directory.st_ctim, listedAt), RoundOn()};
}

bool ListingStands(const std::string& directory, ListingStamp& stamp) {
  if (StoodThisRound(stamp)) return true;
  struct stat info;
  if (!stamp.Trusted || HostStat(directory, info) != DosError::None ||
      info.st_dev != stamp.Device || info.st_ino != stamp.Inode ||
      !SameTime(info.st_ctim, stamp.Changed))
    return false;
  stamp.Round = RoundOn();
  return true;
}

ListingRound::ListingRound() {
  if (Rounds.Depth++ == 0) ++Rounds.Number;
}

ListingRound::~ListingRound() { --Rounds.Depth; }

}  // namespace dos
