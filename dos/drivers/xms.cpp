/*
 * Serves extended memory to DOS programs and gives host code typed calls of that service. Both
 * sides meet only at an interrupt and a far entry: the typed calls load registers and go through
 * CallFar, XmsEntry lets Serve do the work, and the answer returns in registers. Everything the
 * driver knows sits in Xms, which StartXmsDriver must reset and hook into the multiplex vector
 * before a query can find it.
 */
#include "dos/drivers/xms.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/trace.h"

namespace dos {

namespace {

constexpr uint16_t XmsVersion = 0x0200;
constexpr uint16_t DriverRevision = 0x0100;
constexpr uint16_t InstallationCheck = 0x4300;
constexpr uint16_t EntryQuery = 0x4310;
constexpr uint8_t Installed = 0x80;
constexpr size_t HandleCount = 32;

// A new block holds whatever the host memory held, as XMS leaves it.
struct XmsBlock {
  bool Open = false;
  uint32_t Size = 0;
  std::unique_ptr<uint8_t[]> Bytes;
};

// The index into Blocks is the handle itself, so the array has 33 entries and entry 0 is never
// opened. FreeKb plus the sizes of the open blocks stays equal to the configured total.
struct XmsState {
  uint32_t FreeKb = 0;
  FarPtr PreviousMultiplex;
  std::array<XmsBlock, HandleCount + 1> Blocks;  // handle 0 names conventional memory
};
XmsState Xms;

// The range test comes before the array access, because handles arrive unchecked from the calling
// program.
XmsBlock* OpenBlock(uint16_t handle) {
  if (handle == 0 || handle > HandleCount || !Xms.Blocks[handle].Open) return nullptr;
  return &Xms.Blocks[handle];
}

// Takes the lowest closed slot. A full handle table is reported ahead of a lack of memory, and
// neither failure changes any state. A request for 64 KB sets Size to 65536; even 65535 KB fits 32
// bits. A request for 0 KB succeeds and uses up a handle.
XmsError Allocate(uint16_t kb, uint16_t& handleOut) {
  const auto free = std::find_if(Xms.Blocks.begin() + 1, Xms.Blocks.end(),
                                 [](const XmsBlock& b) { return !b.Open; });
  if (free == Xms.Blocks.end()) return XmsError::OutOfHandles;
  if (kb > Xms.FreeKb) return XmsError::OutOfMemory;
  free->Open = true;
  free->Size = uint32_t(kb) * 1024;
  free->Bytes.reset(new uint8_t[free->Size]);
  Xms.FreeKb -= kb;
  handleOut = uint16_t(free - Xms.Blocks.begin());
  return XmsError::None;
}

XmsError Free(uint16_t handle) {
  XmsBlock* block = OpenBlock(handle);
  if (!block) return XmsError::InvalidHandle;
  // The size must be given back before the block is reset, since the reset clears Size and
  // releases the bytes.
  Xms.FreeKb += block->Size / 1024;
  *block = XmsBlock{};
  return XmsError::None;
}

// The bytes a handle and offset name for length bytes; nullptr when they
// lie outside the block (or outside the machine's memory for handle 0).
uint8_t* MoveEnd(uint16_t handle, uint32_t offset, uint32_t length, bool& badHandle) {
  badHandle = false;
  if (handle == 0) {
    // An offset of 12340010h means 1234:0010, which is linear address 12350h.
    const FarPtr at{uint16_t(offset >> 16), uint16_t(offset)};
    if (!InMemory(at, length)) return nullptr;
    return MachineMemory.data() + ToUnsigned(at.ToLinear());
  }
  XmsBlock* block = OpenBlock(handle);
  if (!block) {
    badHandle = true;
    return nullptr;
  }
  // Written as a subtraction so that a huge length cannot wrap past the check. With Size 1024 and
  // offset 1000, length 24 passes and 25 fails.
  if (offset > block->Size || length > block->Size - offset) return nullptr;
  return block->Bytes.get() + offset;
}

// The source is resolved before the destination, so when both are bad the source error is the one
// reported. Nothing is copied until both ends have passed.
XmsError Move(FarPtr at) {
  if (!InMemory(at, sizeof(XmsMove))) return XmsError::InvalidLength;
  const XmsMove move = View<XmsMove>(at);
  const uint32_t length = move.Length;
  if (length % 2 != 0) return XmsError::InvalidLength;
  bool badHandle = false;
  const uint8_t* from = MoveEnd(move.SourceHandle, move.SourceOffset, length, badHandle);
  if (!from) return badHandle ? XmsError::InvalidSourceHandle : XmsError::InvalidSourceOffset;
  uint8_t* to = MoveEnd(move.DestinationHandle, move.DestinationOffset, length, badHandle);
  if (!to)
    return badHandle ? XmsError::InvalidDestinationHandle : XmsError::InvalidDestinationOffset;
  // Source and destination may overlap within one block or in conventional memory, which memcpy
  // would not allow.
  std::memmove(to, from, length);
  return XmsError::None;
}

XmsError Serve(Regs& regs) {
  switch (XmsFunction(regs.ah())) {
    case XmsFunction::GetVersion:
      regs.ax = XmsVersion;
      regs.bx = DriverRevision;
      regs.dx = 0;
      return XmsError::None;
    case XmsFunction::QueryFree: {
      if (Xms.FreeKb == 0) return XmsError::OutOfMemory;
      // Each block has its own host array, so free memory never fragments and the largest block
      // equals the total. The registers hold 16 bits: 100000 KB free is answered as 65535.
      const uint16_t free = uint16_t(std::min<uint32_t>(Xms.FreeKb, 0xFFFF));
      regs.ax = free;
      regs.dx = free;
      regs.set_bl(0);
      return XmsError::None;
    }
    // DX is read by value as the size and written by reference as the handle; a failure leaves it
    // unchanged.
    case XmsFunction::Allocate: return Allocate(regs.dx, regs.dx);
    case XmsFunction::Free: return Free(regs.dx);
    case XmsFunction::MoveBlock: return Move(regs.ds_si());
    default: return XmsError::NotImplemented;
  }
}

void Fail(Regs& regs, uint8_t error) {
  regs.ax = 0;
  regs.set_bl(error);
}

// The driver's entry; functions other than 00h and 08h answer AX = 1.
void XmsEntry(Regs& regs) {
  const ServiceCall call = CallOf(Service::Xms, regs);
  // Serve overwrites AX, so the function number has to be kept for the test below and for the
  // trace.
  const Regs in = regs;
  uint16_t planned = 0;
  // A planned failure replaces the call entirely: Serve does not run and no block changes.
  if (FailureDue(call, planned)) {
    Fail(regs, uint8_t(planned));
  } else if (const XmsError error = Serve(regs); error != XmsError::None) {
    Fail(regs, uint8_t(error));
  } else if (const auto function = XmsFunction(in.ah());
             function != XmsFunction::GetVersion && function != XmsFunction::QueryFree) {
    regs.ax = 1;
  }
  RecordCall(call, in, regs);
}

void Multiplex(Regs& regs) {
  if (regs.ax == InstallationCheck) return regs.set_al(Installed);
  if (regs.ax != EntryQuery) return CallFar(Xms.PreviousMultiplex, regs);
  const FarPtr entry = HostEntry(XmsEntry);
  regs.es = entry.segment;
  regs.bx = entry.offset;
}

// AX = 0 is the only sign of failure, and only then does BL hold an error. Value is DX whatever
// the function, so it means something only after an allocation.
XmsAnswer CallXms(FarPtr entry, XmsFunction function, Regs regs) {
  regs.set_ah(uint8_t(function));
  CallFar(entry, regs);
  if (regs.ax == 0) return {XmsError(regs.bl()), 0};
  return {XmsError::None, regs.dx};
}

}  // namespace

void StartXmsDriver(const MachineConfig& config) {
  Xms = XmsState{};
  if (config.XmsKb == 0) return;
  Xms.FreeKb = config.XmsKb;
  // The old vector must be read before the new one is set; otherwise Multiplex would pass foreign
  // requests on to itself.
  Xms.PreviousMultiplex = GetVector(MultiplexVector);
  SetVector(MultiplexVector, HostEntry(Multiplex));
}

bool XmsInstalled() {
  Regs regs;
  regs.ax = InstallationCheck;
  Interrupt(MultiplexVector, regs);
  return regs.al() == Installed;
}

// ES:BX is an entry only if a driver answered, so ask XmsInstalled first.
FarPtr XmsDriverEntry() {
  Regs regs;
  regs.ax = EntryQuery;
  Interrupt(MultiplexVector, regs);
  return regs.es_bx();
}

XmsAnswer XmsAllocate(FarPtr entry, uint16_t kb) {
  Regs regs;
  regs.dx = kb;
  return CallXms(entry, XmsFunction::Allocate, regs);
}

XmsAnswer XmsFree(FarPtr entry, uint16_t handle) {
  Regs regs;
  regs.dx = handle;
  return CallXms(entry, XmsFunction::Free, regs);
}

XmsAnswer XmsMoveBlock(FarPtr entry, FarPtr move) {
  Regs regs;
  regs.ds = move.segment;
  regs.si = move.offset;
  return CallXms(entry, XmsFunction::MoveBlock, regs);
}

}  // namespace dos
