// Any text either gives a description whose texts fit their fields and
// whose space is not negative, or one line saying what is wrong.
#include <cstdint>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "tools/mkinstall/description.h"

using namespace dos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  InstallerConfigRecord config;
  const std::string problem = ReadDescription(text, config);
  if (!problem.empty()) {
    FuzzRequire(problem.find('\n') == std::string::npos, "the complaint is more than one line");
    return 0;
  }
  FuzzRequire(config.ProgramTitle.length <= TitleLimit, "title longer than its limit");
  FuzzRequire(config.DefaultTarget.length <= TargetLimit, "target longer than its limit");
  for (const auto& line : config.InfoLines)
    FuzzRequire(line.length <= InfoLimit, "info line longer than its limit");
  FuzzRequire(config.ClosingLine.length <= ClosingLimit, "closing line longer than its limit");
  FuzzRequire(config.Space() >= 0, "negative space");
  return 0;
}
