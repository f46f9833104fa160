// The one boundary of host processes: a DOS program's child runs as a host
// process with exactly the standard descriptors, environment and directory
// given and no other descriptor. It runs in a process group of its own
// that has the terminal in the foreground while it runs; meanwhile the
// parent ignores the terminal's interrupt and quit keys, as a DOS parent
// leaves Ctrl-Break to its child.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/core/descriptor.h"
#include "dos/kernel/errors.h"

namespace dos {

struct HostChildRequest {
  std::string Program;                   // host path
  std::vector<std::string> Arguments;    // argument 0 included
  std::vector<std::string> Environment;  // NAME=value
  std::string Directory;                 // "" = where the host process stands
  // Become the child's descriptors 0, 1 and 2; an empty one stays closed.
  std::array<UniqueDescriptor, 3> Standard;
};

enum class HostChildEnd : uint8_t { Exited, Interrupted, Killed };

struct HostChildOutcome {
  // The host did not start the program: 2, 3, 5 (no permission), 8, 11
  // (not a format the host runs).
  DosError Error = DosError::None;
  HostChildEnd End = HostChildEnd::Exited;
  uint8_t Code = 0;  // the exit code, or the number of the signal that ended it
};

HostChildOutcome RunHostChild(const HostChildRequest& request);

// True when the host file has an execute bit.
bool HostMayExecute(const std::string& path);

// The host's own entries that configure the machine (DOS_*), which every
// child inherits so that nested programs see the same machine.
std::vector<std::string> HostMachineSettings();

}  // namespace dos
