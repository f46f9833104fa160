// The include check run on small trees with a fault planted in each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

namespace {

ProcessOutcome RunCheck(const std::filesystem::path& root) {
  return RunHostProcess({INCLUDECHECK_PATH, root.string()}, {});
}

// Two layers, low below high; each case adds its files.
struct Tree {
  std::vector<std::pair<std::string, std::string>> files;
  std::string expected;  // in the output; empty: the tree passes
};

void PrintTo(const Tree& tree, std::ostream* out) {
  *out << (tree.expected.empty() ? "passes" : tree.expected);
}

class IncludeCheck : public ::testing::TestWithParam<Tree> {};

TEST_P(IncludeCheck, ReportsFileLineAndWhat) {
  TempDir root;
  WriteWholeFile(root.Path() / "tools/layers.txt", "# lowest first\nlow\nhigh\n");
  for (const auto& [name, text] : GetParam().files) WriteWholeFile(root.Path() / name, text);
  const ProcessOutcome run = RunCheck(root.Path());
  if (GetParam().expected.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.output;
  } else {
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find(GetParam().expected), std::string::npos) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, IncludeCheck,
    ::testing::Values(
        Tree{{{"low/a.h", "#pragma once\n"}, {"high/b.h", "#include \"low/a.h\"\n"}}, ""},
        Tree{{{"low/a.h", "// a\n#include \"high/b.h\"\n"}, {"high/b.h", "#pragma once\n"}},
             "low/a.h:2: low includes high/b.h from high, a layer above it"},
        // A subfolder not listed is part of the folder that holds it.
        Tree{{{"low/deep/a.cpp", "#include \"high/b.h\"\n"}, {"high/b.h", ""}},
             "low/deep/a.cpp:1: low includes high/b.h"},
        Tree{{{"low/a.h", "#include \"low/b.h\"\n"}, {"low/b.h", "  #  include \"low/a.h\"\n"}},
             "include loop: low/a -> low/b -> low/a"},
        // x.h and x.cpp are one module, so the loop runs through a .cpp.
        Tree{{{"low/a.h", ""},
              {"low/a.cpp", "#include \"low/a.h\"\n#include \"low/b.h\"\n"},
              {"low/b.h", ""},
              {"low/b.cpp", "#include \"low/c.h\"\n"},
              {"low/c.h", ""},
              {"low/c.cpp", "#include \"low/a.h\"\n"}},
             "include loop: low/a -> low/b -> low/c -> low/a"},
        Tree{{{"low/a.h", "#include \"low/missing.h\"\n"}},
             "low/a.h:1: includes low/missing.h, which does not exist"}));

}  // namespace
