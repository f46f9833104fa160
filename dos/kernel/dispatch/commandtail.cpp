/*
 * Walks the tail once, one flag telling whether an argument has begun, the other whether blanks
 * belong to it.
 */
#include "dos/kernel/dispatch/commandtail.h"

namespace dos {

std::vector<std::string> SplitCommandTail(std::string_view tail) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false, quoted = false;
  for (size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) arguments.push_back(std::move(current));
      current.clear();
      inArgument = false;
      continue;
    }
    // Set for quotes too, so "" alone gives an empty argument.
    inArgument = true;
    if (c == '\\' && i + 1 < tail.size() && tail[i + 1] == '"') {
      current += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else {
      current += c;
    }
  }
  // A quote left open ends with the tail.
  if (inArgument) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace dos
