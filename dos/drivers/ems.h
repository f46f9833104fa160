// The EMS driver, a LIM 3.2/4.0 subset: the character device EMMXXXX0 at
// EmsDriverSegment behind interrupt 67h, a page frame of four 16 KB pages
// at EmsFrameSegment, and the pages themselves in host memory outside the
// first MiB. Mapping a page copies it into the frame and writes the page
// it replaces back, so what the frame holds is real until it is mapped
// away; logical page EmsUnmap takes a physical page out of the frame.
#pragma once

#include <cstdint>

#include "dos/core/config.h"

namespace dos {

enum class EmsFunction : uint8_t {
  GetStatus = 0x40,
  GetPageFrame = 0x41,     // BX = frame segment
  GetPageCounts = 0x42,    // BX = free pages, DX = all pages
  AllocatePages = 0x43,    // BX pages; DX = handle
  MapPage = 0x44,          // AL physical page, BX logical page, DX handle
  DeallocatePages = 0x45,  // DX handle
  GetVersion = 0x46,       // AL = version, BCD
};

// Status in AH; 0 is success.
enum class EmsError : uint8_t {
  None = 0x00,
  Internal = 0x80,
  InvalidHandle = 0x83,
  UndefinedFunction = 0x84,
  NoMoreHandles = 0x85,
  MoreThanTotal = 0x87,
  MoreThanFree = 0x88,
  ZeroPages = 0x89,
  LogicalPageOutOfRange = 0x8A,
  PhysicalPageOutOfRange = 0x8B,
};

inline constexpr uint8_t EmsVector = 0x67;
inline constexpr uint32_t EmsPageBytes = 0x4000;
inline constexpr uint16_t EmsPageParagraphs = 1024;
inline constexpr uint8_t EmsPhysicalPages = 4;
inline constexpr uint16_t EmsUnmap = 0xFFFF;
// The device name at offset 10 of the segment the vector names.
inline constexpr char EmsDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
inline constexpr uint16_t EmsDeviceNameOffset = 10;

// Installs the driver with config.EmsKb of pages and config.EmsVersion;
// with 0 KB there is no driver and vector 67h stays as it is.
void StartEmsDriver(const MachineConfig& config);

// Typed calls through interrupt 67h. Value is BX for the frame, DX for a
// handle, AL for the version.
struct EmsAnswer {
  EmsError Error = EmsError::None;
  uint16_t Value = 0;
  bool Ok() const { return Error == EmsError::None; }
};
EmsAnswer EmsGetStatus();
EmsAnswer EmsGetPageFrame();
EmsAnswer EmsAllocatePages(uint16_t pages);
EmsAnswer EmsMapPage(uint8_t physical, uint16_t logical, uint16_t handle);
EmsAnswer EmsDeallocatePages(uint16_t handle);
EmsAnswer EmsGetVersion();

}  // namespace dos

// What the programs use of this header.
using dos::EmsAllocatePages;
using dos::EmsAnswer;
using dos::EmsDeallocatePages;
using dos::EmsDeviceName;
using dos::EmsDeviceNameOffset;
using dos::EmsGetPageFrame;
using dos::EmsGetStatus;
using dos::EmsGetVersion;
using dos::EmsMapPage;
using dos::EmsPageParagraphs;
using dos::EmsUnmap;
using dos::EmsVector;
