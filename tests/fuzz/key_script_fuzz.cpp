// Any text as a key script gives keys or one line saying what is wrong,
// and a failed parse leaves the keys already there alone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/console/keyscript.h"
#include "tests/fuzz/fuzz_support.h"

using namespace dos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  const std::vector<ScriptKey> before = {{0x1C0D, 0}};
  std::vector<ScriptKey> keys = before;
  std::string problem;
  if (ParseKeyScript(script, keys, problem)) {
    FuzzRequire(problem.empty(), "a problem reported for a good script");
    FuzzRequire(keys.size() >= before.size() && keys.front() == before.front(),
                "earlier keys lost");
    for (size_t i = before.size(); i < keys.size(); ++i)
      FuzzRequire((keys[i].Code != 0) + (keys[i].WaitTicks != 0) + keys[i].Dump == 1,
                  "not exactly one of a key, a wait and a dump");
  } else {
    FuzzRequire(!problem.empty(), "a failure without a reason");
    FuzzRequire(problem.find('\n') == std::string::npos, "the reason is more than one line");
    FuzzRequire(keys == before, "a failed parse changed the keys");
  }
  return 0;
}
