// The launcher's state for the whole run and the environment snapshot
// taken at start.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"

// Called once per launch just before the child runs: kind, mode, program
// and tail (far pointers to counted strings); a non-zero answer cancels.
using BeforeRunProc = int16_t (*)(int16_t kind, int16_t mode, FarPtr program, FarPtr tail);

// The environment as it was at start: Entries points to Count far pointers
// in the heap, each to a counted string of its own length (NAME=value).
struct EnvironmentTableRecord {
  Word Count;
  FarPtr Entries;
};
static_assert(sizeof(EnvironmentTableRecord) == 6);

struct LauncherRecord {
  EnvironmentTableRecord EnvironmentTable;
  CountedString<255> CommandProcessorPath;    // empty until looked for
  HostFunction<BeforeRunProc> BeforeRunHook;  // nil when not set
};
static_assert(PlainRecord<LauncherRecord>);

extern Global<LauncherRecord> Launcher;

// Places the launcher's record (empty state, no hook) and takes the
// snapshot of every environment string; part of InitLauncher.
void StartEnvironmentTable();

// Text of environment entry k (1-based) of the snapshot.
std::span<const uint8_t> EnvironmentEntry(uint16_t k);

// The value of the first entry NAME=value whose name equals name without
// regard to letter case; empty when there is none.
CountedString<255> GetEnvVar(std::string_view name);
