#include "scheduler/tablefile.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/pathsearch.h"
#include "dos/runtime/runtime.h"
#include "launcher/environment.h"
#include "scheduler/commandtable.h"
#include "scheduler/tablelayouts.h"

Global<CountedString<80>> DataFileName;

namespace {

// Names handed to DOS: text followed by a NUL.
struct NameBuffers {
  uint8_t Name[256];
  uint8_t Journal[256];
  uint8_t Folder[256];     // the temporary files' directory
  uint8_t Temporary[256];  // 5Ah: the directory in, the full name out
  uint8_t Found[256];      // a stray temporary file
};
Global<NameBuffers> Names;

// Whether the file is held (LockCommandTable), whether the last load
// could not read it, and whether another program held it then or at the
// last LockCommandTable that failed. JournalSettled: while held, a load
// through the held handle has dealt with the journal, and no other
// program can place one before the unlock, so a save need not look for it.
struct TableFileRecord {
  Word Handle;
  uint8_t Held;
  uint8_t Unreadable;
  uint8_t HeldElsewhere;
  uint8_t JournalSettled;
};
Global<TableFileRecord> TableFile;

constexpr auto FileName = "ZYKLOS.DAT"_cp437;
// A complete copy of the new content lies here while the file is written
// in place, so that an interrupted save can be finished.
constexpr auto JournalName = "ZYKLOS.$$$"_cp437;
// The new content is written in a directory of its own, so that whatever
// an interrupted save leaves there is known to be the save's.
constexpr auto TemporaryFolder = "ZYKLOS.$$D"_cp437;
constexpr auto TemporaryPrefix = "ZYKLOS.$$D\\"_cp437;
// Its files, as 5Ah names them: eight hex digits, no extension.
constexpr auto TemporaryPattern = "ZYKLOS.$$D\\????????"_cp437;
constexpr size_t DirectoryCapacity = 67;
constexpr uint16_t TableSize = sizeof(CommandTableRecord);

// Behind the table in a journal: whose it is and a sum of the table, so
// that a stray or damaged file is never taken for one.
struct JournalTrailer {
  uint8_t Mark[8];
  DWord Sum;
};
static_assert(sizeof(JournalTrailer) == 12);
struct JournalRecord {
  CommandTableRecord Table;
  JournalTrailer Trailer;
};
static_assert(sizeof(JournalRecord) == 1295);
constexpr uint8_t JournalMark[8] = {'Z', 'Y', 'K', 'L', 'O', 'S', 0x1A, 0};

constexpr uint16_t NameSlot = offsetof(NameBuffers, Name);
constexpr uint16_t JournalSlot = offsetof(NameBuffers, Journal);
constexpr uint16_t FolderSlot = offsetof(NameBuffers, Folder);
constexpr uint16_t TemporarySlot = offsetof(NameBuffers, Temporary);
constexpr uint16_t FoundSlot = offsetof(NameBuffers, Found);

FarPtr Asciiz(uint16_t slot, std::span<const uint8_t> text) {
  return PokeAsciiz(Names.Address() + slot, text, sizeof NameBuffers::Name);
}

std::span<const uint8_t> DataDirectory() {
  return DataFileName->Text().first(DirectoryPartLength(DataFileName->Text()));
}

// A name in the directory of the data file.
FarPtr NameBeside(uint16_t slot, std::span<const uint8_t> name) {
  return Asciiz(slot, PathBesideTable(name).Text());
}

FarPtr DataName() { return Asciiz(NameSlot, DataFileName->Text()); }
FarPtr JournalFile() { return NameBeside(JournalSlot, JournalName); }
FarPtr TemporaryDirectory() { return NameBeside(FolderSlot, TemporaryFolder); }

uint32_t TableSum(std::span<const uint8_t> table) {
  uint32_t sum = 2166136261u;  // FNV-1a
  for (const uint8_t byte : table) sum = (sum ^ byte) * 16777619u;
  return sum;
}

bool IsJournal(const JournalRecord& journal) {
  const auto table = std::span(reinterpret_cast<const uint8_t*>(&journal.Table), TableSize);
  return std::equal(std::begin(JournalMark), std::end(JournalMark), journal.Trailer.Mark) &&
         uint32_t(journal.Trailer.Sum) == TableSum(table);
}

// Stops the program after a failed write of a whole record; a short write
// is a full disk.
void CheckWritten(const DosAnswer& written, uint16_t size) {
  if (!written.Ok()) RunError(uint8_t(Code(written.Error)));
  if (written.Value != size) RunError(RunErrorDiskWrite);
}

// Stops the program after a failed step of writing a temporary file,
// without the file.
[[noreturn]] void AbandonTemporary(FarPtr temporary, uint8_t error) {
  DosDelete(temporary);
  DosRemoveDirectory(TemporaryDirectory());
  RunError(error);
}

void CheckTemporaryStep(FarPtr temporary, const DosAnswer& answer) {
  if (!answer.Ok()) AbandonTemporary(temporary, uint8_t(Code(answer.Error)));
}

// A journal read into a buffer of JournalBufferSize bytes: one more than
// the record, so that a longer file shows.
constexpr uint16_t JournalBufferSize = sizeof(JournalRecord) + 1;

// What lies at the journal's name. A journal that cannot be read keeps
// everything as it is: the table file may be half written.
enum class Journal : uint8_t { None, Found, Foreign, Unreadable };

// Found: its record is in the buffer.
Journal ReadJournal(FarPtr buffer) {
  const DosAnswer opened = DosOpen(JournalFile(), OpenRead | ShareDenyWrite);
  if (opened.Error == DosError::FileNotFound) return Journal::None;
  if (!opened.Ok()) return Journal::Unreadable;
  const DosAnswer read = DosRead(opened.Value, buffer, JournalBufferSize);
  uint32_t length = 0;
  const bool sized =
      read.Ok() &&
      (read.Value == sizeof(JournalRecord) ||
       (DosSeek(opened.Value, SeekEnd, 0, length).Ok() && length != sizeof(JournalRecord)));
  CheckIo(DosClose(opened.Value).Error);
  if (!sized) return Journal::Unreadable;
  return read.Value == sizeof(JournalRecord) && IsJournal(View<JournalRecord>(buffer))
             ? Journal::Found
             : Journal::Foreign;
}

Journal ProbeJournal() {
  const FarPtr buffer = NewMem(JournalBufferSize);
  const Journal journal = ReadJournal(buffer);
  FreeMem(buffer, JournalBufferSize);
  return journal;
}

// The table of a journal left by an interrupted save, when there is one.
Journal LoadJournal() {
  const FarPtr buffer = NewMem(JournalBufferSize);
  const Journal journal = ReadJournal(buffer);
  if (journal == Journal::Found)
    std::memcpy(&*CommandTable, &View<JournalRecord>(buffer).Table, TableSize);
  FreeMem(buffer, JournalBufferSize);
  return journal;
}

void DropJournal() {
  const DosAnswer deleted = DosDelete(JournalFile());
  if (deleted.Error != DosError::FileNotFound) CheckIo(deleted.Error);
}

// The temporary files of a save that stopped before its journal was
// placed, and their directory: the table file still holds the previous
// table, so they only go. One that is open belongs to a save going on.
void RemoveTemporaries() {
  constexpr unsigned MostStrays = 16;
  const FarPtr dta = NewMem(sizeof(FindData));
  const FarPtr previousDta = DosGetDta();
  DosSetDta(dta);
  for (unsigned stray = 0; stray < MostStrays; ++stray) {
    if (!DosFindFirst(NameBeside(FoundSlot, TemporaryPattern), 0).Ok()) break;
    const FindData& data = View<FindData>(dta);
    CountedString<255> name;
    name.Assign(TemporaryPrefix);
    name.Append(std::string_view(data.Name, strnlen(data.Name, sizeof data.Name)));
    if (!DosDelete(NameBeside(FoundSlot, name.Text())).Ok()) break;
  }
  DosSetDta(previousDta);
  FreeMem(dta, sizeof(FindData));
  DosRemoveDirectory(TemporaryDirectory());
}

// How a temporary file is made: owner-only by 5Ah for the journal, which
// only a save reads, or as any new file is (0666 less the umask on the
// host) for a new table file, which keeps the mode it was made with.
enum class Temporary : uint8_t { OwnerOnly, AsNewFile };

// A new file of a name of 5Ah's form (eight digits) made by 5Bh, which
// refuses a name that is taken: the next one is tried.
DosAnswer CreateNamedTemporary() {
  constexpr unsigned Attempts = 256;
  uint32_t number = PeekDWord({BiosDataSegment, Bda::TickCount});
  DosAnswer created{DosError::AccessDenied, 0};
  for (unsigned attempt = 0; attempt < Attempts; ++attempt) {
    number = number * 1103515245u + 12345u;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08u", unsigned(number % 100000000u));
    CountedString<255> name;
    name.Assign(TemporaryPrefix);
    name.Append(std::string_view(digits, 8));
    created = DosCreateNew(NameBeside(TemporarySlot, name.Text()), 0);
    if (created.Error != DosError::FileExists) break;
  }
  return created;
}

// The name is then in the temporary slot.
DosAnswer CreateTemporary(Temporary kind) {
  if (kind == Temporary::AsNewFile) return CreateNamedTemporary();
  return DosCreateUnique(NameBeside(TemporarySlot, TemporaryPrefix), 0);
}

// A record, committed, in a new temporary file, whose name is then in the
// temporary slot; false when the directory takes no new entry.
bool WriteTemporary(FarPtr record, uint16_t size, Temporary kind) {
  const DosAnswer made = DosMakeDirectory(TemporaryDirectory());
  if (!made.Ok() && made.Error != DosError::AccessDenied) return false;
  const DosAnswer created = CreateTemporary(kind);
  const FarPtr temporary = Names.Address() + TemporarySlot;
  if (!created.Ok()) {
    DosRemoveDirectory(TemporaryDirectory());
    return false;
  }
  const uint16_t handle = created.Value;
  const DosAnswer written = DosWrite(handle, record, size);
  if (!written.Ok() || written.Value != size) {
    DosClose(handle);
    AbandonTemporary(temporary, written.Ok() ? RunErrorDiskWrite : uint8_t(Code(written.Error)));
  }
  const DosAnswer committed = DosCommit(handle);
  if (!committed.Ok()) DosClose(handle);
  CheckTemporaryStep(temporary, committed);
  CheckTemporaryStep(temporary, DosClose(handle));
  return true;
}

// Renames the temporary file (a rename never replaces); what does not
// get its name goes, and so does the temporary directory when it is empty.
DosError RenameTemporary(FarPtr to) {
  const FarPtr temporary = Names.Address() + TemporarySlot;
  const DosError error = DosRename(temporary, to).Error;
  if (error != DosError::None) DosDelete(temporary);
  DosRemoveDirectory(TemporaryDirectory());
  return error;
}

// The table with its trailer as the journal; false when the directory
// takes no new entry or the journal's name is taken by something that is
// no journal.
bool PlaceJournal() {
  const FarPtr record = NewMem(sizeof(JournalRecord));
  JournalRecord& journal = View<JournalRecord>(record);
  std::memcpy(&journal.Table, &*CommandTable, TableSize);
  std::copy(std::begin(JournalMark), std::end(JournalMark), journal.Trailer.Mark);
  journal.Trailer.Sum = TableSum(MemoryBytesAt(CommandTable.Address(), TableSize));
  const bool written = WriteTemporary(record, sizeof(JournalRecord), Temporary::OwnerOnly);
  FreeMem(record, sizeof(JournalRecord));
  return written && RenameTemporary(JournalFile()) == DosError::None;
}

// The table over the file from its start, the rest cut, on the disk.
void WriteInPlace(uint16_t handle, FarPtr table) {
  uint32_t position = 0;
  CheckIo(DosSeek(handle, SeekStart, 0, position).Error);
  CheckWritten(DosWrite(handle, table, TableSize), TableSize);
  CheckIo(DosWrite(handle, table, 0).Error);
  CheckIo(DosCommit(handle).Error);
}

// Finishes a save that was interrupted after its journal was placed.
// False when a journal is there and cannot be read.
bool FinishInterruptedSave(uint16_t handle) {
  const FarPtr buffer = NewMem(JournalBufferSize);
  const Journal journal = ReadJournal(buffer);
  if (journal == Journal::Found) {
    WriteInPlace(handle, buffer);
    DropJournal();
  }
  FreeMem(buffer, JournalBufferSize);
  return journal != Journal::Unreadable;
}

// A new file with the table: complete before it has its name. Exists
// when the name was taken meanwhile.
enum class Created : uint8_t { Written, Exists, Refused };

Created CreateTableFile() {
  if (!WriteTemporary(CommandTable.Address(), TableSize, Temporary::AsNewFile))
    return Created::Refused;
  switch (RenameTemporary(DataName())) {
    case DosError::None: return Created::Written;
    case DosError::AccessDenied: return Created::Exists;
    default: return Created::Refused;
  }
}

bool Unwritable(DosAnswer attributes) {
  return attributes.Ok() && (attributes.Value & (AttrReadOnly | AttrDirectory | AttrVolume)) != 0;
}

// The save through a handle open for writing; false (nothing written)
// when a journal is there and cannot be read.
bool SaveThrough(uint16_t handle) {
  if (!TableFile->JournalSettled && !FinishInterruptedSave(handle)) return false;
  const bool journal = PlaceJournal();
  WriteInPlace(handle, CommandTable.Address());
  if (journal) DropJournal();
  return true;
}

// One record of size bytes from the start of the file. A read that comes
// up short of a file long enough for the record failed: the layout is
// the file length's.
LayoutRead ReadRecord(uint16_t handle, FarPtr buffer, uint16_t size) {
  uint32_t position = 0;
  if (!DosSeek(handle, SeekStart, 0, position).Ok()) return LayoutRead::Failed;
  const DosAnswer read = DosRead(handle, buffer, size);
  if (!read.Ok()) return LayoutRead::Failed;
  if (read.Value == size) return LayoutRead::Filled;
  uint32_t length = 0;
  if (!DosSeek(handle, SeekEnd, 0, length).Ok() || length >= size) return LayoutRead::Failed;
  return LayoutRead::TooShort;
}

LayoutRead ReadOlderLayout(uint16_t handle, TableLayout layout) {
  const uint16_t size = LayoutSize(layout);
  const FarPtr buffer = NewMem(size);
  const LayoutRead read = ReadRecord(handle, buffer, size);
  if (read == LayoutRead::Filled)
    TableFromLayout(layout, MemoryBytesAt(buffer, size), *CommandTable);
  FreeMem(buffer, size);
  return read;
}

// What the load found in an open file, and so whether it writes it.
enum class Loaded : uint8_t {
  Current,          // the current layout: nothing is written
  InterruptedSave,  // a journal's table: the load finishes that save
  OlderLayout,      // converted: the load writes it in the current layout
  TooShort,         // for every layout: the load writes the defaults over it
  Unreadable,       // nothing is written, for the rest of the run
};

// Each of the load's writes is a save of the table it loaded.
bool LoadWrites(Loaded loaded) {
  return loaded == Loaded::InterruptedSave || loaded == Loaded::OlderLayout ||
         loaded == Loaded::TooShort;
}

// The layouts by the file's length, through an open handle.
Loaded ReadLayouts(uint16_t handle) {
  LayoutRead read = ReadCurrentLayout(handle);
  if (read == LayoutRead::Filled) return Loaded::Current;
  // The failed read may have filled part of the table; the older readers
  // fill it only after a complete read.
  ResetCommandTable();
  for (LayoutRead (*reader)(uint16_t) : {ReadLayout960, ReadLayout945, ReadLayout930}) {
    if (read == LayoutRead::Failed) break;
    read = reader(handle);
    if (read == LayoutRead::Filled) return Loaded::OlderLayout;
  }
  if (read == LayoutRead::Failed) {
    ResetCommandTable();
    return Loaded::Unreadable;
  }
  return Loaded::TooShort;
}

// The table of a file that is open; a journal of an interrupted save is
// its newest content.
Loaded ReadOpenFile(uint16_t handle) {
  switch (LoadJournal()) {
    case Journal::Found: return Loaded::InterruptedSave;
    case Journal::Unreadable: return Loaded::Unreadable;
    default: return ReadLayouts(handle);
  }
}

// A deny-write open waits for the saves of other programs and keeps them
// out until it is closed.
DosAnswer OpenTableFile(uint8_t access) {
  if (TableFile->Held) return {DosError::None, TableFile->Handle};
  return DosOpen(DataName(), uint8_t(access | ShareDenyWrite));
}

void CloseTableFile(uint16_t handle) {
  if (!TableFile->Held) CheckIo(DosClose(handle).Error);
}

// The load of a file that is open, with its writes: through the handle
// when the load may write, else by a save of its own after the close.
// False when the file could not be read.
bool LoadOpenFile(uint16_t handle, bool writable) {
  if (writable) RemoveTemporaries();
  const Loaded loaded = ReadOpenFile(handle);
  if (LoadWrites(loaded) && writable) SaveThrough(handle);
  if (TableFile->Held && loaded != Loaded::Unreadable) TableFile->JournalSettled = 1;
  CloseTableFile(handle);
  if (loaded == Loaded::Unreadable) return false;
  if (LoadWrites(loaded) && !writable) SaveCommandTable();
  return true;
}

// A missing file made anew with the table; a journal found beside it
// (Found: its table is the one written) goes once the file is there.
Created MakeMissingFile(Journal journal) {
  const Created created = CreateTableFile();
  if (created == Created::Written && journal == Journal::Found) DropJournal();
  return created;
}

// Right after an open of the table file that failed.
void NoteWhyNotOpened() {
  TableFile->HeldElsewhere = DosGetExtendedError() == Code(DosError::SharingViolation);
}

// Rounds of a load that finds the file made or gone meanwhile.
constexpr unsigned LoadRounds = 4;

}  // namespace

