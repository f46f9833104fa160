// Any command tail of up to 255 bytes: the redirections come out of it as
// the parse says, every name it sets is well formed, and every name is
// freed again.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dos/core/memory.h"
#include "dos/machine.h"
#include "dos/runtime/runtime.h"
#include "launcher/redirection.h"
#include "launcher/resolve.h"
#include "launcher/start.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

namespace {

void BootOnce() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  BootMachine(FuzzMachineConfig());
  FuzzRequire(StartProgram("C:\\FUZZ.EXE", {}, {}, ProgramLayout{}), "the program does not load");
  InitLauncher();
}

void CheckName(FarPtr name) {
  if (name.IsNil()) return;
  const uint8_t length = PeekByte(name);
  FuzzRequire(PeekByte(name + uint16_t(length + 1)) == 0, "a name without its NUL");
  const auto text = MemoryBytesAt(name + 1, length);
  const size_t start = !text.empty() && text[0] == '>' ? 1 : 0;
  FuzzRequire(text.size() > start, "an empty name");
  // A host path ends only at a blank, TAB, '<' or '>'.
  const std::string_view ends = text[start] == '/' ? HostPathEnds : DelimiterChars;
  FuzzRequire(std::none_of(text.begin() + long(start), text.end(),
                           [&](uint8_t c) { return ends.find(char(c)) != std::string_view::npos; }),
              "a delimiter inside a name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BootOnce();
  const uint32_t free = MaxAvail();
  CountedString<255> tail;
  tail.Assign(std::span<const uint8_t>(data, std::min<size_t>(size, 255)));
  const size_t before = tail.Length();
  RedirectionNames names{};
  const size_t first = FirstOfChars(tail.Text(), "<>");
  if (first != 0) {
    const bool parsed = ParseRedirections(tail, first, names);
    FuzzRequire(tail.Length() < before, "an operator stayed in the tail");
    if (parsed)
      FuzzRequire(FirstOfChars(tail.Text(), "<>") == 0, "a parsed tail still holds an operator");
  }
  for (const FarPtr name : {names.Input, names.Output, names.Error}) CheckName(name);
  FreeRedirectionNames(names);
  FuzzRequire(MaxAvail() == free, "a name was not freed");
  return 0;
}
