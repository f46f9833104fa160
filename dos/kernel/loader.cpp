#include "dos/kernel/loader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/core/interrupts.h"
#include "dos/core/text.h"
#include "dos/kernel/critical.h"
#include "dos/kernel/mcb.h"

namespace dos {

namespace {

LoadedImage Image;

constexpr uint16_t PspParagraphs = 16;
constexpr uint8_t JftHandlesAtStart = 5;  // stdin, stdout, stderr, AUX, PRN

void BlankFcb(uint8_t* fcb) {
  fcb[0] = 0;
  std::fill_n(fcb + 1, 11, ' ');
}

// The code stand-in: bytes that differ from place to place, so a swapped
// image that comes back wrong is noticed.
void FillCodeStandIn(uint16_t segment, uint16_t paragraphs) {
  auto code = MemoryBytesAt(FarPtr{segment, 0}, uint32_t(paragraphs) * 16);
  for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 7 + 0x90);
}

// 0x0FFF paragraphs are 0xFFF0 bytes, so DataUsed can reach the very end; 0x1000 would be 0x10000
// bytes, which wraps to 0 in 16 bits.
constexpr uint16_t LargestDataSegment = 0x0FFF;  // paragraphs, so offsets stay 16-bit

}  // namespace

// The block must have room for EnvironmentBlockBytes. The entry A=1 with the path C:\X.EXE takes 4
// + 1 + 2 + 9 = 16 bytes, one paragraph.
void WriteEnvironmentBlock(uint16_t segment, std::span<const std::string> environment,
                           std::string_view path) {
  FarPtr at{segment, 0};
  const auto put = [&](std::string_view text) {
    std::copy(text.begin(), text.end(), MemoryBytesAt(at, uint32_t(text.size())).begin());
    at = at + uint16_t(text.size());
    PokeByte(at, 0);
    at = at + 1;
  };
  for (const std::string& entry : environment) put(entry);
  PokeByte(at, 0);
  at = at + 1;
  PokeWord(at, 1);
  at = at + 2;
  put(path);
}

void NameProgramBlock(uint16_t dataSegment, std::string_view dosPath) {
  std::string_view name = dosPath.substr(DirectoryPartLength(dosPath));
  name = name.substr(0, name.find('.'));
  MemoryControlBlock& block = McbAt(uint16_t(dataSegment - 1));
  // A shorter name is padded with zeros; one of eight characters fills the field and has no zero
  // behind it.
  std::memset(block.Name, 0, sizeof block.Name);
  std::copy_n(name.begin(), std::min(name.size(), sizeof block.Name), block.Name);
}

// Stores the three vectors as they stand now, so they must be set up before the call.
void BuildProgramPrefix(uint16_t psp, uint16_t blockParagraphs, uint16_t environment,
                        uint16_t parent, std::span<const uint8_t> tail) {
  ProgramSegmentPrefix& p = View<ProgramSegmentPrefix>(FarPtr{psp, 0});
  p = ProgramSegmentPrefix{};
  p.Int20[0] = 0xCD;
  p.Int20[1] = 0x20;
  p.MemoryTop = uint16_t(psp + blockParagraphs);
  p.TerminateVector = GetVector(TerminateAddressVector);
  p.BreakVector = GetVector(CtrlCVector);
  p.CriticalVector = GetVector(CriticalVector);
  p.Parent = parent;
  // The cleared PSP has zeros here, and 0 is a system file number (LoadProgram puts it in entry 0
  // for stdin), so free entries need a mark of their own.
  std::fill(std::begin(p.JobFileTable), std::end(p.JobFileTable), JftUnused);
  p.Environment = environment;
  p.HandleCount = uint16_t(sizeof p.JobFileTable);
  p.HandleTable = FarPtr{psp, uint16_t(offsetof(ProgramSegmentPrefix, JobFileTable))};
  p.PreviousPsp = FarPtr{0xFFFF, 0xFFFF};
  p.Int21Retf[0] = 0xCD;
  p.Int21Retf[1] = 0x21;
  p.Int21Retf[2] = 0xCB;
  BlankFcb(p.Fcb1);
  BlankFcb(p.Fcb2);
  // The cut leaves a byte for the carriage return, which TailLength does not count.
  tail = tail.first(std::min(tail.size(), PspTailCapacity));
  p.TailLength = uint8_t(tail.size());
  std::copy(tail.begin(), tail.end(), p.Tail);
  p.Tail[tail.size()] = '\r';
}

