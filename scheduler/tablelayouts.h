// The layouts of the table file: the current one, which is the table
// record itself, and three older ones that are read and converted, never
// written. A file's layout is told by its length alone.
#pragma once

#include <cstdint>
#include <span>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"

// Entries of the layouts before the current one: 62 bytes, then with the
// alarm switch, then with the swap switch too. Fifteen of them and
// nothing else make the file.
struct Entry62 {
  CountedString<50> Command;
  DateStamp LastRun;
  uint8_t IntervalDays;
  Word RunCount;
};
struct Entry63 : Entry62 {
  uint8_t ExitCodeAlarm;
};
struct Entry64 : Entry63 {
  uint8_t SwapOut;
};
static_assert(sizeof(Entry64) == 64 && sizeof(Entry63) == 63 && sizeof(Entry62) == 62);

enum class TableLayout : uint8_t { None, Entries62, Entries63, Entries64, Current };

// The bytes a file of the layout holds: 1283, 960, 945, 930; 0 for None.
uint16_t LayoutSize(TableLayout layout);
// The layout a file of that many bytes is read in: the current one from
// 1283 bytes on, else the longest older one it holds; none below 930.
TableLayout LayoutOfFileSize(uint64_t size);

// Fills the table from bytes of the layout, at least LayoutSize of them:
// the current layout copied, an older one converted into entries that had
// their defaults (TableDate then stays); false for None.
bool TableFromLayout(TableLayout layout, std::span<const uint8_t> bytes, CommandTableRecord& table);
// The same in the layout of the bytes' count, as the load reads a file.
bool TableFromFileBytes(std::span<const uint8_t> bytes, CommandTableRecord& table);
