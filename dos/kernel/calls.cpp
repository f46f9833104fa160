/*
 * Turns typed C++ calls into DOS interrupts and back. A wrapper fills a register set, sends it
 * through Call, and reads the answer from the registers that function uses; the common shapes (a
 * name, a handle, a transfer) share helpers. For calls answering a DosAnswer, the carry flag
 * decides whether AX is an error. No state is kept here, apart from the scratch slots in simulated
 * memory that ScratchAsciiz fills.
 */
#include "dos/kernel/calls.h"

#include <algorithm>

#include "dos/core/memory.h"
#include "dos/core/text.h"
#include "dos/kernel/dosdata.h"
#include "dos/kernel/process.h"

namespace dos {

namespace {

// AH takes the function and AL the mode or subfunction: Open (3Dh) with mode 02h gives AX = 3D02h.
Regs CallRegs(DosFunction function, uint8_t al = 0) {
  Regs regs;
  regs.ax = uint16_t(uint8_t(function) << 8 | al);
  return regs;
}

// Works on its own copy, so a caller sees the changed registers only through the returned value.
Regs Call(Regs regs) {
  Interrupt(DosVector, regs);
  return regs;
}

// For functions that return nothing in AX, the value is merely what AX held afterwards; only the
// error counts.
DosAnswer AnswerOf(const Regs& regs) {
  if (regs.carry) return {DosError(regs.ax), 0};
  return {DosError::None, regs.ax};
}

// The name goes in DS:DX. CX carries the attributes for the functions that take them and is 0 for
// the rest.
DosAnswer NameCall(DosFunction function, FarPtr name, uint8_t al = 0, uint16_t cx = 0) {
  Regs regs = CallRegs(function, al);
  regs.ds = name.segment;
  regs.dx = name.offset;
  regs.cx = cx;
  return AnswerOf(Call(regs));
}

DosAnswer HandleCall(DosFunction function, uint16_t handle) {
  Regs regs = CallRegs(function);
  regs.bx = handle;
  return AnswerOf(Call(regs));
}

// These subfunctions answer in DX, so AnswerOf, which reads AX, does not fit.
DosAnswer IoctlCall(IoctlSubfunction subfunction, uint16_t handle) {
  Regs regs = CallRegs(DosFunction::Ioctl, uint8_t(subfunction));
  regs.bx = handle;
  regs = Call(regs);
  if (regs.carry) return {DosError(regs.ax), 0};
  return {DosError::None, regs.dx};
}

// On success the value is the number of bytes moved, which may be less than count, as at the end
// of a file.
DosAnswer TransferCall(DosFunction function, uint16_t handle, FarPtr buffer, uint16_t count) {
  Regs regs = CallRegs(function);
  regs.bx = handle;
  regs.cx = count;
  regs.ds = buffer.segment;
  regs.dx = buffer.offset;
  return AnswerOf(Call(regs));
}

// Answers the largest block in value for error 8, as DOS does in BX.
DosAnswer MemoryAnswer(const Regs& regs, uint16_t success) {
  if (!regs.carry) return {DosError::None, success};
  const DosError error = DosError(regs.ax);
  return {error, error == DosError::NotEnoughMemory ? regs.bx : uint16_t(0)};
}

// Four slots of 256 bytes take up 1024 bytes from DosScratchOffset on, and that area must stay
// reserved for them.
constexpr uint16_t ScratchSlotBytes = 0x0100;
constexpr unsigned ScratchSlots = 4;

}  // namespace

DosAnswer DosCreate(FarPtr name, uint16_t attributes) {
  return NameCall(DosFunction::Create, name, 0, attributes);
}

DosAnswer DosCreateNew(FarPtr name, uint16_t attributes) {
  return NameCall(DosFunction::CreateNew, name, 0, attributes);
}

DosAnswer DosCreateUnique(FarPtr pathBuffer, uint16_t attributes) {
  return NameCall(DosFunction::CreateUnique, pathBuffer, 0, attributes);
}

DosAnswer DosOpen(FarPtr name, uint8_t mode) { return NameCall(DosFunction::Open, name, mode); }

DosAnswer DosClose(uint16_t handle) { return HandleCall(DosFunction::Close, handle); }

DosAnswer DosCommit(uint16_t handle) { return HandleCall(DosFunction::Commit, handle); }

DosAnswer DosRead(uint16_t handle, FarPtr buffer, uint16_t count) {
  return TransferCall(DosFunction::Read, handle, buffer, count);
}

DosAnswer DosWrite(uint16_t handle, FarPtr buffer, uint16_t count) {
  return TransferCall(DosFunction::Write, handle, buffer, count);
}

// The offset travels as two halves: -2 is FFFFFFFEh, so CX = FFFFh and DX = FFFEh. The new
// position returns in DX:AX. The value holds only its low word (2345h for position 12345h), so use
// position, which is left untouched on failure.
DosAnswer DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
  Regs regs = CallRegs(DosFunction::Seek, origin);
  regs.bx = handle;
  regs.cx = uint16_t(uint32_t(offset) >> 16);
  regs.dx = uint16_t(uint32_t(offset));
  regs = Call(regs);
  if (regs.carry) return {DosError(regs.ax), 0};
  position = uint32_t(regs.dx) << 16 | regs.ax;
  return {DosError::None, regs.ax};
}

