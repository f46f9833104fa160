// Any file content given to zyklosdat, as a table and as JSON: it ends
// with 0 or 1 (a file it cannot read, with one line saying why), and what
// it prints holds no control character but the line ends, so that a table
// file cannot send the terminal a sequence of its own; the JSON has its
// fifteen entries. The same content as a run log (--log): read whatever
// its lines are, shown without a control character, the JSON one object.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/zyklosdat/zyklosdat.h"

using namespace dos;

namespace {

// What one run printed on each stream.
struct Printed {
  int Code;
  std::string Out, Err;
};

Printed Run(const std::string& file, bool json, bool log = false) {
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  std::FILE* out = open_memstream(&outText, &outSize);
  std::FILE* err = open_memstream(&errText, &errSize);
  std::vector<std::string> arguments = {"zyklosdat"};
  if (log) arguments.insert(arguments.end(), {"--log", "30"});
  if (json) arguments.push_back("--json");
  arguments.push_back(file);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int code = RunZyklosdat(int(arguments.size()), argv.data(), out, err);
  std::fclose(out);
  std::fclose(err);
  Printed printed{code, std::string(outText, outSize), std::string(errText, errSize)};
  std::free(outText);
  std::free(errText);
  return printed;
}

// Nor a C1 control in its UTF-8 form (C2 80 to C2 9F).
bool OnlyLineEnds(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80)
      return false;
  }
  return true;
}

size_t Count(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = (FuzzDriveRoot() / "ZYKLOS.DAT").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  for (const bool json : {false, true}) {
    const Printed printed = Run(file, json);
    FuzzRequire(printed.Code == 0 || printed.Code == 1, "an exit code but 0 or 1");
    FuzzRequire(OnlyLineEnds(printed.Out), "a control character in the output");
    if (printed.Code == 1) {
      FuzzRequire(printed.Out.empty(), "output for a file it cannot read");
      FuzzRequire(Count(printed.Err, "\n") == 1, "the complaint is not one line");
      continue;
    }
    FuzzRequire(printed.Err.empty(), "a complaint about a file it read");
    if (json) {
      FuzzRequire(printed.Out.starts_with("{\n") && printed.Out.ends_with("}\n"),
                  "the JSON is not one object");
      FuzzRequire(Count(printed.Out, "{\"number\": ") == 15, "not fifteen entries");
    }
  }
  for (const bool json : {false, true}) {
    const Printed printed = Run(file, json, true);
    FuzzRequire(printed.Code == 0 && printed.Err.empty(), "a log that could not be read");
    FuzzRequire(OnlyLineEnds(printed.Out), "a control character in the log's output");
    if (json)
      FuzzRequire(printed.Out.starts_with("{\n") && printed.Out.ends_with("}\n"),
                  "the log's JSON is not one object");
  }
  return 0;
}
