#include "dos/kernel/fs/temporary.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>

#include "dos/core/signals.h"

namespace {

constexpr size_t Slots = 4;
constexpr size_t PathBytes = 4096;
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                 SIGBUS,  SIGFPE, SIGILL, SIGABRT};

struct Slot {
  volatile sig_atomic_t Used = 0;
  char Path[PathBytes] = {};
};

struct TemporaryState {
  std::array<Slot, Slots> Marks;
  bool HandlersInstalled = false;
  struct sigaction Previous[std::size(EndingSignals)];
};
TemporaryState Temporary;

void RemoveMarked() {
  for (Slot& slot : Temporary.Marks) {
    if (slot.Used) unlink(slot.Path);
    slot.Used = 0;
  }
}

// Only async-signal-safe calls: the files go, then the signal takes the
// course it would have taken without this handler.
void RemoveOnSignal(int signal) {
  RemoveMarked();
  PassSignalOn(signal, EndingSignals, Temporary.Previous);
}

void InstallHandlers() {
  if (Temporary.HandlersInstalled) return;
  ChainSignalHandler(EndingSignals, RemoveOnSignal, Temporary.Previous);
  Temporary.HandlersInstalled = true;
}

void RestoreHandlers() {
  if (!Temporary.HandlersInstalled) return;
  RestoreSignalActions(EndingSignals, Temporary.Previous);
  Temporary.HandlersInstalled = false;
}

}  // namespace

DosError MarkTemporary(const std::string& hostPath) {
  if (hostPath.size() >= PathBytes) return DosError::TooManyOpenFiles;
  const auto free = std::find_if(Temporary.Marks.begin(), Temporary.Marks.end(),
                                 [](const Slot& slot) { return slot.Used == 0; });
  if (free == Temporary.Marks.end()) return DosError::TooManyOpenFiles;
  std::memcpy(free->Path, hostPath.c_str(), hostPath.size() + 1);
  free->Used = 1;
  InstallHandlers();
  return DosError::None;
}

// The handlers stay until the machine stops: without marks they only pass
// the signal on, and a program that swaps does so again and again.
void UnmarkTemporary(const std::string& hostPath) {
  for (Slot& slot : Temporary.Marks)
    if (slot.Used && hostPath == slot.Path) slot.Used = 0;
}

void RemoveTemporaryFiles() {
  RemoveMarked();
  RestoreHandlers();
}
