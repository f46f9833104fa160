// The layouts of the table file: the current one, which is the table
// record itself, and three older ones that are read and converted, never
// written. A file's layout is told by its length alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"

inline constexpr size_t OlderCommandLength = 50;

// What every entry of the layouts before the current one holds: the
// fields of the current entry before its switches, with a shorter command.
struct OlderEntryFields {
  CountedString<OlderCommandLength> Command;
  DateStamp LastRun;
  uint8_t IntervalDays;
  Word RunCount;
};
// The entries of those layouts: 62 bytes, then with the alarm switch, then
// with the swap switch too. Fifteen of them and nothing else make the file.
struct Entry62 {
  OlderEntryFields Fields;
};
struct Entry63 {
  OlderEntryFields Fields;
  uint8_t ExitCodeAlarm;
};
struct Entry64 {
  OlderEntryFields Fields;
  uint8_t ExitCodeAlarm;
  uint8_t SwapOut;
};
static_assert(sizeof(Entry64) == 64 && sizeof(Entry63) == 63 && sizeof(Entry62) == 62);
static_assert(offsetof(OlderEntryFields, LastRun) == 51 &&
              offsetof(OlderEntryFields, IntervalDays) == 59 &&
              offsetof(OlderEntryFields, RunCount) == 60 &&
              offsetof(Entry63, ExitCodeAlarm) == 62 && offsetof(Entry64, ExitCodeAlarm) == 62 &&
              offsetof(Entry64, SwapOut) == 63);

enum class TableLayout : uint8_t { None, Entries62, Entries63, Entries64, Current };

// The bytes a file of the layout holds; 0 for None.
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