DosAnswer DosDelete(FarPtr name) { return NameCall(DosFunction::Delete, name); }

// Both names must exist in simulated memory at once; when both come from ScratchAsciiz they need
// different slots.
DosAnswer DosRename(FarPtr from, FarPtr to) {
  Regs regs = CallRegs(DosFunction::Rename);
  regs.ds = from.segment;
  regs.dx = from.offset;
  regs.es = to.segment;
  regs.di = to.offset;
  return AnswerOf(Call(regs));
}

DosAnswer DosMarkTemporary(FarPtr name) { return NameCall(DosFunction::MarkTemporary, name); }

DosAnswer DosRemoveLostTemporaries(FarPtr pattern) {
  return NameCall(DosFunction::RemoveLostTemporaries, pattern);
}

DosAnswer DosOpenHostPath(FarPtr name, uint8_t mode) {
  return NameCall(DosFunction::OpenHostPath, name, mode);
}

DosAnswer DosCreateHostPath(FarPtr name, uint16_t attributes) {
  return NameCall(DosFunction::CreateHostPath, name, 0, attributes);
}

// The attributes come back in CX, while DosSetAttributes passes them in through CX and so can use
// NameCall.
DosAnswer DosGetAttributes(FarPtr name) {
  Regs regs = CallRegs(DosFunction::Attributes, uint8_t(AttributesSubfunction::Get));
  regs.ds = name.segment;
  regs.dx = name.offset;
  regs = Call(regs);
  if (regs.carry) return {DosError(regs.ax), 0};
  return {DosError::None, regs.cx};
}

DosAnswer DosSetAttributes(FarPtr name, uint16_t attributes) {
  return NameCall(DosFunction::Attributes, name, uint8_t(AttributesSubfunction::Set), attributes);
}

DosAnswer DosIoctlDeviceInfo(uint16_t handle) {
  return IoctlCall(IoctlSubfunction::DeviceInfo, handle);
}

DosAnswer DosIoctlHandleRemote(uint16_t handle) {
  return IoctlCall(IoctlSubfunction::HandleRemote, handle);
}

DosAnswer DosDuplicate(uint16_t handle) { return HandleCall(DosFunction::Duplicate, handle); }

// CX names the handle that is made to refer to the same file as the one in BX.
DosAnswer DosForceDuplicate(uint16_t handle, uint16_t onto) {
  Regs regs = CallRegs(DosFunction::ForceDuplicate);
  regs.bx = handle;
  regs.cx = onto;
  return AnswerOf(Call(regs));
}

DosAnswer DosMakeDirectory(FarPtr name) { return NameCall(DosFunction::MakeDirectory, name); }

DosAnswer DosRemoveDirectory(FarPtr name) { return NameCall(DosFunction::RemoveDirectory, name); }

DosAnswer DosChangeDirectory(FarPtr name) { return NameCall(DosFunction::ChangeDirectory, name); }

DosAnswer DosGetCurrentDirectory(uint8_t drive, FarPtr buffer) {
  Regs regs = CallRegs(DosFunction::CurrentDirectory);
  regs.dx = drive;
  regs.ds = buffer.segment;
  regs.si = buffer.offset;
  return AnswerOf(Call(regs));
}

// This function reports no error, so AL is taken without looking at carry.
uint8_t DosGetCurrentDrive() { return Call(CallRegs(DosFunction::CurrentDrive)).al(); }

uint8_t DosSelectDrive(uint8_t drive) {
  Regs regs = CallRegs(DosFunction::SelectDrive);
  regs.dx = drive;
  return Call(regs).al();
}

void DosSetDta(FarPtr dta) {
  Regs regs = CallRegs(DosFunction::SetDta);
  regs.ds = dta.segment;
  regs.dx = dta.offset;
  Call(regs);
}

FarPtr DosGetDta() {
  const Regs regs = Call(CallRegs(DosFunction::GetDta));
  return regs.es_bx();
}

DosAnswer DosFindFirst(FarPtr pattern, uint16_t attributes) {
  return NameCall(DosFunction::FindFirst, pattern, 0, attributes);
}

DosAnswer DosFindNext() { return AnswerOf(Call(CallRegs(DosFunction::FindNext))); }

