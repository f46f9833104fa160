#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "tests/dos/dos_fixture.h"

using namespace dos;

namespace {

using Int21Test = DosTest;

// Function 29h on a text whose last byte is at offset FFFFh of its segment:
// the parse stops before that byte, so the SI answered points behind what
// was parsed instead of wrapping to the segment's start; the bytes behind
// the segment are never taken for the name.
TEST_F(Int21Test, ParseFcbStopsBeforeTheLastByteOfTheSegment) {
  const uint32_t from = ToUnsigned(buffer.ToLinear());
  const uint32_t segmentEnd = std::max<uint32_t>(0x10000, (from + 0x100 + 15) / 16 * 16);
  ASSERT_LE(segmentEnd + 0x100, from + BufferBytes) << "the test buffer does not reach past 64 KB";
  const uint16_t segment = uint16_t((segmentEnd - 0x10000) / 16);

  const struct {
    std::string_view text;  // its last byte at FFFFh
    std::string_view fcbName;
    uint16_t si;
  } cases[] = {
      {"FILE.TXTQ", "FILE    TXT", 0xFFFF},
      {"NAME", "NAM        ", 0xFFFF},
      {"A", "           ", 0xFFFF},
      {"X.C  ", "X       C  ", 0xFFFE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FarPtr start{segment, uint16_t(0x10000 - c.text.size())};
    auto bytes = MemoryBytesAt(start, uint32_t(c.text.size() + 4));
    std::copy(c.text.begin(), c.text.end(), bytes.begin());
    std::copy_n("MORE", 4, bytes.begin() + std::ptrdiff_t(c.text.size()));
    const FarPtr fcb = ScratchAsciiz("", 1);
    FarPtr at = start;
    EXPECT_EQ(DosParseFcb(at, fcb, 0), 0);
    const auto parsed = MemoryBytesAt(fcb, 12);
    EXPECT_EQ(std::string(parsed.begin() + 1, parsed.end()), c.fcbName);
    EXPECT_EQ(uint16_t(at.segment), segment);
    EXPECT_EQ(uint16_t(at.offset), c.si);
  }
}

}  // namespace
