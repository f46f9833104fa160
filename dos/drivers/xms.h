// The XMS driver: found through the multiplex interrupt (2Fh, 4300h answers
// 80h, 4310h the driver's far entry in ES:BX) and called there with the
// function in AH; blocks of extended memory live in host memory outside
// the first MiB. Functions 00h, 08h, 09h, 0Ah and 0Bh; a failure answers
// AX = 0 with the error in BL.
#pragma once

#include <cstdint>

#include "dos/core/config.h"
#include "dos/core/types.h"

namespace dos {

enum class XmsFunction : uint8_t {
  GetVersion = 0x00,  // AX = XMS version, BX = driver revision, DX = 1 with an HMA
  QueryFree = 0x08,   // AX = largest free block, DX = all free (KB)
  Allocate = 0x09,    // DX = KB; DX = handle
  Free = 0x0A,        // DX = handle
  MoveBlock = 0x0B,   // DS:SI = XmsMove
};

enum class XmsError : uint8_t {
  None = 0x00,
  NotImplemented = 0x80,
  OutOfMemory = 0xA0,
  OutOfHandles = 0xA1,
  InvalidHandle = 0xA2,
  InvalidSourceHandle = 0xA3,
  InvalidSourceOffset = 0xA4,
  InvalidDestinationHandle = 0xA5,
  InvalidDestinationOffset = 0xA6,
  InvalidLength = 0xA7,
};

// The move structure of function 0Bh. Handle 0 makes the offset a
// conventional address: segment in the high word, offset in the low.
struct XmsMove {
  DWord Length;  // bytes, even
  Word SourceHandle;
  DWord SourceOffset;
  Word DestinationHandle;
  DWord DestinationOffset;
};
static_assert(sizeof(XmsMove) == 16);

constexpr uint32_t XmsConventional(FarPtr at) {
  return uint32_t(uint16_t(at.segment)) << 16 | uint16_t(at.offset);
}

inline constexpr uint8_t MultiplexVector = 0x2F;

// Installs the driver with config.XmsKb of extended memory; with 0 KB
// there is no driver and 2Fh stays as it is.
void StartXmsDriver(const MachineConfig& config);

// Typed calls: the multiplex queries, then calls of the driver's entry.
bool XmsInstalled();
FarPtr XmsDriverEntry();
struct XmsAnswer {
  XmsError Error = XmsError::None;
  uint16_t Value = 0;  // DX: the handle of an allocation
  bool Ok() const { return Error == XmsError::None; }
};
XmsAnswer XmsAllocate(FarPtr entry, uint16_t kb);
XmsAnswer XmsFree(FarPtr entry, uint16_t handle);
XmsAnswer XmsMoveBlock(FarPtr entry, FarPtr move);

}  // namespace dos

// What the programs use of this header.
using dos::XmsAllocate;
using dos::XmsAnswer;
using dos::XmsConventional;
using dos::XmsDriverEntry;
using dos::XmsFree;
using dos::XmsInstalled;
using dos::XmsMove;
using dos::XmsMoveBlock;
