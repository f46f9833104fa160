// The loaded program: environment block, PSP, image (code stand-in, data
// segment, stack, heap) in the program's own memory block, and the program
// end that unwinds to the program's entry.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/core/memory.h"
#include "dos/core/types.h"

// Sizes of the image in paragraphs.
struct ProgramLayout {
  uint16_t codeParagraphs = 0x0400;   // the code stand-in (16 KB)
  uint16_t dataParagraphs = 0x0400;   // the data segment (16 KB; at most 0x0FFF)
  uint16_t stackParagraphs = 0x0100;  // 4 KB
  uint16_t heapParagraphs = 0x1000;   // the heap's upper bound (64 KB); 0xFFFF = all memory
};

// The program segment prefix.
struct ProgramSegmentPrefix {
  uint8_t int20[2];          // 00h: CD 20
  Word memoryTop;            // 02h: first segment beyond the program's block
  uint8_t reserved1;         // 04h
  uint8_t farCall[5];        // 05h
  FarPtr terminateVector;    // 0Ah: int 22h at start
  FarPtr breakVector;        // 0Eh: int 23h
  FarPtr criticalVector;     // 12h: int 24h
  Word parent;               // 16h: parent's PSP
  uint8_t jobFileTable[20];  // 18h
  Word environment;          // 2Ch
  DWord stackSave;           // 2Eh
  Word handleCount;          // 32h
  FarPtr handleTable;        // 34h
  FarPtr previousPsp;        // 38h
  uint8_t reserved2[20];     // 3Ch
  uint8_t int21Retf[3];      // 50h: CD 21 CB
  uint8_t reserved3[9];      // 53h
  uint8_t fcb1[16];          // 5Ch
  uint8_t fcb2[20];          // 6Ch
  uint8_t tailLength;        // 80h
  uint8_t tail[127];         // 81h
};
static_assert(sizeof(ProgramSegmentPrefix) == 256);

inline constexpr uint8_t JftUnused = 0xFF;

// Where things are; filled by the loader (host copy of what the memory holds).
struct LoadedImage {
  uint16_t psp = 0;
  uint16_t environment = 0;
  uint16_t codeSegment = 0;
  uint16_t dataSegment = 0;
  uint16_t stackSegment = 0;
  uint16_t heapStart = 0;  // segment of the heap's first paragraph
  uint16_t heapEnd = 0;    // first segment beyond the heap
  uint16_t dataUsed = 0;   // bytes of the data segment handed out by PlaceGlobal
  uint32_t dataLimit = 0;  // size of the data segment in bytes
};
extern LoadedImage Image;

// Builds the environment block, the program's block with its PSP and image;
// false when memory is short, the environment does not fit its block or the
// layout is impossible.
// dosPath is the program's full DOS path; arguments exclude argument 0;
// environment holds NAME=value strings in DOS form.
bool LoadProgram(std::string_view dosPath, std::span<const std::string> arguments,
                 std::span<const std::string> environment, const ProgramLayout& layout);

uint16_t CurrentPsp();
void SetCurrentPsp(uint16_t psp);
ProgramSegmentPrefix& Psp();

// A global record of a subsystem, placed in the data segment at start.
// Holds only the record's offset there.
template <PlainRecord T>
struct Global {
  uint16_t offset = 0;
  T& operator*() const { return View<T>(FarPtr{Image.dataSegment, offset}); }
  T* operator->() const { return &**this; }
  FarPtr Address() const { return {Image.dataSegment, offset}; }
};

// Hands out the next free bytes of the data segment (zero-filled).
uint16_t PlaceGlobalBytes(uint16_t size);
template <PlainRecord T>
void PlaceGlobal(Global<T>& global) {
  global.offset = PlaceGlobalBytes(uint16_t(sizeof(T)));
}

// The program's entry; what it returns is ignored (Halt gives the code).
using ProgramMain = void (*)();

// In-process: runs the entry until it returns or the program ends; answers
// the exit code (0 when the entry returned).
int RunProgramEntry(ProgramMain main);

// An environment block holds at most this many bytes: the strings, the
// empty string that ends them, the word 1 and the program's path.
inline constexpr uint32_t EnvironmentLimit = 0x8000;
uint32_t EnvironmentBlockBytes(std::span<const std::string> environment, std::string_view path);

// The DOS environment made from the host's: no DOS_* setting, PATH, TMP and
// TEMP in DOS form, COMSPEC naming the command processor beside the program
// unless it is set in DOS form already; strings that do not fit the block
// are left out. Strings in code page 437.
std::vector<std::string> DosEnvironmentFrom(char** hostEnvironment, std::string_view programDosPath);

// The whole process: configuration from DOS_*, boot, load with the host
// program's path and arguments, run, shut down. Answers the exit code.
int RunDosProgram(int argc, char** argv, ProgramMain main, const ProgramLayout& layout);
