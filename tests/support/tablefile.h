// The command table file in its stored form (85-byte entries and the
// table's date behind them), built and taken apart byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/core/cp437.h"

inline constexpr size_t TableBytes = 1283;

inline void PutWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = char(value & 0xFF);
  bytes[at + 1] = char(value >> 8);
}

inline uint16_t WordAt(const std::string& bytes, size_t at) {
  return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// An entry in the stored form.
struct Entry {
  std::string command;
  uint16_t year = 1980, month = 1, day = 1;
  uint8_t interval = 0;
  uint16_t runs = 0;
  uint8_t alarm = 0, swap = 0, abort = 1;
};

inline std::string EntryBytes(const Entry& e) {
  std::string bytes(85, '\0');
  bytes.replace(1, 70, std::string(70, ' '));
  const std::string command = Utf8ToCp437(e.command);
  bytes[0] = char(command.size());
  bytes.replace(1, command.size(), command);
  PutWord(bytes, 71, e.year);
  PutWord(bytes, 73, e.month);
  PutWord(bytes, 75, e.day);
  bytes[79] = char(e.interval);
  PutWord(bytes, 80, e.runs);
  bytes[82] = char(e.alarm);
  bytes[83] = char(e.swap);
  bytes[84] = char(e.abort);
  return bytes;
}

// Fifteen entries as a new table has them, stored on 1995-06-15.
inline std::string DefaultTable() {
  std::string table;
  for (int k = 0; k < 15; ++k) table += EntryBytes({});
  const char today[8] = {char(1995 & 0xFF), char(1995 >> 8), 6, 0, 15, 0, 4, 0};  // a Thursday
  return table + std::string(today, 8);
}

inline std::string TableFile(const std::vector<Entry>& entries) {
  std::string table = DefaultTable();
  for (size_t k = 0; k < entries.size(); ++k) table.replace(k * 85, 85, EntryBytes(entries[k]));
  return table;
}

inline std::string StoredEntry(const std::string& table, size_t k) {
  return table.substr((k - 1) * 85, 85);
}
