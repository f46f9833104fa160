// The loader: the environment block, the program's own memory block with
// its PSP and image (code stand-in, data segment, stack, heap).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dos/core/types.h"
#include "dos/kernel/process.h"

namespace dos {

// Sizes of the image in paragraphs.
struct ProgramLayout {
  uint16_t CodeParagraphs = 0x0400;   // the code stand-in (16 KB)
  uint16_t DataParagraphs = 0x0400;   // the data segment (16 KB; at most 0x0FFF)
  uint16_t StackParagraphs = 0x0100;  // 4 KB
  uint16_t HeapParagraphs = 0x1000;   // the heap's upper bound (64 KB); 0xFFFF = all memory
};

// Where the loader put things (a host copy of what the memory holds).
struct LoadedImage {
  uint16_t Psp = 0;
  uint16_t Environment = 0;
  uint16_t CodeSegment = 0;
  uint16_t DataSegment = 0;
  uint16_t StackSegment = 0;
  uint16_t HeapStart = 0;  // segment of the heap's first paragraph
  uint16_t HeapEnd = 0;    // first segment beyond the heap
  uint16_t DataUsed = 0;   // bytes of the data segment handed out by PlaceGlobalBytes
  uint32_t DataLimit = 0;  // size of the data segment in bytes
};
const LoadedImage& ProgramImage();

// Builds the environment block, the program's block with its PSP and image;
// false when memory is short, the environment does not fit its block or the
// layout is impossible. The program becomes the current one; the run time
// is started by the caller.
// dosPath is the program's full DOS path; arguments exclude argument 0;
// environment holds NAME=value strings in DOS form.
bool LoadProgram(std::string_view dosPath, std::span<const std::string> arguments,
                 std::span<const std::string> environment, const ProgramLayout& layout);

// Hands out the next free bytes of the data segment (zero-filled).
uint16_t PlaceGlobalBytes(uint16_t size);

// The pieces the loader and EXEC share. The environment block: the strings,
// an empty one, the word 1 and the program's path.
void WriteEnvironmentBlock(uint16_t segment, std::span<const std::string> environment,
                           std::string_view path);
// The block's name field: the program's base name.
void NameProgramBlock(uint16_t dataSegment, std::string_view dosPath);
// A PSP with every handle free, blank FCBs and the tail (cut to what the
// PSP holds, a carriage return behind it).
inline constexpr size_t PspTailCapacity = 126;
void BuildProgramPrefix(uint16_t psp, uint16_t blockParagraphs, uint16_t environment,
                        uint16_t parent, std::span<const uint8_t> tail);

// An environment block holds at most this many bytes: the strings, the
// empty string that ends them, the word 1 and the program's path.
inline constexpr uint32_t EnvironmentLimit = 0x8000;
uint32_t EnvironmentBlockBytes(std::span<const std::string> environment, std::string_view path);

}  // namespace dos

// What the programs use of this header.
using dos::LoadedImage;
using dos::ProgramImage;
using dos::ProgramLayout;
