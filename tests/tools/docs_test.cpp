// The README and the pages of docs/ against the tree they describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

using namespace dos;

namespace fs = std::filesystem;

namespace {

const fs::path Source = SOURCE_DIR;

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The folders of the code block under "## Layout": a line names a folder
// by its first word ending in '/', indented by two blanks per level below
// the folder above it.
std::vector<fs::path> LayoutFolders(const std::vector<std::string>& readme) {
  std::vector<fs::path> folders;
  std::vector<std::string> parents;
  bool inSection = false, inBlock = false;
  for (const std::string& line : readme) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Layout";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (!inBlock) continue;
    const size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string word = line.substr(indent, line.find(' ', indent) - indent);
    if (word.empty() || word.back() != '/') continue;
    parents.resize(std::min(parents.size(), indent / 2));
    parents.push_back(word.substr(0, word.size() - 1));
    fs::path folder;
    for (const std::string& part : parents) folder /= part;
    folders.push_back(folder);
  }
  return folders;
}

TEST(Readme, LayoutNamesOnlyFoldersThatExist) {
  const std::vector<std::string> readme = SplitLines(ReadWholeFile(Source / "README.md"));
  const std::vector<fs::path> folders = LayoutFolders(readme);
  ASSERT_FALSE(folders.empty()) << "README.md has no folder list under ## Layout";
  for (const fs::path& folder : folders)
    EXPECT_TRUE(fs::is_directory(Source / folder)) << folder << " is listed but not there";
}

// Every relative link of the README and the pages beside it leads to a
// file or folder of the tree.
TEST(Readme, LinksOfTheDocumentationLeadToFiles) {
  std::vector<fs::path> pages = {Source / "README.md", Source / "bench/README.md",
                                 Source / "dos/README.md"};
  for (const auto& entry : fs::directory_iterator(Source / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  const std::regex link(R"(\]\(([^)#\s]+)(#[^)\s]*)?\))");
  for (const fs::path& page : pages) {
    SCOPED_TRACE(page.string());
    const std::string text = ReadWholeFile(page);
    ASSERT_FALSE(text.empty());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (target.find("://") != std::string::npos) continue;
      EXPECT_TRUE(fs::exists(page.parent_path() / target)) << target << " leads nowhere";
    }
  }
}

}  // namespace
