// Any text either reads as a log whose entries a package could have
// installed, and which reads back the same when written again, or is
// refused with one line saying why. Any bytes escape to one printable word
// and come back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/mkinstall/installlog.h"

using namespace dos;

namespace {

bool SameEntries(const std::vector<LogEntry>& a, const std::vector<LogEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Type != b[i].Type || a[i].Mode != b[i].Mode || a[i].Size != b[i].Size ||
        a[i].Sha256 != b[i].Sha256 || a[i].Path != b[i].Path)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string escaped = EscapedName(text);
  std::string name;
  FuzzRequire(UnescapeName(escaped, name) && name == text, "an escaped name does not come back");
  for (const char c : escaped)
    FuzzRequire(c > ' ' && c < 0x7F, "an escaped name holds a byte that is not printable");

  std::vector<LogEntry> entries;
  std::string problem;
  if (!ReadInstallLog(text, entries, problem)) {
    FuzzRequire(!problem.empty() && problem.find('\n') == std::string::npos,
                "the complaint is not one line");
    return 0;
  }
  for (const LogEntry& entry : entries)
    FuzzRequire(IsSafeMemberPath(entry.Path), "a log names a path outside its directory");
  std::vector<LogEntry> again;
  FuzzRequire(ReadInstallLog(SuccessLog(entries), again, problem) && SameEntries(entries, again),
              "a log written again reads differently");
  return 0;
}
