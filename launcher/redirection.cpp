#include "launcher/redirection.h"

#include <algorithm>

#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"
#include "launcher/resolve.h"

namespace {

// The tail reads as NUL-terminated: past its end stands a NUL.
uint8_t CharAt(const CountedString<255>& tail, size_t position) {
  return position <= tail.Length() ? tail.At(position) : 0;
}

bool IsBlank(uint8_t c) { return c != 0 && BlankChars.find(char(c)) != std::string_view::npos; }

uint16_t NameBlockSize(FarPtr name) { return uint16_t(PeekByte(name) + 2); }

// The name as a heap string (with '>' in front when appending); nil when
// memory is short.
FarPtr NewName(std::span<const uint8_t> text, bool appending) {
  const auto length = uint8_t(text.size() + (appending ? 1 : 0));
  const FarPtr name = GetMem(uint16_t(length + 2));
  if (name.IsNil()) return name;
  const std::span<uint8_t> bytes = MemoryBytesAt(name, length + 2u);
  bytes[0] = length;
  if (appending) bytes[1] = '>';
  std::copy(text.begin(), text.end(), bytes.begin() + 1 + (appending ? 1 : 0));
  bytes[length + 1] = 0;
  return name;
}

// The tail without its characters from first to last (1-based, inclusive).
void CutOut(CountedString<255>& tail, size_t first, size_t last) {
  CountedString<255> rest;
  rest.Assign(tail.Text().first(first - 1));
  if (last < tail.Length()) rest.Append(tail.Text().subspan(last));
  tail = rest;
}

// What ends the file name: a host path (it begins with '/') runs to the
// next blank, TAB, '<' or '>'.
std::string_view NameEnds(std::span<const uint8_t> rest) {
  return !rest.empty() && rest.front() == '/' ? HostPathEnds : DelimiterChars;
}

}  // namespace

bool ParseRedirections(CountedString<255>& tail, size_t start, RedirectionNames& names) {
  for (size_t position = start; position != 0; position = FirstOfChars(tail.Text(), "<>")) {
    const size_t operatorAt = position;
    uint8_t kind = CharAt(tail, position++);
    bool appending = false;
    if (kind != '<') {
      if (CharAt(tail, position) == '&') {
        kind = '&';
        ++position;
      }
      if (CharAt(tail, position) == '>') {
        appending = true;
        ++position;
      }
    }
    while (IsBlank(CharAt(tail, position))) ++position;
    const std::span<const uint8_t> rest =
        position <= tail.Length() ? tail.Text().subspan(position - 1) : std::span<const uint8_t>{};
    const size_t delimiter = FirstOfChars(rest, NameEnds(rest));
    CountedString<255> name;
    name.Assign(rest.first(delimiter == 0 ? rest.size() : delimiter - 1));
    CutOut(tail, operatorAt, position - 1 + name.Length());
    if (name.Empty()) return false;
    FarPtr& slot = kind == '<' ? names.Input : kind == '>' ? names.Output : names.Error;
    if (!slot.IsNil()) return false;
    slot = NewName(name.Text(), appending);
    if (slot.IsNil()) return false;
  }
  return true;
}

void FreeRedirectionNames(RedirectionNames& names) {
  for (FarPtr* name : {&names.Input, &names.Output, &names.Error}) {
    if (name->IsNil()) continue;
    FreeMem(*name, NameBlockSize(*name));
    *name = FarPtr{};
  }
}
