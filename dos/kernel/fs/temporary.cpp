#include "dos/kernel/fs/temporary.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <vector>

#include "dos/core/descriptor.h"
#include "dos/core/signals.h"
#include "dos/kernel/fs/hostfs.h"
#include "dos/kernel/fs/sharing.h"

namespace dos {

namespace {

constexpr size_t Slots = 4;
constexpr size_t PathBytes = 4096;

struct Slot {
  volatile sig_atomic_t Used = 0;
  int Fd = -1;  // owned by the slot while it is used
  dev_t Device = 0;
  ino_t Inode = 0;
  char Path[PathBytes] = {};
};

struct TemporaryState {
  std::array<Slot, Slots> Marks;
  bool HandlersInstalled = false;
  EndingSignalSet Signals;
  struct sigaction Previous[std::tuple_size_v<decltype(EndingSignalSet::Signals)>];
};
TemporaryState Temporary;

bool IsMarkedFile(const Slot& slot, const struct stat& info) {
  return info.st_dev == slot.Device && info.st_ino == slot.Inode;
}

// "/proc/self/fd/N" without allocating, for the signal handler.
void DescriptorLinkName(int fd, char (&name)[32]) {
  constexpr char Prefix[] = "/proc/self/fd/";
  char digits[12];
  size_t count = 0;
  do digits[count++] = char('0' + fd % 10);
  while ((fd /= 10) > 0);
  size_t at = 0;
  for (const char c : std::string_view(Prefix)) name[at++] = c;
  while (count > 0) name[at++] = digits[--count];
  name[at] = 0;
}

// False when the entry at the path is not the marked file.
bool UnlinkWhenMarkedFile(const Slot& slot, const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0 || !IsMarkedFile(slot, info)) return false;
  unlink(path);
  return true;
}

// Async-signal-safe: the file at its name, or else where its descriptor
// says it went, and only when the entry there is the marked file.
void RemoveSlotFile(const Slot& slot) {
  if (UnlinkWhenMarkedFile(slot, slot.Path)) return;
  char link[32];
  DescriptorLinkName(slot.Fd, link);
  char moved[PathBytes];
  const ssize_t length = readlink(link, moved, sizeof moved - 1);
  if (length <= 0) return;
  moved[length] = 0;
  UnlinkWhenMarkedFile(slot, moved);
}

void ReleaseSlot(Slot& slot) {
  slot.Used = 0;
  if (slot.Fd >= 0) close(slot.Fd);
  slot.Fd = -1;
}

void RemoveMarked() {
  for (Slot& slot : Temporary.Marks) {
    if (slot.Used) RemoveSlotFile(slot);
    ReleaseSlot(slot);
  }
}

// Only async-signal-safe calls: the files go, then the signal takes the
// course it would have taken without this handler.
void RemoveOnSignal(int signal) {
  RemoveMarked();
  PassSignalOn(signal, Temporary.Signals.View(), Temporary.Previous);
}

void InstallHandlers() {
  if (Temporary.HandlersInstalled) return;
  Temporary.Signals = EndingSignals();
  ChainSignalHandler(Temporary.Signals.View(), RemoveOnSignal, Temporary.Previous);
  Temporary.HandlersInstalled = true;
}

void RestoreHandlers() {
  if (!Temporary.HandlersInstalled) return;
  RestoreSignalActions(Temporary.Signals.View(), Temporary.Previous);
  Temporary.HandlersInstalled = false;
}

Slot* MarkOf(const std::string& hostPath) {
  for (Slot& slot : Temporary.Marks)
    if (slot.Used && hostPath == slot.Path) return &slot;
  return nullptr;
}

// What this process made: its own regular file under one name only.
bool MayBeMarked(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

// Left by a mark whose process has ended: the bit the mark set, and no
// lock of a mark or of an open anywhere.
bool IsLostTemporaryFile(const std::string& path) {
  struct stat entry;
  if (!HostLinkStat(path, entry) || !MayBeMarked(entry) || !(entry.st_mode & S_ISVTX)) return false;
  UniqueDescriptor fd;
  struct stat opened;
  return HostOpenToAskLocks(path, fd, opened) == DosError::None && opened.st_dev == entry.st_dev &&
         opened.st_ino == entry.st_ino &&
         !HostLockedElsewhere(fd.Get(), HostLockBase, HostLockBytes);
}

}  // namespace

DosError MarkTemporary(const std::string& hostPath) {
  if (hostPath.size() >= PathBytes) return DosError::TooManyOpenFiles;
  // A name marked again names the file there now.
  if (Slot* earlier = MarkOf(hostPath)) ReleaseSlot(*earlier);
  const auto free = std::find_if(Temporary.Marks.begin(), Temporary.Marks.end(),
                                 [](const Slot& slot) { return slot.Used == 0; });
  if (free == Temporary.Marks.end()) return DosError::TooManyOpenFiles;
  UniqueDescriptor fd;
  struct stat info;
  if (HostOpenToAskLocks(hostPath, fd, info) != DosError::None || !MayBeMarked(info))
    return DosError::AccessDenied;
  // Without the lock a later process could not tell this one alive, so
  // the file gets no bit that would let it be removed as lost.
  if (HostHoldSharedLock(fd.Get(), TemporaryLockByte, 1))
    HostSetFileMode(fd.Get(), (info.st_mode & 07777) | S_ISVTX);
  free->Fd = fd.Release();
  free->Device = info.st_dev;
  free->Inode = info.st_ino;
  std::memcpy(free->Path, hostPath.c_str(), hostPath.size() + 1);
  free->Used = 1;
  InstallHandlers();
  return DosError::None;
}

bool IsMarkedTemporary(const std::string& hostPath) { return MarkOf(hostPath) != nullptr; }

bool MarkedFileReplaced(const std::string& hostPath, const struct stat& info) {
  const Slot* slot = MarkOf(hostPath);
  return slot && !IsMarkedFile(*slot, info);
}

// The handlers stay until the machine stops: without marks they only pass
// the signal on, and a program that swaps does so again and again.
void UnmarkTemporary(const std::string& hostPath) {
  Slot* slot = MarkOf(hostPath);
  if (!slot) return;
  struct stat info;
  if (HostFileInfo(slot->Fd, info)) HostSetFileMode(slot->Fd, info.st_mode & 07777 & ~S_ISVTX);
  ReleaseSlot(*slot);
}

void RemoveMarkedFile(const std::string& hostPath) {
  Slot* slot = MarkOf(hostPath);
  if (!slot) return;
  RemoveSlotFile(*slot);
  ReleaseSlot(*slot);
}

void RemoveTemporaryFiles() {
  RemoveMarked();
  RestoreHandlers();
}

void RemoveLostTemporaryFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths)
    if (IsLostTemporaryFile(path)) HostRemoveFile(path);
}

}  // namespace dos
