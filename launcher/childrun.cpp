#include "launcher/childrun.h"

#include <algorithm>
#include <cstddef>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/loader.h"
#include "dos/kernel/process.h"
#include "dos/runtime/global.h"
#include "launcher/launchresult.h"
#include "launcher/swap.h"

namespace {

// PSP:005Ch-057Fh while a child runs; the PSP's own bytes before it keep
// their DOS meaning.
struct ResidentArea {
  Word StackSegment;  // 5Ch: the launcher's stack
  Word StackPointer;
  uint8_t Fcb1[16];            // 60h
  uint8_t Fcb2[16];            // 70h
  uint8_t OwnTail[2];          // 80h: the program's own tail, empty
  ExecParameterBlock Exec;     // 82h
  Word ReturnStack;            // 90h: stack pointer after EXEC
  FarPtr DivideVector;         // 92h: interrupt 0 before the run
  uint8_t JobFileTable[20];    // 96h: the PSP's handle entries before the run
  Word HandleCount;            // AAh
  FarPtr HandleTable;          // ACh
  uint8_t HiddenHandles[6];    // B0h: entries 5-10, where the saved duplicates live
  Word SavedStandard[3];       // B6h: duplicates of handles 0-2; FFFFh = not redirected
  uint8_t ProgramPath[82];     // BCh: ASCIIZ
  uint8_t Tail[257];           // 10Eh: count, characters, carriage return
  uint8_t Stack[0x80];         // 20Fh: the resident stack, from 28Eh down
  SwapStateRecord State;       // 28Fh
  BlockDescriptor Descriptor;  // 2F3h: the current block's
  uint8_t XmsMove[16];         // 303h
  Word ExecAnswer;             // 313h
  Word ExecFlags;              // 315h
  Word RecreateRoutine;        // 317h
  uint8_t Unused;              // 319h
  uint8_t ResidentCode[438];   // 31Ah: block re-creation, interrupt 0 at 405h, entry at 406h
  uint8_t Reader[168];         // 4D0h
  uint8_t Rest[8];             // 578h
};

constexpr uint16_t At(size_t member) { return uint16_t(ResidentAreaStart + member); }
static_assert(sizeof(ResidentArea) == ResidentAreaEnd - ResidentAreaStart);
static_assert(PlainRecord<ResidentArea>);
static_assert(At(offsetof(ResidentArea, Exec)) == 0x82);
static_assert(At(offsetof(ResidentArea, ProgramPath)) == 0xBC);
static_assert(At(offsetof(ResidentArea, Tail)) == 0x10E);
static_assert(At(offsetof(ResidentArea, State)) == ResidentStateOffset);
static_assert(At(offsetof(ResidentArea, Descriptor)) == ResidentDescriptorOffset);
static_assert(At(offsetof(ResidentArea, XmsMove)) == ResidentMoveOffset);
static_assert(At(offsetof(ResidentArea, ExecAnswer)) == 0x313);
static_assert(At(offsetof(ResidentArea, ResidentCode)) == 0x31A);
static_assert(At(offsetof(ResidentArea, Reader)) == 0x4D0);

constexpr uint16_t Fcb1Offset = At(offsetof(ResidentArea, Fcb1));
constexpr uint16_t Fcb2Offset = At(offsetof(ResidentArea, Fcb2));
constexpr uint16_t TailOffset = At(offsetof(ResidentArea, Tail));
constexpr uint16_t ProgramPathOffset = At(offsetof(ResidentArea, ProgramPath));
constexpr uint16_t ExecBlockOffset = At(offsetof(ResidentArea, Exec));
constexpr uint16_t RecreateOffset = At(offsetof(ResidentArea, ResidentCode));
constexpr uint16_t DivideHandlerOffset = 0x405;
constexpr uint16_t ResidentStackTop = 0x28E;
constexpr uint16_t JobFileTableOffset = offsetof(ProgramSegmentPrefix, JobFileTable);

constexpr uint8_t FarReturn = 0xCB;

constexpr uint8_t InheritedHandles = 5;
constexpr uint8_t HiddenFirst = 5;
constexpr uint16_t NotRedirected = 0xFFFF;
constexpr uint16_t CarryFlag = 0x0001;

struct ChildRunRecord {
  uint8_t SaveArea[sizeof(ResidentArea)];  // PSP:005Ch-057Fh as they were
  uint8_t ChildRan;                        // EXEC ran the child since ForgetChildRun
};
static_assert(PlainRecord<ChildRunRecord>);

Global<ChildRunRecord> ChildRun;

ResidentArea& AreaOf(uint16_t psp) { return View<ResidentArea>(FarPtr{psp, ResidentAreaStart}); }
ProgramSegmentPrefix& PspAt(uint16_t psp) { return View<ProgramSegmentPrefix>(FarPtr{psp, 0}); }

// Handle relocation (function 67h) came with DOS 3.30.
bool HandleTableMayMove() {
  const DosVersion version = DosGetVersion();
  return version.Major > 3 || (version.Major == 3 && version.Minor >= 30);
}

void SaveArea(uint16_t psp) {
  const auto bytes = MemoryBytesAt(FarPtr{psp, ResidentAreaStart}, sizeof(ResidentArea));
  std::copy(bytes.begin(), bytes.end(), ChildRun->SaveArea);
}

// The save area keeps nothing between runs.
void RestoreArea(uint16_t psp) {
  const auto saved = std::span(ChildRun->SaveArea);
  std::copy(saved.begin(), saved.end(),
            MemoryBytesAt(FarPtr{psp, ResidentAreaStart}, sizeof(ResidentArea)).begin());
  std::fill(saved.begin(), saved.end(), 0);
}

// The resident code and the medium's reader (a bare far return when not
// swapping), the swap state and the own block's descriptor.
void PlaceResidentPart(uint16_t psp, bool swapping) {
  ResidentArea& area = AreaOf(psp);
  const FarPtr code{uint16_t(ProgramImage().DataSegment - LauncherCodeParagraphs), 0};
  CopyMemory(FarPtr{psp, RecreateOffset}, code, sizeof area.ResidentCode);
  const int8_t medium = SwapState->SwapMedium;
  if (swapping) {
    const uint16_t reader = uint16_t(sizeof area.ResidentCode + (medium == MediumEms   ? 0
                                                                 : medium == MediumXms ? 1
                                                                                       : 2) *
                                                                    sizeof area.Reader);
    std::copy_n(MemoryBytesAt(code + reader, sizeof area.Reader).begin(), sizeof area.Reader,
                area.Reader);
  } else {
    std::fill(std::begin(area.Reader), std::end(area.Reader), 0);
    area.Reader[0] = FarReturn;
  }
  area.State = *SwapState;
  area.Descriptor = swapping ? OwnBlockDescriptor() : BlockDescriptor{};
  area.RecreateRoutine = RecreateOffset;
  area.ExecAnswer = 0;
  area.ExecFlags = 0;
}

// The child inherits handles 0-4 only: the PSP's own table of 20 entries,
// holding the first five of a table the program moved.
void HideHandles(uint16_t psp, bool tableMayMove) {
  ProgramSegmentPrefix& p = PspAt(psp);
  ResidentArea& area = AreaOf(psp);
  std::copy(std::begin(p.JobFileTable), std::end(p.JobFileTable), area.JobFileTable);
  area.HandleCount = p.HandleCount;
  area.HandleTable = p.HandleTable;
  p.HandleCount = sizeof p.JobFileTable;
  const FarPtr own{psp, JobFileTableOffset};
  if (tableMayMove && !(p.HandleTable == own)) {
    CopyMemory(own, p.HandleTable, InheritedHandles);
    p.HandleTable = own;
  }
  std::fill(std::begin(p.JobFileTable) + InheritedHandles, std::end(p.JobFileTable), JftUnused);
  std::fill(std::begin(area.SavedStandard), std::end(area.SavedStandard), NotRedirected);
}

void RestoreHandleTable(uint16_t psp) {
  ProgramSegmentPrefix& p = PspAt(psp);
  const ResidentArea& area = AreaOf(psp);
  std::copy(std::begin(area.JobFileTable), std::end(area.JobFileTable), p.JobFileTable);
  p.HandleCount = area.HandleCount;
  p.HandleTable = area.HandleTable;
}

// Each redirected standard handle gets its duplicate back, and the
// duplicate is closed, so no reference stays behind.
void RestoreStandardHandles(ResidentArea& area) {
  for (uint16_t standard = 0; standard < std::size(area.SavedStandard); ++standard) {
    const uint16_t saved = area.SavedStandard[standard];
    if (saved == NotRedirected) continue;
    DosForceDuplicate(saved, standard);
    DosClose(saved);
  }
}

// The text of a counted string with a NUL behind it.
FarPtr TextOf(FarPtr counted) { return counted + 1; }

// A name beginning with '/' is a host path, which only the personality's
// own functions open as written.
bool IsHostPath(FarPtr name) { return PeekByte(name) == '/'; }

DosAnswer OpenFileNamed(FarPtr name, uint8_t mode) {
  return IsHostPath(name) ? DosOpenHostPath(name, mode) : DosOpen(name, mode);
}

DosAnswer CreateFileNamed(FarPtr name) {
  return IsHostPath(name) ? DosCreateHostPath(name, 0) : DosCreate(name, 0);
}

DosAnswer OpenRedirection(uint16_t standard, FarPtr name) {
  if (standard == 0) return OpenFileNamed(name, OpenRead);
  if (PeekByte(name) != '>') return CreateFileNamed(name);
  const FarPtr file = name + 1;
  const DosAnswer opened = OpenFileNamed(file, OpenReadWrite);
  if (!opened.Ok()) return CreateFileNamed(file);
  uint32_t position = 0;
  const DosAnswer end = DosSeek(opened.Value, SeekEnd, 0, position);
  if (end.Ok()) return opened;
  DosClose(opened.Value);
  return end;
}

DosError Redirect(ResidentArea& area, uint16_t standard, FarPtr name) {
  if (name.IsNil() || PeekByte(name) == 0) return DosError::None;
  const DosAnswer file = OpenRedirection(standard, TextOf(name));
  if (!file.Ok()) return file.Error;
  const DosAnswer saved = DosDuplicate(standard);
  DosError error = saved.Error;
  if (saved.Ok()) {
    area.SavedStandard[standard] = saved.Value;
    error = DosForceDuplicate(file.Value, standard).Error;
  }
  DosClose(file.Value);
  return error;
}

// Entries 5-10, which hold the saved duplicates now, are hidden as well.
void HideDuplicates(uint16_t psp) {
  uint8_t* entries = PspAt(psp).JobFileTable + HiddenFirst;
  ResidentArea& area = AreaOf(psp);
  std::copy_n(entries, sizeof area.HiddenHandles, area.HiddenHandles);
  std::fill_n(entries, sizeof area.HiddenHandles, JftUnused);
}

void PrepareExec(uint16_t psp, FarPtr program, FarPtr tail) {
  ResidentArea& area = AreaOf(psp);
  area.Exec.Environment = 0;
  area.Exec.CommandTail = FarPtr{psp, TailOffset};
  area.Exec.Fcb1 = FarPtr{psp, Fcb1Offset};
  area.Exec.Fcb2 = FarPtr{psp, Fcb2Offset};
  area.OwnTail[0] = 0;
  area.OwnTail[1] = '\r';
  std::fill(std::begin(area.Fcb1), std::end(area.Fcb1), 0);
  std::fill(std::begin(area.Fcb2), std::end(area.Fcb2), 0);
  FarPtr text = TextOf(tail);
  DosParseFcb(text, area.Exec.Fcb1, FcbParseSkipSeparators);
  DosParseFcb(text, area.Exec.Fcb2, FcbParseSkipSeparators);

  const uint32_t tailLength = AsciizLength(TextOf(tail), sizeof area.Tail - 2);
  area.Tail[0] = PeekByte(tail);
  std::copy_n(MemoryBytesAt(TextOf(tail), tailLength).begin(), tailLength, area.Tail + 1);
  area.Tail[tailLength + 1] = '\r';
  const uint32_t pathLength = AsciizLength(TextOf(program), sizeof area.ProgramPath - 1);
  std::copy_n(MemoryBytesAt(TextOf(program), pathLength).begin(), pathLength, area.ProgramPath);
  area.ProgramPath[pathLength] = 0;
}

// What the resident part gets in its registers, as a far call would:
// DS the PSP, ES:DI and CX the environment copy and its words to move, BX
// the size the own block shrinks to (0 = it stays).
Regs ResidentCall(uint16_t psp, bool swapping, uint16_t environmentSize, FarPtr environment) {
  ResidentArea& area = AreaOf(psp);
  Regs regs;
  regs.ds = psp;
  if (environmentSize == 0) {
    regs.bx = swapping ? ResidentParagraphs : 0;
  } else if (!swapping) {
    area.Exec.Environment = uint16_t(environment.segment + environment.offset / 16);
  } else {
    area.Exec.Environment = uint16_t(psp + ResidentParagraphs);
    regs.es = environment.segment;
    regs.di = environment.offset;
    regs.cx = uint16_t((uint32_t(environmentSize) + 1) / 2);
    regs.bx = uint16_t(ResidentParagraphs + (regs.cx + 7) / 8);
  }
  return regs;
}

// Nothing of the program that could handle a divide error is in memory
// while the child runs, so the process ends as after a lost image.
void ResidentDivideError(Regs&) { DosTerminate(SwapLostExitCode); }

// The resident part: everything it needs is in the resident area and its
// registers, as the rest of the program is not in memory while it runs.
void ResidentPart(Regs& regs) {
  const uint16_t psp = regs.ds;
  ResidentArea& area = AreaOf(psp);
  const bool swapping = area.State.SwapMedium > 0;
  if (swapping) {
    CopyMemory(FarPtr{psp, ResidentAreaEnd}, regs.es_di(), uint32_t(regs.cx) * 2);
    DosResize(psp, regs.bx);  // a refusal leaves the child less memory
    FreeFurtherBlocks(area.State);
  }
  const DosAnswer exec = DosExec(FarPtr{psp, ProgramPathOffset}, FarPtr{psp, ExecBlockOffset});
  area.ExecAnswer = exec.Ok() ? 0 : Code(exec.Error);
  area.ExecFlags = exec.Ok() ? 0 : CarryFlag;
  std::copy(std::begin(area.HiddenHandles), std::end(area.HiddenHandles),
            PspAt(psp).JobFileTable + HiddenFirst);
  RestoreStandardHandles(area);
  if (!swapping) return;
  if (!DosResize(psp, area.Descriptor.Size).Ok()) DosTerminate(SwapLostExitCode);
  SwapReaderFor(area.State.SwapMedium)(psp);
}

// Undoes a failed redirection: handles, table, area, medium.
uint16_t FailRedirection(uint16_t psp, bool swapping, DosError error) {
  RestoreStandardHandles(AreaOf(psp));
  RestoreHandleTable(psp);
  RestoreArea(psp);
  if (swapping) ReleaseMedium();
  return LaunchResult::RedirectionFailedWith(error);
}

}  // namespace

