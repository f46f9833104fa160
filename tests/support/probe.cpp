/*
 * Reads the whole report into memory and picks out lines by their first word, from which the
 * descriptor numbers are cut.
 */
#include "tests/support/probe.h"

#include <algorithm>
#include <fstream>
#include <iterator>

std::vector<std::string> ProbeReported(const std::filesystem::path& report, std::string_view word) {
  std::ifstream in(report, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::string prefix = std::string(word) + " ";
  std::vector<std::string> lines;
  // A last line without a newline is left out.
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    if (text.compare(start, prefix.size(), prefix) == 0)
      lines.push_back(text.substr(start + prefix.size(), end - start - prefix.size()));
  return lines;
}

std::vector<std::string> ProbeDescriptors(const std::filesystem::path& report) {
  std::vector<std::string> numbers;
  for (const std::string& line : ProbeReported(report, "fd"))
    numbers.push_back(line.substr(0, line.find(' ')));
  // As text, 10 sorts before 2, so expected lists need the same order.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}
