// Reading the report of the test child (tests/child/probe.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The report's lines that begin with the word, without it and its blank.
std::vector<std::string> ProbeReported(const std::filesystem::path& report, std::string_view word);
// The numbers of the descriptors the child had open, sorted as text.
std::vector<std::string> ProbeDescriptors(const std::filesystem::path& report);
