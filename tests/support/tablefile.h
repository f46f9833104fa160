// The command table file in its stored form (85-byte entries and the
// table's date behind them), built and taken apart byte by byte at the
// places the records give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "scheduler/calendar.h"
#include "scheduler/commandtable.h"

inline constexpr size_t TableBytes = sizeof(CommandTableRecord);

inline void PutWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = char(value & 0xFF);
  bytes[at + 1] = char(value >> 8);
}

inline uint16_t WordAt(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// A date in its stored form.
inline std::string DateBytes(uint16_t year, uint16_t month, uint16_t day, uint16_t weekday) {
  std::string bytes(sizeof(DateStamp), '\0');
  PutWord(bytes, offsetof(DateStamp, Year), year);
  PutWord(bytes, offsetof(DateStamp, Month), month);
  PutWord(bytes, offsetof(DateStamp, Day), day);
  PutWord(bytes, offsetof(DateStamp, DayOfWeek), weekday);
  return bytes;
}

// An entry in the stored form.
struct Entry {
  std::string command;
  uint16_t year = 1980, month = 1, day = 1;
  uint8_t interval = 0;
  uint16_t runs = 0;
  uint8_t alarm = 0, swap = 0, abort = 1;
  uint16_t weekday = 0;  // of the last run
};

inline std::string EntryBytes(const Entry& e) {
  std::string bytes(sizeof(CommandEntry), '\0');
  constexpr size_t text = offsetof(CommandEntry, Command.chars);
  bytes.replace(text, CommandLength, std::string(CommandLength, ' '));
  const std::string command = Utf8ToCp437(e.command);
  bytes[offsetof(CommandEntry, Command.length)] = char(command.size());
  bytes.replace(text, command.size(), command);
  bytes.replace(offsetof(CommandEntry, LastRun), sizeof(DateStamp),
                DateBytes(e.year, e.month, e.day, e.weekday));
  bytes[offsetof(CommandEntry, IntervalDays)] = char(e.interval);
  PutWord(bytes, offsetof(CommandEntry, RunCount), e.runs);
  bytes[offsetof(CommandEntry, ExitCodeAlarm)] = char(e.alarm);
  bytes[offsetof(CommandEntry, SwapOut)] = char(e.swap);
  bytes[offsetof(CommandEntry, AbortAllowed)] = char(e.abort);
  return bytes;
}

// Fifteen entries as a new table has them, stored on 1995-06-15.
inline std::string DefaultTable() {
  std::string table;
  for (size_t k = 1; k <= CommandCount; ++k) table += EntryBytes({});
  return table + DateBytes(1995, 6, 15, 4);  // a Thursday
}

inline std::string TableFile(const std::vector<Entry>& entries) {
  std::string table = DefaultTable();
  for (size_t k = 0; k < entries.size(); ++k)
    table.replace(k * sizeof(CommandEntry), sizeof(CommandEntry), EntryBytes(entries[k]));
  return table;
}

inline std::string StoredEntry(const std::string& table, size_t k) {
  return table.substr((k - 1) * sizeof(CommandEntry), sizeof(CommandEntry));
}

// The table's date as stored, and whatever a longer file holds behind it.
inline std::string StoredTableDate(const std::string& table) {
  return table.substr(offsetof(CommandTableRecord, TableDate));
}
