// When a listing of a host directory, taken once, still stands for the
// directory: while it is the same directory (device and inode) with the
// same change time. Every change of a directory's entries, by any process,
// moves its change time, but only in the steps of the clock the host
// stamps it with: a change within the step of the one before leaves the
// time as it was. So a listing is trusted only when it was taken a whole
// step after the directory's last change (ListingTrusted); one taken sooner
// serves the operation that took it and is read again after.
//
// Assumed: the directory's times are stamped by this host's clock, or by
// one that agrees with it within a step (a file server's); and the host
// reports a change once it is made (a network file system that caches what
// it reports of a directory shows the cache's age here too).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace dos {

struct ListingStamp {
  dev_t Device = 0;
  ino_t Inode = 0;
  struct timespec Changed {};
  bool Trusted = false;
  uint64_t Round = 0;  // the round that last found it standing
};

// The stamp of a listing taken at listedAt (before its reading started)
// of a directory the host described so.
ListingStamp StampOf(const struct stat& directory, const struct timespec& listedAt);
// True when a listing under that stamp still stands for the directory:
// found so earlier in the round that is on, else asked of the host (one
// look at the directory).
bool ListingStands(const std::string& directory, ListingStamp& stamp);

// The rule of the steps: times with a fraction of a second move with the
// kernel's coarse clock (a tick of 10 ms at 100 Hz, the slowest it runs),
// cut to the file system's own steps (10 ms at the coarsest, exFAT's);
// times of whole seconds are taken to move in FAT's steps of two seconds.
// Both with room to spare.
bool ListingTrusted(const struct timespec& changed, const struct timespec& listedAt);

// One operation that looks at directories several times (a path walked
// name by name, a PATH converted directory by directory): while a round
// is on, a listing found standing stands for the rest of the round without
// another look. Rounds nest; the outermost one counts. An operation opens
// one only where it makes no change of its own while it is on, and a new
// call of the file system starts a new one, so that it sees what others
// changed since the last.
class ListingRound {
 public:
  ListingRound();
  ~ListingRound();
  ListingRound(const ListingRound&) = delete;
  ListingRound& operator=(const ListingRound&) = delete;
};

}  // namespace dos
