// The running program as the kernel knows it: its program segment prefix,
// the current PSP, the program end, and what the last child answered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/core/memory.h"
#include "dos/core/types.h"

namespace dos {

// The program segment prefix.
struct ProgramSegmentPrefix {
  uint8_t Int20[2];          // 00h: CD 20
  Word MemoryTop;            // 02h: first segment beyond the program's block
  uint8_t Reserved1;         // 04h
  uint8_t FarCall[5];        // 05h
  FarPtr TerminateVector;    // 0Ah: int 22h at start
  FarPtr BreakVector;        // 0Eh: int 23h
  FarPtr CriticalVector;     // 12h: int 24h
  Word Parent;               // 16h: parent's PSP
  uint8_t JobFileTable[20];  // 18h
  Word Environment;          // 2Ch
  DWord StackSave;           // 2Eh
  Word HandleCount;          // 32h
  FarPtr HandleTable;        // 34h
  FarPtr PreviousPsp;        // 38h
  uint8_t Reserved2[20];     // 3Ch
  uint8_t Int21Retf[3];      // 50h: CD 21 CB
  uint8_t Reserved3[9];      // 53h
  uint8_t Fcb1[16];          // 5Ch
  uint8_t Fcb2[20];          // 6Ch
  uint8_t TailLength;        // 80h
  uint8_t Tail[127];         // 81h
};
static_assert(sizeof(ProgramSegmentPrefix) == 256);

inline constexpr uint8_t JftUnused = 0xFF;

// Where a program's disk transfer area is before it sets one: its tail.
inline constexpr uint16_t DefaultDtaOffset = offsetof(ProgramSegmentPrefix, TailLength);

// The vectors the PSP keeps a copy of at the start: where the program
// ends and DOS's Ctrl-C handler.
inline constexpr uint8_t TerminateAddressVector = 0x22;
inline constexpr uint8_t CtrlCVector = 0x23;

// 0 while no program runs.
uint16_t CurrentPsp();
void SetCurrentPsp(uint16_t psp);
ProgramSegmentPrefix& Psp();

// Thrown by EndProgram; caught only by RunProgramEntry.
struct ProgramEnd {
  uint8_t Code;
};

// Ends the program with the code (function 4Ch, a critical-error abort, the
// run time's Halt): runs the hook the run time installed, then unwinds to
// RunProgramEntry. Does not return.
[[noreturn]] void EndProgram(uint8_t code);
// The run time's last words before the end; nullptr for none.
void SetProgramEndHook(void (*hook)());

// The program's entry; what it returns is ignored (the end gives the code).
using ProgramMain = void (*)();
// In-process: runs the entry until it returns or the program ends; answers
// the exit code (0 when the entry returned).
int RunProgramEntry(ProgramMain main);

// Function 4Dh answers the last child's termination type and exit code
// once; afterwards, and before any child, 0.
void SetChildReturnCode(uint8_t type, uint8_t code);
uint16_t TakeChildReturnCode();

// Starts a new machine's process state: no program, no child answer.
void ResetProcess();

}  // namespace dos

// What the programs use of this header.
using dos::JftUnused;
using dos::ProgramSegmentPrefix;
