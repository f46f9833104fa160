// Software interrupts through the vector table. Handlers are host routines
// reachable at far addresses; installing one writes its address into the
// table, so saving and restoring a vector is real.
#pragma once

#include <cstdint>

#include "dos/core/types.h"

namespace dos {

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;
  bool zero = false;

  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t al() const { return uint8_t(ax); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | v << 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | v << 8); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | v << 8); }
  void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | v << 8); }
  void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  FarPtr ds_dx() const { return {ds, dx}; }
  FarPtr es_bx() const { return {es, bx}; }
  FarPtr ds_si() const { return {ds, si}; }
  FarPtr es_di() const { return {es, di}; }
};

using HostRoutine = void (*)(Regs&);

// The processor's vector for a division by zero.
inline constexpr uint8_t DivideErrorVector = 0x00;

// The far address at which a host routine is reachable; the same routine
// always gets the same address in the callback segment.
FarPtr HostEntry(HostRoutine routine);
// Places a routine at a chosen address (a driver that must sit in its own
// segment).
void HostEntryAt(FarPtr at, HostRoutine routine);
// Removes the routine at that address (code that was only in memory for a while).
void RemoveHostEntry(FarPtr at);
// Removes every routine, for a new machine.
void ClearHostEntries();

FarPtr GetVector(uint8_t number);
void SetVector(uint8_t number, FarPtr handler);

// Runs whatever the vector names. A vector that names no host routine acts
// as a bare IRET: the registers come back unchanged.
void Interrupt(uint8_t number, Regs& regs);
// A far call (a driver's entry); an address without a host routine acts as
// a bare RETF.
void CallFar(FarPtr routine, Regs& regs);

}  // namespace dos

// What the programs use of this header.
using dos::DivideErrorVector;
using dos::HostEntry;
using dos::HostEntryAt;
using dos::Regs;
using dos::RemoveHostEntry;