void StartTableFile() {
  PlaceGlobal(DataFileName);
  PlaceGlobal(Names);
  PlaceGlobal(TableFile);
}

void LocateDataFile() {
  // The program file: its own path, else the first PATH directory holding it.
  const CountedString<255> program = FindAlongPath(ParamStr(0).Text(), GetEnvVar("PATH").Text());
  CountedString<DirectoryCapacity> directory;
  directory.Assign(program.Text().first(DirectoryPartLength(program.Text())));
  DataFileName->Assign(directory);
  DataFileName->Append(FileName);
}

CountedString<255> PathBesideTable(std::span<const uint8_t> name) {
  CountedString<255> path;
  path.Assign(DataDirectory());
  path.Append(name);
  return path;
}

LayoutRead ReadCurrentLayout(uint16_t handle) {
  return ReadRecord(handle, CommandTable.Address(), TableSize);
}

LayoutRead ReadLayout960(uint16_t handle) {
  return ReadOlderLayout(handle, TableLayout::Entries64);
}
LayoutRead ReadLayout945(uint16_t handle) {
  return ReadOlderLayout(handle, TableLayout::Entries63);
}
LayoutRead ReadLayout930(uint16_t handle) {
  return ReadOlderLayout(handle, TableLayout::Entries62);
}

