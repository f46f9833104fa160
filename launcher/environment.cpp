/*
 * Takes a snapshot of the program's environment strings into the heap at start and serves name
 * lookups and the child's environment block from it. StartEnvironmentTable has to run first, as it
 * places the Launcher record the other functions read. A block built by MakeEnvironmentCopy stays
 * allocated until its record goes to FreeEnvironmentCopy.
 */
#include "launcher/environment.h"

#include <algorithm>

#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"

Global<LauncherRecord> Launcher;

namespace {

// The pointer array must fit one heap block.
constexpr uint16_t MostEntries = 0xFFF0 / sizeof(FarPtr);

// k counts from 1: entry 3 lies 8 bytes into the array.
FarPtr& EntrySlot(uint16_t k) {
  return View<FarPtr>(Launcher->EnvironmentTable.Entries + uint16_t((k - 1) * sizeof(FarPtr)));
}

FarPtr CopyToHeap(const CountedString<255>& text) {
  const uint16_t size = uint16_t(text.Length() + 1);
  const FarPtr copy = NewMem(size);
  const std::span<uint8_t> bytes = MemoryBytesAt(copy, size);
  bytes[0] = uint8_t(text.Length());
  std::copy(text.Text().begin(), text.Text().end(), bytes.begin() + 1);
  return copy;
}

}  // namespace

void StartEnvironmentTable() {
  // Placed zero-filled: an empty table, no command processor, no hook.
  PlaceGlobal(Launcher);
  const uint16_t count = std::min(EnvCount(), MostEntries);
  if (count == 0) return;
  EnvironmentTableRecord& table = Launcher->EnvironmentTable;
  table.Entries = NewMem(uint16_t(count * sizeof(FarPtr)));
  for (uint16_t k = 1; k <= count; ++k) EntrySlot(k) = CopyToHeap(EnvStr(k));
  // Set last, as the loops over the table trust every slot up to Count.
  table.Count = count;
}

std::span<const uint8_t> EnvironmentEntry(uint16_t k) {
  const FarPtr entry = EntrySlot(k);
  return MemoryBytesAt(entry + 1, PeekByte(entry));
}

bool MakeEnvironmentCopy(EnvironmentCopyRecord& copy) {
  copy = {};
  uint32_t size = 0;
  for (uint16_t k = 1; k <= Launcher->EnvironmentTable.Count; ++k)
    size += EnvironmentEntry(k).size() + 1;
  if (size == 0) return true;
  // The NUL that closes the whole block.
  ++size;
  // Room to start on the next paragraph boundary.
  const uint32_t blockSize = size + 15;
  // Block sizes are 16-bit, so a copy of more than 65,520 bytes is refused.
  if (blockSize > 0xFFFF) return false;
  const FarPtr block = GetMem(uint16_t(blockSize));
  if (block.IsNil()) return false;
  // Rounds up to a multiple of 16: a block at 12345h starts its copy at 12350h, using 11 of the 15
  // spare bytes.
  const uint32_t start = (ToUnsigned(block.ToLinear()) + 15) & ~uint32_t(15);
  std::span<uint8_t> bytes = MemoryBytesAt(Linear(start), size);
  for (uint16_t k = 1; k <= Launcher->EnvironmentTable.Count; ++k) {
    const std::span<const uint8_t> entry = EnvironmentEntry(k);
    std::copy(entry.begin(), entry.end(), bytes.begin());
    bytes[entry.size()] = 0;
    // After the last entry exactly one byte is left, for the closing NUL.
    bytes = bytes.subspan(entry.size() + 1);
  }
  bytes[0] = 0;
  copy.Block = block;
  copy.BlockSize = uint16_t(blockSize);
  copy.Copy = FarPtr{uint16_t(start >> 4), 0};
  copy.Size = uint16_t(size);
  return true;
}

void FreeEnvironmentCopy(EnvironmentCopyRecord& copy) {
  // Takes the padded BlockSize, not Size; the cleared record makes a second call do nothing.
  if (!copy.Block.IsNil()) FreeMem(copy.Block, copy.BlockSize);
  copy = {};
}

CountedString<255> GetEnvVar(std::string_view name) {
  CountedString<255> value;
  value.Clear();
  for (uint16_t k = 1; k <= Launcher->EnvironmentTable.Count; ++k) {
    if (const auto found = EnvEntryValue(EnvironmentEntry(k), name)) {
      value.Assign(*found);
      break;
    }
  }
  return value;
}
