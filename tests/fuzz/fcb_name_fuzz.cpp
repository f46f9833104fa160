// Any text of up to 255 bytes, parsed into an FCB (function 29h) with every
// combination of the option bits, answers 0, 1 or FFh, fills the FCB's name,
// moves the text pointer forward within the text and changes nothing but the
// FCB's drive and name. The text is parsed where a NUL follows it and where
// it ends with its segment; name characters stand behind both ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/fs/names.h"
#include "dos/machine.h"
#include "dos/runtime/global.h"
#include "dos/runtime/runtime.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

constexpr size_t MaxText = 255;
constexpr size_t FcbBytes = 12;  // the drive and the 11 name bytes
constexpr size_t NameBytes = BaseNameLength + ExtensionLength;
constexpr uint8_t OptionCombinations = 16;
constexpr uint8_t FcbBadDrive = 0xFF;
constexpr uint8_t Behind = 'X';
// What the FCB held before: a name without blanks, so that a kept part
// shows as such.
constexpr std::string_view KeptName = "KEPTNAMEOLD";
static_assert(KeptName.size() == NameBytes);
// A heap block that reaches past linear 64 KB, for a text that ends where
// a segment ends.
constexpr uint16_t SegmentEndBlock = 0x8000;

struct Area {
  uint8_t fcb[FcbBytes];
  uint8_t text[MaxText + 1];  // the text and its NUL
};
static_assert(sizeof(Area) == FcbBytes + MaxText + 1);

Global<Area> area;
FarPtr segmentEndBlock;

uint32_t LinearOf(FarPtr p) { return ToUnsigned(p.ToLinear()); }

void BootOnce() {
  if (!FuzzBootOnce("C:\\FUZZ.EXE")) return;
  PlaceGlobal(area);
  segmentEndBlock = GetMem(SegmentEndBlock);
  FuzzRequire(!segmentEndBlock.IsNil() &&
                  LinearOf(segmentEndBlock) + SegmentEndBlock > 0x10000 + 2 * MaxText,
              "no heap block past 64 KB");
}

FarPtr FcbAddress() { return area.Address(); }

FarPtr TextEndingAtNul(std::span<const uint8_t> text) {
  const FarPtr at = area.Address() + uint16_t(offsetof(Area, text));
  auto bytes = MemoryBytesAt(at, sizeof(Area::text));
  std::fill(bytes.begin(), bytes.end(), Behind);
  std::copy(text.begin(), text.end(), bytes.begin());
  bytes[text.size()] = 0;
  return at;
}

// The text's last byte at offset FFFFh; false for an empty text.
bool TextEndingWithSegment(std::span<const uint8_t> text, FarPtr& at) {
  if (text.empty()) return false;
  const uint32_t end =
      std::max<uint32_t>(0x10000, (LinearOf(segmentEndBlock) + MaxText + 15) / 16 * 16);
  at = FarPtr{uint16_t((end - 0x10000) / 16), uint16_t(0x10000 - text.size())};
  auto bytes = MemoryBytesAt(at, uint32_t(text.size() + MaxText));
  std::copy(text.begin(), text.end(), bytes.begin());
  std::fill(bytes.begin() + std::ptrdiff_t(text.size()), bytes.end(), Behind);
  return true;
}

bool IsFcbTerminator(uint8_t c) {
  return c < 0x20 || std::string_view(" .\"/\\[]:|<>+=;,").find(char(c)) != std::string_view::npos;
}

// A part of the name: characters a name may hold, then blanks to its end.
void CheckNamePart(std::span<const uint8_t> part) {
  const auto blank = std::find(part.begin(), part.end(), ' ');
  FuzzRequire(std::none_of(part.begin(), blank, IsFcbTerminator), "a name byte that no name holds");
  FuzzRequire(std::all_of(blank, part.end(), [](uint8_t c) { return c == ' '; }),
              "a name part with a gap");
  FuzzRequire(
      std::none_of(part.begin(), part.end(), [](uint8_t c) { return c >= 'a' && c <= 'z'; }),
      "a name byte in lower case");
}

bool UnchangedBut(const std::vector<uint8_t>& before, size_t from, size_t count) {
  const auto skip = std::ptrdiff_t(from + count);
  return std::equal(before.begin(), before.begin() + std::ptrdiff_t(from), MachineMemory.begin()) &&
         std::equal(before.begin() + skip, before.end(), MachineMemory.begin() + skip);
}

// before: the memory with the texts in place.
void ParseAt(FarPtr text, size_t size, uint8_t options, const std::vector<uint8_t>& before) {
  auto fcb = MemoryBytesAt(FcbAddress(), FcbBytes);
  fcb[0] = 3;
  std::copy(KeptName.begin(), KeptName.end(), fcb.begin() + 1);
  FarPtr pointer = text;
  const uint8_t answer = DosParseFcb(pointer, FcbAddress(), options);

  FuzzRequire(answer == 0 || answer == 1 || answer == FcbBadDrive, "an unknown answer");
  FuzzRequire(pointer.segment == text.segment && pointer.offset >= text.offset &&
                  size_t(pointer.offset - text.offset) <= size,
              "the text pointer moved outside the text");
  FuzzRequire(UnchangedBut(before, LinearOf(FcbAddress()), FcbBytes),
              "memory outside the FCB changed");
  FuzzRequire(answer == FcbBadDrive || fcb[0] <= 26, "a drive number past Z:");
  const auto name = std::span<const uint8_t>(fcb).subspan(1, NameBytes);
  CheckNamePart(name.first(BaseNameLength));
  CheckNamePart(name.subspan(BaseNameLength));
  const bool wildcard = std::find(name.begin(), name.end(), '?') != name.end();
  FuzzRequire(answer == FcbBadDrive || wildcard == (answer == 1),
              "the answer and the wildcards disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  const std::span<const uint8_t> input(data, std::min(size, MaxText));
  const FarPtr atNul = TextEndingAtNul(input);
  FarPtr atSegmentEnd;
  const bool segmentEnd = TextEndingWithSegment(input, atSegmentEnd);
  static std::vector<uint8_t> before;
  before.assign(MachineMemory.begin(), MachineMemory.end());
  for (uint8_t options = 0; options < OptionCombinations; ++options) {
    ParseAt(atNul, input.size(), options, before);
    if (segmentEnd) ParseAt(atSegmentEnd, input.size(), options, before);
  }
  return 0;
}
