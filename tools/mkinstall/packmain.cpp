// mkinstall-pack DIRECTORY [OUTPUT]: the pack command of mkinstall, which
// starts it; writes INSTALL.DAT (or OUTPUT) that unpacks the directory.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "installer/checksum.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/pack.h"

namespace {

constexpr int ExitFailure = 1, ExitUsage = 2;

int Fail(const std::string& what) {
  std::fprintf(stderr, "mkinstall: %s\n", what.c_str());
  return ExitFailure;
}

// With no path from BesideThisProgram the bare name is used, which then means a file in the
// current directory.
std::string ExtractorPath() {
  const std::string path = BesideThisProgram("mkinstall-extractor");
  return path.empty() ? "mkinstall-extractor" : path;
}

}  // namespace

int main(int argc, char** argv) {
  // argv[1] is passed over unread, so three arguments mean a directory alone and four add the
  // output file.
  if (argc < 3 || argc > 4) {
    std::fputs("usage: mkinstall pack DIRECTORY [OUTPUT]\n", stderr);
    return ExitUsage;
  }
  const std::string directory = argv[2], output = argc == 4 ? argv[3] : "INSTALL.DAT";
  std::ifstream in(ExtractorPath(), std::ios::binary);
  const std::string extractor{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that opens but holds no bytes is refused like a missing one, before BuildPackage is
  // given an empty extractor.
  if (!in.is_open() || extractor.empty())
    return Fail("the extractor is missing beside mkinstall: " + ExtractorPath());
  std::string package;
  PackCounts counts;
  if (std::string problem = BuildPackage(directory, extractor, package, counts); !problem.empty())
    return Fail(problem);
  // The package is complete in memory by now; a failure in BuildPackage has already returned, so
  // WriteOutput is not reached with half a package.
  if (std::string problem = WriteOutput(output, package); !problem.empty()) return Fail(problem);
  std::printf(
      "%s: %zu files, %zu directories, %zu links; %zu bytes (at most %d in front of the trailer)\n",
      output.c_str(), counts.files, counts.directories, counts.links, package.size(),
      int(PackageDataLimit));
  return 0;
}