// Carry plays no part here: an invalid drive shows only in the first field, so test that before
// multiplying. Free bytes are the product of the first three fields, which needs 32 bits: 4 * 1000
// * 512 is 2048000.
DiskFree DosGetFreeSpace(uint8_t drive) {
  Regs regs = CallRegs(DosFunction::FreeSpace);
  regs.dx = drive;
  regs = Call(regs);
  return {regs.ax, regs.bx, regs.cx, regs.dx};
}

DosDate DosGetDate() {
  const Regs regs = Call(CallRegs(DosFunction::GetDate));
  return {regs.cx, regs.dh(), regs.dl(), regs.al()};
}

DosTime DosGetTime() {
  const Regs regs = Call(CallRegs(DosFunction::GetTime));
  return {regs.ch(), regs.cl(), regs.dh(), regs.dl()};
}

bool DosConsoleHeadless() { return Call(CallRegs(DosFunction::ConsoleKind)).al() != 0; }

// The major number is in the low byte: AX = 1E03h is version 3.30.
DosVersion DosGetVersion() {
  const Regs regs = Call(CallRegs(DosFunction::Version));
  return {regs.al(), regs.ah()};
}

FarPtr DosGetVector(uint8_t number) {
  return Call(CallRegs(DosFunction::GetVector, number)).es_bx();
}

void DosSetVector(uint8_t number, FarPtr handler) {
  Regs regs = CallRegs(DosFunction::SetVector, number);
  regs.ds = handler.segment;
  regs.dx = handler.offset;
  Call(regs);
}

// A paragraph is 16 bytes, so 100 bytes need 7 paragraphs. Check the error before using the value,
// which may be a size instead of a segment.
DosAnswer DosAllocate(uint16_t paragraphs) {
  Regs regs = CallRegs(DosFunction::Allocate);
  regs.bx = paragraphs;
  regs = Call(regs);
  return MemoryAnswer(regs, regs.ax);
}

DosAnswer DosFree(uint16_t segment) {
  Regs regs = CallRegs(DosFunction::Free);
  regs.es = segment;
  return AnswerOf(Call(regs));
}

// A resized block stays where it is, so success answers the caller's own segment rather than AX.
DosAnswer DosResize(uint16_t segment, uint16_t paragraphs) {
  Regs regs = CallRegs(DosFunction::Resize);
  regs.es = segment;
  regs.bx = paragraphs;
  return MemoryAnswer(Call(regs), segment);
}

uint16_t DosGetPsp() { return Call(CallRegs(DosFunction::GetPspAlt)).bx; }

void DosSetPsp(uint16_t psp) {
  Regs regs = CallRegs(DosFunction::SetPsp);
  regs.bx = psp;
  Call(regs);
}

FarPtr DosGetListOfLists() { return Call(CallRegs(DosFunction::ListOfLists)).es_bx(); }

// The text position is updated from DS:SI whatever AL says, so a caller can go on parsing from
// there. AL is 0 for a plain name, 1 for one with wildcards and FFh for an invalid drive.
uint8_t DosParseFcb(FarPtr& text, FarPtr fcb, uint8_t options) {
  Regs regs = CallRegs(DosFunction::ParseFcb, options);
  regs.ds = text.segment;
  regs.si = text.offset;
  regs.es = fcb.segment;
  regs.di = fcb.offset;
  regs = Call(regs);
  text = regs.ds_si();
  return regs.al();
}

// The value says nothing about how the child ended; that takes a separate DosGetReturnCode call.
DosAnswer DosExec(FarPtr program, FarPtr parameterBlock) {
  Regs regs = CallRegs(DosFunction::Exec, uint8_t(ExecSubfunction::LoadAndRun));
  regs.ds = program.segment;
  regs.dx = program.offset;
  regs.es = parameterBlock.segment;
  regs.bx = parameterBlock.offset;
  return AnswerOf(Call(regs));
}

DosAnswer DosGetReturnCode() { return AnswerOf(Call(CallRegs(DosFunction::ReturnCode))); }

// Here AX is the answer itself and not a failure of this call, so it is returned without a carry
// test.
uint16_t DosGetExtendedError() { return Call(CallRegs(DosFunction::ExtendedError)).ax; }

void DosTerminate(uint8_t code) {
  Call(CallRegs(DosFunction::Terminate, code));
  // A vector that does not end the program must not make this return.
  EndProgram(code);
}

// Slot 2 starts 200h bytes into the area, and any slot above 3 is treated as 3. A later call with
// the same slot overwrites the text, so the pointer is good only until then.
FarPtr ScratchAsciiz(std::string_view text, unsigned slot) {
  const FarPtr at{DosDataSegment,
                  uint16_t(DosScratchOffset + std::min(slot, ScratchSlots - 1) * ScratchSlotBytes)};
  return PokeAsciiz(at, AsBytes(text), ScratchSlotBytes);
}

}  // namespace dos
