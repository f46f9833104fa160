// The command table: 15 numbered entries and the date of the table, kept
// in memory for the whole run and in ZYKLOS.DAT beside the program file.
#pragma once

#include <cstdint>
#include <span>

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

inline constexpr size_t CommandCount = 15;

// The file's current layout, byte for byte.
struct CommandTableRecord {
  CommandEntry Entries[CommandCount];
  DateStamp TableDate;

  // Entries are numbered 1 to 15.
  CommandEntry& Entry(size_t k) { return Entries[k - 1]; }
};
static_assert(sizeof(CommandTableRecord) == 1283);

extern Global<CommandTableRecord> CommandTable;
extern Global<CountedString<80>> DataFileName;

// Places the table, the file name and the name buffers in the data segment.
void StartCommandTable();

void ResetEntry(size_t k);
// TableDate := Today, every entry its defaults.
void ResetCommandTable();
// DataFileName := directory of the program file + ZYKLOS.DAT.
void LocateDataFile();

// Fills the table from the file, converting an older layout or writing the
// defaults as a new file; always leaves a usable table. openMode
// (OpenRead or OpenReadWrite) applies to the opens for reading.
void LoadCommandTable(uint8_t openMode);
// Replaces the file with the table; answers whether it was written. A
// file that cannot be created, or a read-only one, is left as it is and
// the answer is false; a failed write stops the program and leaves the
// previous file intact.
bool SaveCommandTable();

// The layout a file of that many bytes is read in: the current one from
// 1283 bytes on, else the longest older one it holds; none below 930.
enum class TableLayout : uint8_t { None, Entries62, Entries63, Entries64, Current };
TableLayout LayoutOfFileSize(uint64_t size);
// Fills the table from a file's bytes as the load reads them (an older
// layout converted into entries that had their defaults; TableDate then
// stays); false when the bytes hold no layout.
bool TableFromFileBytes(std::span<const uint8_t> bytes, CommandTableRecord& table);

// The steps of the load; each answers whether it filled the table.
bool ReadCurrentLayout(uint16_t handle);
bool ReadLayout960(uint8_t openMode);
bool ReadLayout945(uint8_t openMode);
bool ReadLayout930(uint8_t openMode);
