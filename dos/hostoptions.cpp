/*
 * Compares a sole argument with two exact spellings; a false answer means nothing was written.
 */
#include "dos/hostoptions.h"

namespace dos {

bool AnswerHostOption(int argc, char** argv, std::string_view name, std::string_view usage,
                      std::FILE* out) {
  if (argc != 2) return false;
  const std::string_view argument = argv[1];
  if (argument == "--help") {
    std::fwrite(usage.data(), 1, usage.size(), out);
  } else if (argument == "--version") {
    // The explicit lengths are needed because a string_view need not be null-terminated.
    std::fprintf(out, "%.*s %.*s\n", int(name.size()), name.data(), int(ReleaseVersion.size()),
                 ReleaseVersion.data());
  } else {
    return false;
  }
  std::fflush(out);
  return true;
}

}  // namespace dos
