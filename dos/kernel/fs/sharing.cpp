#include "dos/kernel/fs/sharing.h"

#include "dos/kernel/calls.h"

namespace {

bool Denies(uint8_t sharing, uint8_t access) {
  switch (sharing) {
    case ShareDenyAll: return true;
    case ShareDenyWrite: return access != OpenRead;
    case ShareDenyRead: return access != OpenWrite;
    default: return false;
  }
}

}  // namespace

bool SharingAllows(uint8_t held, uint8_t wanted) {
  const uint8_t heldSharing = held & SharingMask, wantedSharing = wanted & SharingMask;
  if (heldSharing == ShareCompat || wantedSharing == ShareCompat)
    return heldSharing == wantedSharing;
  return !Denies(heldSharing, wanted & AccessMask) && !Denies(wantedSharing, held & AccessMask);
}
