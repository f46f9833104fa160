#include "dos/drivers/ems.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/core/trace.h"

namespace dos {

namespace {

// Handle 0 belongs to the system in LIM; the driver hands out 1 to 254.
constexpr uint16_t HandleCount = 255;
constexpr uint16_t EntryOffset = 0x0012;  // behind the 18-byte device header

// New pages hold whatever the host memory held (LIM leaves them undefined);
// a page is read only after it was mapped away once.
struct EmsHandle {
  bool Open = false;
  uint16_t Pages = 0;
  std::unique_ptr<uint8_t[]> Bytes;  // EmsPageBytes a page
  std::vector<bool> Stored;          // the page was mapped away and holds data
};

struct FrameSlot {
  uint16_t Handle = 0;  // 0: nothing mapped
  uint16_t Logical = 0;
};

struct EmsState {
  uint8_t Version = 0x40;
  uint16_t TotalPages = 0;
  uint16_t FreePages = 0;
  std::array<EmsHandle, HandleCount> Handles;
  std::array<FrameSlot, EmsPhysicalPages> Frame;
};
EmsState Ems;

struct DeviceHeader {
  FarPtr Next;
  Word Attributes;
  Word Strategy;
  Word Interrupt;
  char Name[8];
};
static_assert(sizeof(DeviceHeader) == 18);

constexpr uint16_t CharacterDeviceWithIoctl = 0xC000;

FarPtr FramePage(uint8_t physical) { return {EmsFrameSegment, uint16_t(physical * EmsPageBytes)}; }

EmsHandle* OpenHandle(uint16_t handle) {
  if (handle == 0 || handle >= HandleCount || !Ems.Handles[handle].Open) return nullptr;
  return &Ems.Handles[handle];
}

uint8_t* PageBytes(EmsHandle& handle, uint16_t logical) {
  return handle.Bytes.get() + size_t(logical) * EmsPageBytes;
}

// What the frame holds goes back to the page it shows. A page that was
// only read is compared, not copied: a compare stops at the first change
// of one that was written, and costs less than a copy for one that was not.
void WriteBack(uint8_t physical) {
  FrameSlot& slot = Ems.Frame[physical];
  if (slot.Handle == 0) return;
  EmsHandle& handle = Ems.Handles[slot.Handle];
  const uint8_t* frame = MemoryBytesAt(FramePage(physical), EmsPageBytes).data();
  uint8_t* page = PageBytes(handle, slot.Logical);
  if (!handle.Stored[slot.Logical] || std::memcmp(frame, page, EmsPageBytes) != 0)
    std::memcpy(page, frame, EmsPageBytes);
  handle.Stored[slot.Logical] = true;
  slot = FrameSlot{};
}

EmsError Allocate(uint16_t pages, uint16_t& handleOut) {
  if (pages == 0) return EmsError::ZeroPages;
  if (pages > Ems.TotalPages) return EmsError::MoreThanTotal;
  if (pages > Ems.FreePages) return EmsError::MoreThanFree;
  const auto free = std::find_if(Ems.Handles.begin() + 1, Ems.Handles.end(),
                                 [](const EmsHandle& h) { return !h.Open; });
  if (free == Ems.Handles.end()) return EmsError::NoMoreHandles;
  free->Open = true;
  free->Pages = pages;
  free->Bytes.reset(new uint8_t[size_t(pages) * EmsPageBytes]);
  free->Stored.assign(pages, false);
  Ems.FreePages = uint16_t(Ems.FreePages - pages);
  handleOut = uint16_t(free - Ems.Handles.begin());
  return EmsError::None;
}

// A page never mapped away holds nothing yet, so mapping it copies nothing:
// new pages are undefined, as LIM has them. A page mapped again where it is
// mapped stays as the frame holds it, and goes back when it is mapped away.
EmsError Map(uint8_t physical, uint16_t logical, uint16_t handleNumber) {
  EmsHandle* handle = OpenHandle(handleNumber);
  if (!handle) return EmsError::InvalidHandle;
  if (physical >= EmsPhysicalPages) return EmsError::PhysicalPageOutOfRange;
  if (logical != EmsUnmap && logical >= handle->Pages) return EmsError::LogicalPageOutOfRange;
  const FrameSlot& slot = Ems.Frame[physical];
  if (logical != EmsUnmap && slot.Handle == handleNumber && slot.Logical == logical)
    return EmsError::None;
  WriteBack(physical);
  if (logical == EmsUnmap) return EmsError::None;
  if (handle->Stored[logical]) {
    const uint8_t* page = PageBytes(*handle, logical);
    std::copy_n(page, EmsPageBytes, MemoryBytesAt(FramePage(physical), EmsPageBytes).begin());
  }
  Ems.Frame[physical] = {handleNumber, logical};
  return EmsError::None;
}

EmsError Deallocate(uint16_t handleNumber) {
  EmsHandle* handle = OpenHandle(handleNumber);
  if (!handle) return EmsError::InvalidHandle;
  for (FrameSlot& slot : Ems.Frame)
    if (slot.Handle == handleNumber) slot = FrameSlot{};
  Ems.FreePages = uint16_t(Ems.FreePages + handle->Pages);
  *handle = EmsHandle{};
  return EmsError::None;
}

void Serve(Regs& regs) {
  EmsError error = EmsError::None;
  switch (EmsFunction(regs.ah())) {
    case EmsFunction::GetStatus: break;
    case EmsFunction::GetPageFrame: regs.bx = EmsFrameSegment; break;
    case EmsFunction::GetPageCounts:
      regs.bx = Ems.FreePages;
      regs.dx = Ems.TotalPages;
      break;
    case EmsFunction::AllocatePages: error = Allocate(regs.bx, regs.dx); break;
    case EmsFunction::MapPage: error = Map(regs.al(), regs.bx, regs.dx); break;
    case EmsFunction::DeallocatePages: error = Deallocate(regs.dx); break;
    case EmsFunction::GetVersion: regs.set_al(Ems.Version); break;
    default: error = EmsError::UndefinedFunction;
  }
  regs.set_ah(uint8_t(error));
}

void EmsInterrupt(Regs& regs) {
  const ServiceCall call = CallOf(Service::Ems, regs);
  const Regs in = regs;
  uint16_t error = 0;
  if (FailureDue(call, error))
    regs.set_ah(uint8_t(error));
  else
    Serve(regs);
  RecordCall(call, in, regs);
}

// A vector without a driver leaves AH as it was: never 0, so no success.
EmsAnswer CallEms(EmsFunction function, Regs regs = {}, uint16_t Regs::*value = nullptr) {
  regs.set_ah(uint8_t(function));
  Interrupt(EmsVector, regs);
  return {EmsError(regs.ah()), value ? regs.*value : uint16_t(0)};
}

}  // namespace

void StartEmsDriver(const MachineConfig& config) {
  Ems = EmsState{};
  if (config.EmsKb == 0) return;
  Ems.Version = config.EmsVersion;
  Ems.TotalPages = Ems.FreePages = uint16_t(config.EmsKb * 1024 / EmsPageBytes);
  DeviceHeader& header = View<DeviceHeader>(FarPtr{EmsDriverSegment, 0});
  header.Next = FarPtr{0xFFFF, 0xFFFF};
  header.Attributes = CharacterDeviceWithIoctl;
  header.Strategy = EntryOffset;
  header.Interrupt = EntryOffset;
  std::copy(std::begin(EmsDeviceName), std::end(EmsDeviceName), header.Name);
  const FarPtr entry{EmsDriverSegment, EntryOffset};
  HostEntryAt(entry, EmsInterrupt);
  SetVector(EmsVector, entry);
}

EmsAnswer EmsGetStatus() { return CallEms(EmsFunction::GetStatus); }

EmsAnswer EmsGetPageFrame() { return CallEms(EmsFunction::GetPageFrame, {}, &Regs::bx); }

EmsAnswer EmsAllocatePages(uint16_t pages) {
  Regs regs;
  regs.bx = pages;
  return CallEms(EmsFunction::AllocatePages, regs, &Regs::dx);
}

EmsAnswer EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle) {
  Regs regs;
  regs.set_al(physical);
  regs.bx = logical;
  regs.dx = handle;
  return CallEms(EmsFunction::MapPage, regs);
}

EmsAnswer EmsDeallocatePages(uint16_t handle) {
  Regs regs;
  regs.dx = handle;
  return CallEms(EmsFunction::DeallocatePages, regs);
}

EmsAnswer EmsGetVersion() {
  const EmsAnswer answer = CallEms(EmsFunction::GetVersion, {}, &Regs::ax);
  return {answer.Error, uint16_t(answer.Value & 0xFF)};
}

}  // namespace dos