void StartChildRun() { PlaceGlobal(ChildRun); }

uint16_t RunChild(int16_t mode, FarPtr program, FarPtr tail, uint16_t environmentSize,
                  FarPtr environment, FarPtr inputName, FarPtr outputName, FarPtr errorName) {
  const bool tableMayMove = HandleTableMayMove();
  if (!LayoutAllowsSwap()) return LaunchResult::Layout;
  const uint16_t psp = DosGetPsp();
  const bool swapping = mode > 0;
  SaveArea(psp);
  if (!swapping) {
    SwapState->SwapMedium = MediumNone;
  } else if (const uint16_t written = WriteSwapImage(); written != 0) {
    return written;
  }
  PlaceResidentPart(psp, swapping);

  HideHandles(psp, tableMayMove);
  ResidentArea& area = AreaOf(psp);
  const FarPtr names[] = {inputName, outputName, errorName};
  for (uint16_t standard = 0; standard < std::size(names); ++standard)
    if (const DosError error = Redirect(area, standard, names[standard]); error != DosError::None)
      return FailRedirection(psp, swapping, error);
  HideDuplicates(psp);
  PrepareExec(psp, program, tail);
  Regs regs = ResidentCall(psp, swapping, environmentSize, environment);

  area.StackSegment = ProgramImage().StackSegment;
  area.StackPointer = uint16_t(ProgramImage().HeapStart - ProgramImage().StackSegment) * 16;
  area.DivideVector = DosGetVector(DivideErrorVector);
  const FarPtr divideHandler{psp, DivideHandlerOffset};
  HostEntryAt(divideHandler, ResidentDivideError);
  DosSetVector(DivideErrorVector, divideHandler);
  area.ReturnStack = ResidentStackTop - 4;  // the far return into the launcher
  SetProgramSwappedOut(swapping);
  ResidentPart(regs);
  SetProgramSwappedOut(false);

  RestoreHandleTable(psp);
  DosSetVector(DivideErrorVector, area.DivideVector);
  RemoveHostEntry(divideHandler);
  const bool refused = area.ExecFlags & CarryFlag;
  const uint16_t answer = area.ExecAnswer;
  RestoreArea(psp);
  if (refused) return LaunchResult::ExecRefusedWith(DosError(answer));
  ChildRun->ChildRan = 1;
  return DosGetReturnCode().Value;
}

bool ChildRan() { return ChildRun->ChildRan != 0; }

void ForgetChildRun() { ChildRun->ChildRan = 0; }