void LoadCommandTable(uint8_t openMode) {
  TableFile->Unreadable = 0;
  TableFile->HeldElsewhere = 0;
  for (unsigned round = 0; round < LoadRounds; ++round) {
    const DosAnswer opened = OpenTableFile(openMode);
    if (opened.Error == DosError::FileNotFound) {
      // Only a file that is not there is made: from the journal of a save
      // that was cut short, else with the defaults.
      const Journal journal = LoadJournal();
      if (journal == Journal::Unreadable) break;
      if (MakeMissingFile(journal) != Created::Exists) return;
      ResetCommandTable();
      continue;
    }
    if (!opened.Ok()) {
      NoteWhyNotOpened();
      break;
    }
    const bool writable = TableFile->Held || (openMode & AccessMask) != OpenRead;
    if (LoadOpenFile(opened.Value, writable)) return;
    break;
  }
  TableFile->Unreadable = 1;
}

bool SaveCommandTable() {
  if (TableFile->Unreadable) return false;
  // Creating over these fails under DOS; the replacement must not get round it.
  if (Unwritable(DosGetAttributes(DataName()))) return false;
  if (TableFile->Held) return SaveThrough(TableFile->Handle);
  for (unsigned round = 0; round < LoadRounds; ++round) {
    const DosAnswer opened = OpenTableFile(OpenReadWrite);
    if (opened.Error == DosError::FileNotFound) {
      // A journal of a file that has gone since is older than this table.
      const Journal journal = ProbeJournal();
      if (journal == Journal::Unreadable) return false;
      const Created created = MakeMissingFile(journal);
      if (created == Created::Exists) continue;
      return created == Created::Written;
    }
    if (!opened.Ok()) return false;
    const bool saved = SaveThrough(opened.Value);
    CloseTableFile(opened.Value);
    return saved;
  }
  return false;
}

bool LockCommandTable() {
  if (TableFile->Held) return true;
  const DosAnswer opened = OpenTableFile(OpenReadWrite);
  if (!opened.Ok()) {
    NoteWhyNotOpened();
    return false;
  }
  TableFile->Handle = opened.Value;
  TableFile->Held = 1;
  TableFile->HeldElsewhere = 0;
  TableFile->JournalSettled = 0;
  return true;
}

bool TableLeftAlone() { return TableFile->Unreadable != 0; }

bool TableHeldElsewhere() { return TableFile->HeldElsewhere != 0; }

void UnlockCommandTable() {
  if (!TableFile->Held) return;
  TableFile->Held = 0;
  TableFile->JournalSettled = 0;
  CheckIo(DosClose(TableFile->Handle).Error);
}
