// INSTALL.CFG: one record of 684 bytes, the same in the file and in
// memory. Text fields keep their length byte plain and their characters
// scrambled with the installer's key bytes. Shared by the installer and
// the tool that writes the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/types.h"
#include "dos/runtime/countedstring.h"
#include "screen/descramble.h"

inline constexpr size_t InfoLineCount = 7;

struct InstallerConfigRecord {
  CountedString<60> ProgramTitle;
  CountedString<50> DefaultTarget;  // a full path with drive letter
  CountedString<70> InfoLines[InfoLineCount];
  DWord RequiredSpace;  // signed bytes, stored plain
  CountedString<70> ClosingLine;

  // Lines are numbered 1 to 7.
  CountedString<70>& InfoLine(size_t i) { return InfoLines[i - 1]; }
  int32_t Space() const { return int32_t(uint32_t(RequiredSpace)); }
};
static_assert(sizeof(InstallerConfigRecord) == 684);
static_assert(offsetof(InstallerConfigRecord, DefaultTarget) == 61);
static_assert(offsetof(InstallerConfigRecord, InfoLines) == 112);
static_assert(offsetof(InstallerConfigRecord, RequiredSpace) == 609);
static_assert(offsetof(InstallerConfigRecord, ClosingLine) == 613);

// The installer's key bytes, the same pair for every text field. They only
// keep the texts from being read at a glance; they protect nothing.
inline constexpr uint8_t ConfigFirstKey = 0x3D;
inline constexpr uint8_t ConfigSecondKey = 0xA6;

// Scrambling is its own inverse: this turns stored texts into plain ones
// and plain ones into stored ones. A length byte above a field's capacity
// becomes the capacity.
inline void DescrambleConfigTexts(InstallerConfigRecord& config) {
  const auto apply = [](auto& field) {
    field = Descramble(field, ConfigFirstKey, ConfigSecondKey);
  };
  apply(config.ProgramTitle);
  apply(config.DefaultTarget);
  apply(config.ClosingLine);
  for (auto& line : config.InfoLines) apply(line);
}
