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

// The environment block a child gets: every entry and a NUL, then one
// more NUL, on a paragraph boundary inside a heap block of its own.
struct EnvironmentCopyRecord {
  FarPtr Block;    // the heap block, nil when there is no copy
  Word BlockSize;  // bytes of the heap block
  FarPtr Copy;     // where the first string begins, offset 0
  Word Size;       // bytes of the copy; 0 when the table is empty
};
static_assert(sizeof(EnvironmentCopyRecord) == 12);

struct LauncherRecord {
  EnvironmentTableRecord EnvironmentTable;
  CountedString<255> CommandProcessorPath;    // empty until looked for, or when there is none
  CountedString<255> CommandProcessorArgs;    // what followed the path in COMSPEC, and a blank
  HostFunction<BeforeRunProc> BeforeRunHook;  // nil when not set
};
static_assert(PlainRecord<LauncherRecord>);

extern Global<LauncherRecord> Launcher;

// Places the launcher's record (empty state, no hook) and takes the
// snapshot of every environment string; part of InitLauncher.
void StartEnvironmentTable();

// Text of environment entry k (1-based) of the snapshot.
std::span<const uint8_t> EnvironmentEntry(uint16_t k);

// Builds the copy of the snapshot; false when memory is short. An empty
// snapshot gives no copy (Size 0).
bool MakeEnvironmentCopy(EnvironmentCopyRecord& copy);
// Frees the copy's block, if any, and clears the record.
void FreeEnvironmentCopy(EnvironmentCopyRecord& copy);

// The value of the first entry NAME=value whose name equals name without
// regard to letter case; empty when there is none.
CountedString<255> GetEnvVar(std::string_view name);
