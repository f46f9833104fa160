/*
 * Turns the registers of an INT 21h call into a call of a typed service, and the service's result
 * back into registers. DosInterrupt indexes FunctionTable with AH, after asking whether a planned
 * failure is due and after taking out Terminate, which has no entry there. The routines behind the
 * table share a few helpers: WithName, WithHostPath and WithBuffer fetch and check the program's
 * memory, Answer sets carry and AX. The result then passes KeepExtendedError, which stores the
 * error that function 59h reads back, and goes into the trace last.
 */
#include "dos/kernel/dispatch/int21.h"

#include <algorithm>
#include <array>
#include <string>

#include "dos/core/cp437.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/pump.h"
#include "dos/core/text.h"
#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/dispatch/exec.h"
#include "dos/kernel/dosdata.h"
#include "dos/kernel/fs/directories.h"
#include "dos/kernel/fs/drives.h"
#include "dos/kernel/fs/entries.h"
#include "dos/kernel/fs/fcb.h"
#include "dos/kernel/fs/find.h"
#include "dos/kernel/fs/handles.h"
#include "dos/kernel/fs/names.h"
#include "dos/kernel/fs/paths.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"
#include "dos/kernel/system.h"

namespace dos {

namespace {

// What function 29h looks at of the text at most. The text also ends before
// its segment's last byte: the SI answered points behind what was parsed,
// and behind offset FFFFh it would wrap to the segment's start.
constexpr uint32_t FcbTextLimit = 0x0100;
// The part of an FCB that function 29h fills: the drive and the name.
constexpr uint32_t FcbParsedBytes = 12;

void Answer(Regs& regs, DosError error) {
  regs.carry = error != DosError::None;
  // AX changes only on failure, so a function that returns nothing leaves the program's AX as it
  // was.
  if (regs.carry) regs.ax = Code(error);
}

void Answer(Regs& regs, DosAnswer answer) {
  Answer(regs, answer.Error);
  if (answer.Ok()) regs.ax = answer.Value;
}

// An ASCIIZ name no longer than a DOS path.
bool ReadName(FarPtr at, std::string& name) {
  // The scan may go one byte past the longest path, so a length above MaxPathText means too long,
  // while a path of exactly that length still passes.
  const uint32_t length = AsciizLength(at, MaxPathText + 1);
  if (length > MaxPathText) return false;
  const auto bytes = MemoryBytesAt(at, length);
  name.assign(bytes.begin(), bytes.end());
  return true;
}

// Text and its NUL into the program's memory; false when they do not fit.
bool PutAsciiz(FarPtr at, std::string_view text) {
  const uint32_t size = uint32_t(text.size() + 1);
  // The whole range is checked before the first byte is written, so a text that does not fit
  // leaves memory untouched.
  if (!InMemory(at, size)) return false;
  PokeAsciiz(at, AsBytes(text), size);
  return true;
}

// The service may return a DosError or a DosAnswer; the matching Answer overload decides whether
// AX gets a value on success. It works on a copy of the name, so it may be followed by a write to
// the same memory. A name that is too long answers 3 and the service is not called.
template <class Service>
void WithName(Regs& regs, FarPtr at, Service service) {
  std::string name;
  if (!ReadName(at, name)) return Answer(regs, DosError::PathNotFound);
  Answer(regs, service(name));
}

// A host path of the program: code page 437 in memory, UTF-8 for the host.
template <class Service>
void WithHostPath(Regs& regs, Service service) {
  const uint32_t length = AsciizLength(regs.ds_dx(), MaxHostPathText + 1);
  if (length > MaxHostPathText) return Answer(regs, DosError::PathNotFound);
  Answer(regs, service(Cp437ToUtf8(MemoryBytesAt(regs.ds_dx(), length))));
}

// Hands the service the CX bytes at DS:DX themselves, not a copy, so a read lands directly in the
// program's memory. A range that leaves memory answers 5 before the service runs.
template <class Service>
void WithBuffer(Regs& regs, Service service) {
  if (!InMemory(regs.ds_dx(), regs.cx)) return Answer(regs, DosError::AccessDenied);
  Answer(regs, service(MemoryBytesAt(regs.ds_dx(), regs.cx)));
}

void ServeSelectDrive(Regs& regs) {
  SelectDrive(regs.dl());
  regs.set_al(DriveCount);
}

void ServeCurrentDrive(Regs& regs) { regs.set_al(CurrentDrive()); }

void ServeSetDta(Regs& regs) { SetDta(regs.ds_dx()); }

void ServeSetVector(Regs& regs) { SetVector(regs.al(), regs.ds_dx()); }

// AL brings the parse options in and takes the result out; SI moves on by the characters consumed.
void ServeParseFcb(Regs& regs) {
  const Linear start = regs.ds_si().ToLinear();
  const uint32_t available = MemoryBytes - ToUnsigned(start);
  // With SI = FFF0h this allows 15 bytes, so SI can reach FFFFh at most.
  const uint32_t inSegment = 0xFFFFu - regs.si;
  const auto text = MemoryBytesAt(start, std::min({FcbTextLimit, available, inSegment}));
  // Without room for the drive and name, AL reports a bad drive and SI stays where it was.
  if (!InMemory(regs.es_di(), FcbParsedBytes)) return regs.set_al(FcbParseBadDrive);
  size_t consumed = 0;
  const auto fcb = MemoryBytesAt(regs.es_di(), FcbParsedBytes).first<FcbParsedBytes>();
  // AL is read as an argument before set_al overwrites it.
  regs.set_al(ParseFcbName(text, regs.al(), fcb, consumed));
  regs.si = uint16_t(regs.si + consumed);
}

void ServeGetDate(Regs& regs) {
  const DosDate date = DosToday();
  regs.cx = date.Year;
  regs.set_dh(date.Month);
  regs.set_dl(date.Day);
  regs.set_al(date.DayOfWeek);
}

void ServeGetTime(Regs& regs) {
  const DosTime time = DosTimeNow();
  regs.set_ch(time.Hour);
  regs.set_cl(time.Minute);
  regs.set_dh(time.Second);
  regs.set_dl(time.Hundredths);
}

void ServeConsoleKind(Regs& regs) { regs.set_al(ConsoleShowsScreen() ? 0 : 1); }

void ServeGetDta(Regs& regs) {
  const FarPtr dta = GetDta();
  regs.es = dta.segment;
  regs.bx = dta.offset;
}

void ServeVersion(Regs& regs) {
  const DosVersion version = DosServicesVersion();
  regs.set_al(version.Major);
  regs.set_ah(version.Minor);
  regs.bx = 0;
  regs.cx = 0;
}

void ServeGetVector(Regs& regs) {
  const FarPtr vector = GetVector(regs.al());
  regs.es = vector.segment;
  regs.bx = vector.offset;
}

void ServeFreeSpace(Regs& regs) {
  const DiskFree free = FreeSpace(regs.dl());
  regs.ax = free.SectorsPerCluster;
  regs.bx = free.FreeClusters;
  regs.cx = free.BytesPerSector;
  regs.dx = free.TotalClusters;
}

void ServeMakeDirectory(Regs& regs) { WithName(regs, regs.ds_dx(), MakeDirectory); }
void ServeRemoveDirectory(Regs& regs) { WithName(regs, regs.ds_dx(), RemoveDirectory); }
void ServeChangeDirectory(Regs& regs) { WithName(regs, regs.ds_dx(), ChangeDirectory); }
void ServeDelete(Regs& regs) { WithName(regs, regs.ds_dx(), DeleteFile); }
void ServeMarkTemporary(Regs& regs) { WithName(regs, regs.ds_dx(), MarkTemporaryFile); }
void ServeRemoveLostTemporaries(Regs& regs) {
  WithName(regs, regs.ds_dx(), RemoveLostTemporaryFilesIn);
}

// CX holds the attributes. The last argument is all that differs from ServeCreateNew.
void ServeCreate(Regs& regs) {
  WithName(regs, regs.ds_dx(),
           [&](std::string_view name) { return CreateFile(name, regs.cx, false); });
}

void ServeCreateNew(Regs& regs) {
  WithName(regs, regs.ds_dx(),
           [&](std::string_view name) { return CreateFile(name, regs.cx, true); });
}

void ServeOpen(Regs& regs) {
  WithName(regs, regs.ds_dx(), [&](std::string_view name) { return OpenFile(name, regs.al()); });
}

void ServeOpenHostPath(Regs& regs) {
  WithHostPath(regs, [&](std::string_view path) { return OpenHostPathFile(path, regs.al()); });
}

void ServeCreateHostPath(Regs& regs) {
  WithHostPath(regs, [&](std::string_view path) { return CreateHostPathFile(path, regs.cx); });
}

void ServeClose(Regs& regs) { Answer(regs, CloseHandle(regs.bx)); }

void ServeCommit(Regs& regs) { Answer(regs, CommitHandle(regs.bx)); }

void ServeRead(Regs& regs) {
  WithBuffer(regs, [&](std::span<uint8_t> buffer) { return ReadHandle(regs.bx, buffer); });
}

void ServeWrite(Regs& regs) {
  WithBuffer(regs, [&](std::span<const uint8_t> data) { return WriteHandle(regs.bx, data); });
}

// The offset comes in as CX:DX and the new position goes out as DX:AX. CX = 0001h and DX = 0002h
// make 00010002h; an offset of -2 arrives as FFFFFFFEh, its bits unchanged.
void ServeSeek(Regs& regs) {
  uint32_t position = 0;
  const DosError error =
      SeekHandle(regs.bx, regs.al(), uint32_t(regs.cx) << 16 | regs.dx, position);
  Answer(regs, error);
  // On an error AX holds the code and DX must keep its value, so neither half of the position is
  // stored.
  if (error != DosError::None) return;
  regs.dx = uint16_t(position >> 16);
  regs.ax = uint16_t(position);
}

void ServeAttributes(Regs& regs) {
  switch (AttributesSubfunction(regs.al())) {
    case AttributesSubfunction::Get:
      return WithName(regs, regs.ds_dx(), [&](std::string_view name) {
        const DosAnswer answer = GetAttributes(name);
        // The attributes go to CX here and, through the Answer in WithName, to AX as well.
        if (answer.Ok()) regs.cx = answer.Value;
        return answer;
      });
    case AttributesSubfunction::Set:
      return WithName(regs, regs.ds_dx(),
                      [&](std::string_view name) { return SetAttributes(name, regs.cx); });
    default: return Answer(regs, DosError::InvalidFunction);
  }
}

void ServeIoctl(Regs& regs) {
  DosAnswer answer;
  switch (IoctlSubfunction(regs.al())) {
    case IoctlSubfunction::DeviceInfo: answer = HandleDeviceInfo(regs.bx); break;
    case IoctlSubfunction::HandleRemote: answer = HandleRemoteInfo(regs.bx); break;
    default: return Answer(regs, DosError::InvalidFunction);
  }
  Answer(regs, answer);
  // The value is in AX already; the program is given it in DX too.
  if (answer.Ok()) regs.dx = answer.Value;
}

void ServeDuplicate(Regs& regs) { Answer(regs, DuplicateHandle(regs.bx)); }

void ServeForceDuplicate(Regs& regs) { Answer(regs, ForceDuplicateHandle(regs.bx, regs.cx)); }

void ServeCurrentDirectory(Regs& regs) {
  std::string directory;
  const DosError error = GetCurrentDirectory(regs.dl(), directory);
  if (error != DosError::None) return Answer(regs, error);
  // The cut comes before PutAsciiz adds the NUL, so at most MaxDirectoryLength characters and the
  // NUL are written at DS:SI.
  directory.resize(std::min(directory.size(), MaxDirectoryLength));
  Answer(regs, PutAsciiz(regs.ds_si(), directory) ? DosError::None : DosError::AccessDenied);
}

// BX is the size wanted and the current PSP becomes the owner. The answer's value has two
// meanings: the new segment on success, the largest block when memory is short, so the error picks
// AX or BX for it.
void ServeAllocate(Regs& regs) {
  const DosAnswer answer = McbAllocate(regs.bx, CurrentPsp());
  Answer(regs, answer.Error);
  if (answer.Error == DosError::None) regs.ax = answer.Value;
  if (answer.Error == DosError::NotEnoughMemory) regs.bx = answer.Value;
}

void ServeFree(Regs& regs) { Answer(regs, McbFreeBlock(regs.es)); }

void ServeResize(Regs& regs) {
  const DosAnswer answer = McbResize(regs.es, regs.bx);
  // Only the error is passed on: with the whole answer, a successful resize would overwrite AX.
  Answer(regs, answer.Error);
  if (answer.Error == DosError::NotEnoughMemory) regs.bx = answer.Value;
}

void ServeExec(Regs& regs) {
  // Loading and running is the one form of EXEC served; another AL answers 1 before the name is
  // read.
  if (regs.al() != uint8_t(ExecSubfunction::LoadAndRun))
    return Answer(regs, DosError::InvalidFunction);
  WithName(regs, regs.ds_dx(),
           [&](std::string_view name) { return ExecProgram(name, regs.es_bx()); });
}

void ServeReturnCode(Regs& regs) {
  regs.ax = TakeChildReturnCode();
  regs.carry = false;
}

void ServeFindFirst(Regs& regs) {
  WithName(regs, regs.ds_dx(), [&](std::string_view name) { return FindFirst(name, regs.cx); });
}

void ServeFindNext(Regs& regs) { Answer(regs, FindNext()); }

void ServeSetPsp(Regs& regs) { SetCurrentPsp(regs.bx); }

void ServeGetPsp(Regs& regs) { regs.bx = CurrentPsp(); }

void ServeListOfLists(Regs& regs) {
  regs.es = ListOfLists.segment;
  regs.bx = ListOfLists.offset;
}

// DS:DX names the old file and ES:DI the new one. The new name is read first, so RenameFile runs
// only when both could be read.
void ServeRename(Regs& regs) {
  std::string to;
  if (!ReadName(regs.es_di(), to)) return Answer(regs, DosError::PathNotFound);
  WithName(regs, regs.ds_dx(), [&](std::string_view from) { return RenameFile(from, to); });
}

// DOS 3 brought create unique; before it the function is unknown.
constexpr uint8_t CreateUniqueSince = 3;

void ServeCreateUnique(Regs& regs) {
  if (DosServicesVersion().Major < CreateUniqueSince)
    return Answer(regs, DosError::InvalidFunction);
  WithName(regs, regs.ds_dx(), [&](std::string_view directory) {
    // CreateUniqueFile takes the directory in this string and leaves the file's path in it; the
    // path then replaces the directory at DS:DX.
    std::string path(directory);
    const DosAnswer answer = CreateUniqueFile(path, regs.cx);
    if (answer.Ok()) PutAsciiz(regs.ds_dx(), path);
    return answer;
  });
}

// Outlives the single call: a failed call writes it, a later 59h reads it, and StartDosDispatch
// clears it. Reading does not clear it, so 59h can be asked twice.
struct DispatchState {
  uint16_t ExtendedError = 0;
};
DispatchState Dispatch;

// Class, suggested action and locus of an extended error, as DOS gives
// them in BH, BL and CH.
constexpr uint8_t ClassLocked = 10, ClassOther = 13, ActionRetry = 2, ActionUser = 4, LocusDisk = 2,
                  LocusUnknown = 1;

void ServeExtendedError(Regs& regs) {
  const bool sharing = Dispatch.ExtendedError == Code(DosError::SharingViolation);
  regs.ax = Dispatch.ExtendedError;
  // A sharing violation gives BX = 0A02h, class 10 and retry; other values, 0 included, give
  // 0D04h.
  regs.bx =
      uint16_t((sharing ? ClassLocked : ClassOther) << 8 | (sharing ? ActionRetry : ActionUser));
  // Only CH is an answer here; CL is put back as it came.
  regs.cx = uint16_t((sharing ? LocusDisk : LocusUnknown) << 8 | regs.cl());
}

// A failed call leaves its error for 59h; a sharing conflict answers 5,
// as DOS does for the handle calls.
void KeepExtendedError(Regs& regs) {
  if (!regs.carry) return;
  // Stored before the code is changed below: after a sharing violation the program sees 5 in AX,
  // but 59h still answers 32.
  Dispatch.ExtendedError = regs.ax;
  if (regs.ax == Code(DosError::SharingViolation)) regs.ax = Code(DosError::AccessDenied);
}

// Fills the table entries without a service, so an unknown function answers 1 instead of calling
// through a null pointer.
void Unsupported(Regs& regs) { Answer(regs, DosError::InvalidFunction); }

struct FunctionEntry {
  DosFunction Function;
  HostRoutine Routine;
};

// A function becomes available by a line here; the order does not matter as long as no function is
// listed twice, since the later line would win. Terminate is absent because DosInterrupt handles
// it itself, and GetPspAlt shares the routine of GetPsp.
constexpr FunctionEntry Functions[] = {
    {DosFunction::SelectDrive, ServeSelectDrive},
    {DosFunction::SetDta, ServeSetDta},
    {DosFunction::CurrentDrive, ServeCurrentDrive},
    {DosFunction::SetVector, ServeSetVector},
    {DosFunction::ParseFcb, ServeParseFcb},
    {DosFunction::GetDate, ServeGetDate},
    {DosFunction::GetTime, ServeGetTime},
    {DosFunction::GetDta, ServeGetDta},
    {DosFunction::Version, ServeVersion},
    {DosFunction::GetVector, ServeGetVector},
    {DosFunction::FreeSpace, ServeFreeSpace},
    {DosFunction::MakeDirectory, ServeMakeDirectory},
    {DosFunction::RemoveDirectory, ServeRemoveDirectory},
    {DosFunction::ChangeDirectory, ServeChangeDirectory},
    {DosFunction::Create, ServeCreate},
    {DosFunction::Open, ServeOpen},
    {DosFunction::Close, ServeClose},
    {DosFunction::Read, ServeRead},
    {DosFunction::Write, ServeWrite},
    {DosFunction::Delete, ServeDelete},
    {DosFunction::Seek, ServeSeek},
    {DosFunction::Attributes, ServeAttributes},
    {DosFunction::Ioctl, ServeIoctl},
    {DosFunction::Duplicate, ServeDuplicate},
    {DosFunction::ForceDuplicate, ServeForceDuplicate},
    {DosFunction::CurrentDirectory, ServeCurrentDirectory},
    {DosFunction::Allocate, ServeAllocate},
    {DosFunction::Free, ServeFree},
    {DosFunction::Resize, ServeResize},
    {DosFunction::Exec, ServeExec},
    {DosFunction::ReturnCode, ServeReturnCode},
    {DosFunction::FindFirst, ServeFindFirst},
    {DosFunction::FindNext, ServeFindNext},
    {DosFunction::SetPsp, ServeSetPsp},
    {DosFunction::GetPsp, ServeGetPsp},
    {DosFunction::ListOfLists, ServeListOfLists},
    {DosFunction::Rename, ServeRename},
    {DosFunction::ExtendedError, ServeExtendedError},
    {DosFunction::CreateUnique, ServeCreateUnique},
    {DosFunction::CreateNew, ServeCreateNew},
    {DosFunction::GetPspAlt, ServeGetPsp},
    {DosFunction::Commit, ServeCommit},
    {DosFunction::MarkTemporary, ServeMarkTemporary},
    {DosFunction::RemoveLostTemporaries, ServeRemoveLostTemporaries},
    {DosFunction::ConsoleKind, ServeConsoleKind},
    {DosFunction::OpenHostPath, ServeOpenHostPath},
    {DosFunction::CreateHostPath, ServeCreateHostPath},
};

// Built at compile time with 256 entries, one for each value of AH, so the lookup needs no range
// check.
constexpr std::array<HostRoutine, 256> FunctionTable = [] {
  std::array<HostRoutine, 256> table{};
  table.fill(Unsupported);
  for (const FunctionEntry& entry : Functions) table[uint8_t(entry.Function)] = entry.Routine;
  return table;
}();

// A planned failure answers instead of the service. Error 0 on a read or
// write is a transfer of no bytes; a failed allocation finds no memory.
void InjectFailure(Regs& regs, uint16_t error) {
  const auto function = DosFunction(regs.ah());
  // Error 0 clears carry for Read and Write alone; with another function it still counts as a
  // failure, with AX = 0.
  regs.carry = !(error == 0 && (function == DosFunction::Read || function == DosFunction::Write));
  regs.ax = error;
  // The program looks in BX for the largest free block after error 8, and 0 tells it that a
  // smaller request is no use either.
  if (error == Code(DosError::NotEnoughMemory) &&
      (function == DosFunction::Allocate || function == DosFunction::Resize))
    regs.bx = 0;
}

}  // namespace

void StartDosDispatch() { Dispatch = DispatchState{}; }

void DosInterrupt(Regs& regs) {
  const ServiceCall call = CallOf(Service::Dos, regs);
  // The routines overwrite the registers, so the trace needs this copy of what the program passed.
  const Regs in = regs;
  uint16_t error = 0;
  // Asked before the function is looked at, so a planned failure keeps the service from having any
  // effect; even Terminate then returns to the program with an error.
  if (FailureDue(call, error)) {
    InjectFailure(regs, error);
  } else if (DosFunction(regs.ah()) == DosFunction::Terminate) {
    // Recorded before the program ends, because the record at the bottom serves the calls that
    // return.
    RecordCall(call, in, regs);
    EndProgram(regs.al());
  } else {
    FunctionTable[regs.ah()](regs);
  }
  // Runs for planned failures too, so 59h reports them like real ones. It comes before the trace,
  // which therefore shows the AX the program receives.
  KeepExtendedError(regs);
  RecordCall(call, in, regs);
}

}  // namespace dos