// Must count exactly what WriteEnvironmentBlock writes, as the block is sized by it.
uint32_t EnvironmentBlockBytes(std::span<const std::string> environment, std::string_view path) {
  uint32_t size = 1;
  for (const std::string& entry : environment) size += uint32_t(entry.size() + 1);
  return size + 2 + uint32_t(path.size()) + 1;
}

bool LoadProgram(std::string_view dosPath, std::span<const std::string> arguments,
                 std::span<const std::string> environment, const ProgramLayout& layout) {
  const uint32_t envBytes = EnvironmentBlockBytes(environment, dosPath);
  if (envBytes > EnvironmentLimit || layout.DataParagraphs > LargestDataSegment) return false;
  const uint16_t envParagraphs = uint16_t(ParagraphsFor(envBytes));
  // DOS owns both blocks at first, because the PSP segment that is to own them is known only after
  // the second allocation.
  const DosAnswer env = McbAllocate(envParagraphs, McbOwnerDos);
  if (env.Error != DosError::None) return false;

  const uint32_t fixed = uint32_t(PspParagraphs) + layout.CodeParagraphs + layout.DataParagraphs +
                         layout.StackParagraphs;
  // No block can be 0xFFFF paragraphs long, so that request fails and its Value is the largest
  // free size; a damaged chain gives 0, which is refused below. The default layout wants 0x910 +
  // 0x1000 = 0x1910.
  const uint32_t wanted =
      std::min<uint32_t>(0xFFFF, layout.HeapParagraphs == 0xFFFF ? McbAllocate(0xFFFF, 0).Value
                                                                 : fixed + layout.HeapParagraphs);
  // At least one paragraph must remain for the heap beyond the fixed parts.
  const DosAnswer block = wanted > fixed ? McbAllocate(uint16_t(wanted), McbOwnerDos)
                                         : DosAnswer{DosError::NotEnoughMemory, 0};
  if (block.Error != DosError::None) {
    McbFreeBlock(env.Value);
    return false;
  }
  const uint16_t psp = block.Value;
  McbAt(uint16_t(env.Value - 1)).Owner = psp;
  McbAt(uint16_t(psp - 1)).Owner = psp;
  NameProgramBlock(psp, dosPath);

  WriteEnvironmentBlock(env.Value, environment, dosPath);
  std::string tail;
  for (const std::string& argument : arguments) tail += " " + argument;
  BuildProgramPrefix(psp, uint16_t(wanted), env.Value, psp, AsBytes(tail));
  ProgramSegmentPrefix& prefix = View<ProgramSegmentPrefix>(FarPtr{psp, 0});
  for (uint8_t h = 0; h < JftHandlesAtStart; ++h) prefix.JobFileTable[h] = h;

  // With the default layout and the PSP at 0x1000, code is at 0x1010, data at 0x1410, stack at
  // 0x1810 and the heap from 0x1910 up to 0x2910.
  Image = LoadedImage{};
  Image.Psp = psp;
  Image.Environment = env.Value;
  Image.CodeSegment = uint16_t(psp + PspParagraphs);
  Image.DataSegment = uint16_t(Image.CodeSegment + layout.CodeParagraphs);
  Image.StackSegment = uint16_t(Image.DataSegment + layout.DataParagraphs);
  Image.HeapStart = uint16_t(Image.StackSegment + layout.StackParagraphs);
  Image.HeapEnd = uint16_t(psp + wanted);
  Image.DataUsed = 16;  // offset 0 is never a record, so a zero offset shows an unplaced one
  Image.DataLimit = uint32_t(layout.DataParagraphs) * 16;
  FillCodeStandIn(Image.CodeSegment, layout.CodeParagraphs);
  FillMemory(FarPtr{Image.DataSegment, 0}, 0, Image.DataLimit);
  SetCurrentPsp(psp);
  return true;
}

const LoadedImage& ProgramImage() { return Image; }

// Bytes are dealt out in order and never taken back. A request may fill the segment exactly; one
// byte more ends the process, so callers need not check the offset.
uint16_t PlaceGlobalBytes(uint16_t size) {
  if (Image.DataUsed + uint32_t(size) > Image.DataLimit) {
    std::fprintf(stderr, "data segment too small for the program's records\n");
    std::abort();
  }
  const uint16_t offset = Image.DataUsed;
  Image.DataUsed = uint16_t(Image.DataUsed + size);
  return offset;
}

}  // namespace dos
