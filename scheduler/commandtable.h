// The command table: 15 numbered entries and the date of the table, kept
// in memory for the whole run (its file: tablefile.h), with the defaults
// an entry and the table take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "scheduler/calendar.h"

inline constexpr size_t CommandLength = 70;

// Identical in memory and in the file.
struct CommandEntry {
  CountedString<CommandLength> Command;  // length 0: a free entry
  DateStamp LastRun;
  uint8_t IntervalDays;
  Word RunCount;
  uint8_t ExitCodeAlarm;  // any non-zero byte is on
  uint8_t SwapOut;
  uint8_t AbortAllowed;
};
static_assert(sizeof(CommandEntry) == 85);
// Where the file has each field; readers of the file's bytes name them by
// offsetof.
static_assert(offsetof(CommandEntry, LastRun) == 71 && offsetof(CommandEntry, IntervalDays) == 79 &&
              offsetof(CommandEntry, RunCount) == 80 &&
              offsetof(CommandEntry, ExitCodeAlarm) == 82 &&
              offsetof(CommandEntry, SwapOut) == 83 && offsetof(CommandEntry, AbortAllowed) == 84);

inline constexpr size_t CommandCount = 15;

// The file's current layout, byte for byte.
struct CommandTableRecord {
  CommandEntry Entries[CommandCount];
  DateStamp TableDate;

  // Entries are numbered 1 to 15.
  CommandEntry& Entry(size_t k) { return Entries[k - 1]; }
};
static_assert(sizeof(CommandTableRecord) == 1283);
static_assert(offsetof(CommandTableRecord, TableDate) == 1275);

extern Global<CommandTableRecord> CommandTable;

// Places the table in the data segment.
void StartCommandTable();

void ResetEntry(size_t k);
// TableDate := Today, every entry its defaults.
void ResetCommandTable();
