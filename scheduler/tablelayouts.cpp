/*
 * Turns the bytes of a table file into the table record. The byte count picks a layout; the
 * current one is copied whole, an older one is converted entry by entry. Switches that an older
 * entry lacks get fixed values on the way.
 */
#include "scheduler/tablelayouts.h"

#include <cstring>

namespace {

template <class Old>
void ConvertEntry(const Old& old, CommandEntry& entry) {
  entry.Command.Assign(old.Fields.Command);
  entry.LastRun = old.Fields.LastRun;
  entry.IntervalDays = old.Fields.IntervalDays;
  entry.RunCount = old.Fields.RunCount;
  // Decided at compile time for each Old: Entry62 takes 1 here and 0 for SwapOut, Entry63 brings
  // its own alarm value, Entry64 brings both.
  if constexpr (requires { old.ExitCodeAlarm; })
    entry.ExitCodeAlarm = old.ExitCodeAlarm;
  else
    entry.ExitCodeAlarm = 1;
  if constexpr (requires { old.SwapOut; })
    entry.SwapOut = old.SwapOut;
  else
    entry.SwapOut = 0;
  entry.AbortAllowed = 1;
}

// The entries of an older layout's file, converted into the table.
template <class Old>
void ConvertEntries(std::span<const uint8_t> bytes, CommandTableRecord& table) {
  for (size_t k = 1; k <= CommandCount; ++k) {
    Old old;
    std::memcpy(&old, bytes.data() + sizeof(Old) * (k - 1), sizeof(Old));
    ConvertEntry(old, table.Entry(k));
  }
}

}  // namespace

uint16_t LayoutSize(TableLayout layout) {
  switch (layout) {
    case TableLayout::Current: return sizeof(CommandTableRecord);
    case TableLayout::Entries64: return sizeof(Entry64) * CommandCount;
    case TableLayout::Entries63: return sizeof(Entry63) * CommandCount;
    case TableLayout::Entries62: return sizeof(Entry62) * CommandCount;
    case TableLayout::None: break;
  }
  return 0;
}

TableLayout LayoutOfFileSize(uint64_t size) {
  // Longest first, as the first size that fits wins: 950 bytes miss 960 but reach 945, so they are
  // read as Entries63 and the last 5 are ignored.
  for (const TableLayout layout : {TableLayout::Current, TableLayout::Entries64,
                                   TableLayout::Entries63, TableLayout::Entries62})
    if (size >= LayoutSize(layout)) return layout;
  return TableLayout::None;
}

bool TableFromLayout(TableLayout layout, std::span<const uint8_t> bytes, CommandTableRecord& table) {
  switch (layout) {
    case TableLayout::Current: std::memcpy(&table, bytes.data(), sizeof table); return true;
    case TableLayout::Entries64: ConvertEntries<Entry64>(bytes, table); return true;
    case TableLayout::Entries63: ConvertEntries<Entry63>(bytes, table); return true;
    case TableLayout::Entries62: ConvertEntries<Entry62>(bytes, table); return true;
    case TableLayout::None: break;
  }
  return false;
}

// The layout chosen is never longer than bytes, which TableFromLayout relies on without testing
// it.
bool TableFromFileBytes(std::span<const uint8_t> bytes, CommandTableRecord& table) {
  return TableFromLayout(LayoutOfFileSize(bytes.size()), bytes, table);
}
