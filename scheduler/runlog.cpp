#include "scheduler/runlog.h"

#include <algorithm>
#include <cstddef>

#include "dos/core/memory.h"
#include "dos/core/text.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/global.h"
#include "dos/runtime/runtime.h"
#include "scheduler/tablefile.h"

namespace {

// Names handed to DOS: text followed by a NUL.
struct RunLogNamesRecord {
  uint8_t Log[256];
  uint8_t Older[256];
};
Global<RunLogNamesRecord> RunLogNames;

constexpr uint16_t ChunkBytes = 4096;
// Rounds of an open that finds the log made or gone meanwhile.
constexpr unsigned OpenRounds = 4;
// No line the pass writes is shorter, so a shorter log needs no count.
constexpr uint32_t ShortestLine = 36;

FarPtr NameOf(uint16_t slot, std::string_view name) {
  return PokeAsciiz(RunLogNames.Address() + slot, PathBesideTable(AsBytes(name)).Text(),
                    sizeof RunLogNamesRecord::Log);
}
FarPtr LogFile() { return NameOf(offsetof(RunLogNamesRecord, Log), RunLogName); }
FarPtr OlderFile() { return NameOf(offsetof(RunLogNamesRecord, Older), OlderRunLogName); }

// The log held for appending: opened deny-write, which waits for another
// program's line; a log that is not there is made new (5Bh), so that two
// programs never empty each other's.
DosAnswer HoldLog() {
  for (unsigned round = 0; round < OpenRounds; ++round) {
    const DosAnswer opened = DosOpen(LogFile(), OpenReadWrite | ShareDenyWrite);
    if (opened.Error != DosError::FileNotFound) return opened;
    const DosAnswer created = DosCreateNew(LogFile(), 0);
    if (created.Error != DosError::FileExists) return created;
  }
  return {DosError::FileNotFound, 0};
}

bool SeekTo(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
  return DosSeek(handle, origin, offset, position).Ok();
}

// False when the last byte of a log that is not empty is no LF: the end of
// a line cut short.
bool EndsWithLineEnd(uint16_t handle, uint32_t size, FarPtr chunk) {
  uint32_t position = 0;
  if (size == 0) return true;
  if (!SeekTo(handle, SeekStart, int32_t(size - 1), position)) return true;
  const DosAnswer read = DosRead(handle, chunk, 1);
  return !read.Ok() || read.Value != 1 || PeekByte(chunk) == '\n';
}

uint32_t CountLines(uint16_t handle, FarPtr chunk) {
  uint32_t position = 0, lines = 0;
  if (!SeekTo(handle, SeekStart, 0, position)) return 0;
  for (;;) {
    const DosAnswer read = DosRead(handle, chunk, ChunkBytes);
    if (!read.Ok() || read.Value == 0) return lines;
    const auto bytes = MemoryBytesAt(chunk, read.Value);
    lines += uint32_t(std::count(bytes.begin(), bytes.end(), uint8_t('\n')));
  }
}

// The log's content as the older log, complete and on the disk; false
// (the older log perhaps cut) when it could not be written.
bool CopyToOlder(uint16_t handle, FarPtr chunk) {
  uint32_t position = 0;
  if (!SeekTo(handle, SeekStart, 0, position)) return false;
  const DosAnswer created = DosCreate(OlderFile(), 0);
  if (!created.Ok()) return false;
  bool copied = true;
  for (;;) {
    const DosAnswer read = DosRead(handle, chunk, ChunkBytes);
    if (!read.Ok()) copied = false;
    if (!read.Ok() || read.Value == 0) break;
    const DosAnswer written = DosWrite(created.Value, chunk, read.Value);
    if (!written.Ok() || written.Value != read.Value) {
      copied = false;
      break;
    }
  }
  copied = copied && DosCommit(created.Value).Ok();
  return DosClose(created.Value).Ok() && copied;
}

// A full log starts anew once its lines are safe in the older log; the
// log's size afterwards.
uint32_t StartAnewWhenFull(uint16_t handle, uint32_t size, FarPtr chunk) {
  if (size < RunLogLines * ShortestLine || CountLines(handle, chunk) < RunLogLines) return size;
  uint32_t position = 0;
  if (!CopyToOlder(handle, chunk) || !SeekTo(handle, SeekStart, 0, position) ||
      !DosWrite(handle, chunk, 0).Ok())
    return size;
  return 0;
}

bool AppendThrough(uint16_t handle, std::string_view line, FarPtr chunk) {
  uint32_t size = 0;
  if (!SeekTo(handle, SeekEnd, 0, size)) return false;
  const bool cut = !EndsWithLineEnd(handle, size, chunk);
  size = StartAnewWhenFull(handle, size, chunk);
  uint32_t position = 0;
  if (!SeekTo(handle, SeekStart, int32_t(size), position)) return false;
  std::string text = cut && size > 0 ? "\n" : "";
  text.append(line);
  text += '\n';
  const size_t length = std::min<size_t>(text.size(), ChunkBytes);
  const auto bytes = MemoryBytesAt(chunk, uint32_t(length));
  std::copy_n(text.begin(), length, bytes.begin());
  const DosAnswer written = DosWrite(handle, chunk, uint16_t(length));
  return written.Ok() && written.Value == length;
}

}  // namespace

void StartRunLog() { PlaceGlobal(RunLogNames); }

bool AppendRunLog(std::string_view line) {
  const FarPtr chunk = GetMem(ChunkBytes);
  if (chunk.IsNil()) return false;
  const DosAnswer held = HoldLog();
  const bool appended = held.Ok() && AppendThrough(held.Value, line, chunk);
  if (held.Ok()) DosClose(held.Value);
  FreeMem(chunk, ChunkBytes);
  return appended;
}
