#include "scheduler/commandtable.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dos/core/cp437.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/runtime.h"
#include "launcher/pathsearch.h"

Global<CommandTableRecord> CommandTable;
Global<CountedString<80>> DataFileName;

namespace {

// Names handed to DOS: text followed by a NUL.
struct NameBuffers {
  uint8_t Name[256];
  uint8_t Temporary[256];
};
Global<NameBuffers> Names;

constexpr auto FileName = "ZYKLOS.DAT"_cp437;
// The new content goes here first, so a failed write never costs the old file.
constexpr auto TemporaryName = "ZYKLOS.$$$"_cp437;
constexpr size_t DirectoryCapacity = 67;

// Entries of the layouts before the current one: 62 bytes, then with the
// alarm switch, then with the swap switch too.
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

constexpr uint16_t NameSlot = offsetof(NameBuffers, Name);
constexpr uint16_t TemporarySlot = offsetof(NameBuffers, Temporary);

FarPtr Asciiz(uint16_t slot, std::span<const uint8_t> text) {
  const FarPtr at = Names.Address() + slot;
  const size_t length = std::min<size_t>(text.size(), sizeof NameBuffers::Name - 1);
  const std::span<uint8_t> buffer = MemoryBytesAt(at, uint32_t(length + 1));
  std::copy_n(text.begin(), length, buffer.begin());
  buffer[length] = 0;
  return at;
}

CountedString<80> TemporaryFileName() {
  CountedString<80> name;
  name.Assign(DataFileName->Text().first(DirectoryPartLength(DataFileName->Text())));
  name.Append(TemporaryName);
  return name;
}

// Stops the program after a failed step of the save, without the new file.
[[noreturn]] void AbandonSave(FarPtr temporary, uint8_t error) {
  DosDelete(temporary);
  RunError(error);
}

template <class Old>
void ConvertEntry(const Old& old, CommandEntry& entry) {
  entry.Command.Assign(old.Command);
  entry.LastRun = old.LastRun;
  entry.IntervalDays = old.IntervalDays;
  entry.RunCount = old.RunCount;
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

template <class Old>
bool ReadOlderLayout(uint8_t openMode) {
  constexpr uint16_t size = sizeof(Old) * CommandCount;
  const DosAnswer opened = DosOpen(Asciiz(NameSlot, DataFileName->Text()), openMode);
  if (!opened.Ok()) return false;
  const FarPtr buffer = NewMem(size);
  const DosAnswer read = DosRead(opened.Value, buffer, size);
  const bool filled = read.Ok() && read.Value == size;
  if (filled) ConvertEntries<Old>(MemoryBytesAt(buffer, size), *CommandTable);
  FreeMem(buffer, size);
  CheckIo(DosClose(opened.Value).Error);
  if (filled) SaveCommandTable();
  return filled;
}

}  // namespace

void StartCommandTable() {
  PlaceGlobal(CommandTable);
  PlaceGlobal(DataFileName);
  PlaceGlobal(Names);
}

void ResetEntry(size_t k) {
  CommandEntry& entry = CommandTable->Entry(k);
  entry.Command.Clear();
  BlankFillTail(entry.Command, CommandLength);
  entry.LastRun = NeverRun;
  entry.IntervalDays = 0;
  entry.RunCount = 0;
  entry.ExitCodeAlarm = 0;
  entry.SwapOut = 0;
  entry.AbortAllowed = 1;
}

void ResetCommandTable() {
  CommandTable->TableDate = *Today;
  for (size_t k = 1; k <= CommandCount; ++k) ResetEntry(k);
}

void LocateDataFile() {
  // The program file: its own path, else the first PATH directory holding it.
  const CountedString<255> program = FindAlongPath(ParamStr(0).Text());
  CountedString<DirectoryCapacity> directory;
  directory.Assign(program.Text().first(DirectoryPartLength(program.Text())));
  DataFileName->Assign(directory);
  DataFileName->Append(FileName);
}

bool ReadCurrentLayout(uint16_t handle) {
  const DosAnswer read = DosRead(handle, CommandTable.Address(), sizeof(CommandTableRecord));
  CheckIo(DosClose(handle).Error);
  return read.Ok() && read.Value == sizeof(CommandTableRecord);
}

bool ReadLayout960(uint8_t openMode) { return ReadOlderLayout<Entry64>(openMode); }
bool ReadLayout945(uint8_t openMode) { return ReadOlderLayout<Entry63>(openMode); }
bool ReadLayout930(uint8_t openMode) { return ReadOlderLayout<Entry62>(openMode); }

TableLayout LayoutOfFileSize(uint64_t size) {
  if (size >= sizeof(CommandTableRecord)) return TableLayout::Current;
  if (size >= sizeof(Entry64) * CommandCount) return TableLayout::Entries64;
  if (size >= sizeof(Entry63) * CommandCount) return TableLayout::Entries63;
  if (size >= sizeof(Entry62) * CommandCount) return TableLayout::Entries62;
  return TableLayout::None;
}

bool TableFromFileBytes(std::span<const uint8_t> bytes, CommandTableRecord& table) {
  switch (LayoutOfFileSize(bytes.size())) {
    case TableLayout::Current: std::memcpy(&table, bytes.data(), sizeof table); return true;
    case TableLayout::Entries64: ConvertEntries<Entry64>(bytes, table); return true;
    case TableLayout::Entries63: ConvertEntries<Entry63>(bytes, table); return true;
    case TableLayout::Entries62: ConvertEntries<Entry62>(bytes, table); return true;
    case TableLayout::None: break;
  }
  return false;
}

void LoadCommandTable(uint8_t openMode) {
  const DosAnswer opened = DosOpen(Asciiz(NameSlot, DataFileName->Text()), openMode);
  if (!opened.Ok()) {
    SaveCommandTable();
    return;
  }
  if (ReadCurrentLayout(opened.Value)) return;
  // The failed read may have filled part of the table; the older readers
  // fill it only after a complete read.
  ResetCommandTable();
  if (ReadLayout960(openMode) || ReadLayout945(openMode) || ReadLayout930(openMode)) return;
  SaveCommandTable();
}

bool SaveCommandTable() {
  const FarPtr name = Asciiz(NameSlot, DataFileName->Text());
  const DosAnswer attributes = DosGetAttributes(name);
  // Creating over these fails under DOS; the replacement must not get round it.
  if (attributes.Ok() && (attributes.Value & (AttrReadOnly | AttrDirectory | AttrVolume)) != 0)
    return false;
  const FarPtr temporary = Asciiz(TemporarySlot, TemporaryFileName().Text());
  const DosAnswer created = DosCreate(temporary, 0);
  if (!created.Ok()) return false;
  const uint16_t handle = created.Value;
  const DosAnswer written = DosWrite(handle, CommandTable.Address(), sizeof(CommandTableRecord));
  if (!written.Ok() || written.Value != sizeof(CommandTableRecord)) {
    DosClose(handle);
    AbandonSave(temporary, written.Ok() ? RunErrorDiskWrite : uint8_t(Code(written.Error)));
  }
  const DosAnswer closed = DosClose(handle);
  if (!closed.Ok()) AbandonSave(temporary, uint8_t(Code(closed.Error)));
  const DosAnswer deleted = DosDelete(name);
  if (!deleted.Ok() && deleted.Error != DosError::FileNotFound)
    AbandonSave(temporary, uint8_t(Code(deleted.Error)));
  CheckIo(DosRename(temporary, name).Error);
  return true;
}
