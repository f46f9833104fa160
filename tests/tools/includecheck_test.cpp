// The include check run on small trees with a fault planted in each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"

using namespace dos;

namespace {

// Two layers, low below high, or the project's own layer file; each case
// adds its files.
struct Tree {
  std::vector<std::pair<std::string, std::string>> files;
  std::string expected;  // in the output; empty: the tree passes
  bool projectLayers = false;
};

ProcessOutcome RunCheck(const std::filesystem::path& root, const Tree& tree) {
  if (tree.projectLayers)
    return RunHostProcess(
        {INCLUDECHECK_PATH, root.string(), std::string(SOURCE_DIR) + "/tools/layers.txt"}, {});
  WriteWholeFile(root / "tools/layers.txt", "# lowest first\nlow\nhigh\n");
  return RunHostProcess({INCLUDECHECK_PATH, root.string()}, {});
}

void PrintTo(const Tree& tree, std::ostream* out) {
  *out << (tree.expected.empty() ? "passes" : tree.expected);
}

class IncludeCheck : public ::testing::TestWithParam<Tree> {};

TEST_P(IncludeCheck, ReportsFileLineAndWhat) {
  TempDir root;
  for (const auto& [name, text] : GetParam().files) WriteWholeFile(root.Path() / name, text);
  const ProcessOutcome run = RunCheck(root.Path(), GetParam());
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

// The programs reach the personality's file system and dispatch only
// through its typed calls; the personality itself reaches them.
INSTANTIATE_TEST_SUITE_P(
    ProjectLayers, IncludeCheck,
    ::testing::Values(
        Tree{.files = {{"launcher/filename.h", "#include \"dos/kernel/fs/names.h\"\n"},
                       {"dos/kernel/fs/names.h", ""}},
             .expected = "launcher/filename.h:1: includes dos/kernel/fs/names.h from "
                         "dos/kernel/fs, which is closed to it",
             .projectLayers = true},
        Tree{.files = {{"installer/deep/flow.cpp", "#include \"dos/kernel/dispatch/exec.h\"\n"},
                       {"dos/kernel/dispatch/exec.h", ""}},
             .expected = "installer/deep/flow.cpp:1: includes dos/kernel/dispatch/exec.h from "
                         "dos/kernel/dispatch, which is closed to it",
             .projectLayers = true},
        Tree{.files = {{"launcher/filename.h", "#include \"dos/kernel/calls.h\"\n"},
                       {"dos/kernel/calls.h", ""}},
             .projectLayers = true},
        Tree{.files = {{"dos/kernel/dispatch/exec.cpp", "#include \"dos/kernel/fs/handles.h\"\n"},
                       {"dos/kernel/fs/handles.h", ""}},
             .projectLayers = true}));

}  // namespace
