// mkinstall-archive: the commands of mkinstall that need the archive
// library, started by mkinstall with its own arguments:
//   pack DIRECTORY [OUTPUT]   writes INSTALL.DAT (or OUTPUT) that unpacks the directory
//   list PACKAGE              the members of a package of pack
//   check PACKAGE             its trailer, its archive and every member rule
#include <fcntl.h>

#include <cstdio>
#include <optional>
#include <string>

#include "dos/core/descriptor.h"
#include "installer/checksum.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/members.h"
#include "tools/mkinstall/pack.h"
#include "tools/mkinstall/packagereader.h"

namespace {

constexpr int ExitFailure = 1, ExitUsage = 2;
constexpr std::string_view Prefix = "mkinstall";

int Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", Prefix.data(), what.c_str());
  return ExitFailure;
}

std::string ExtractorPath() {
  const std::string path = BesideThisProgram("mkinstall-extractor");
  return path.empty() ? "mkinstall-extractor" : path;
}

int Pack(const std::string& directory, const std::string& output) {
  const std::string extractorPath = ExtractorPath();
  std::string problem;
  const std::optional<std::string> extractor = ReadRegularFile(extractorPath, problem);
  if (!extractor || extractor->empty())
    return Fail("the extractor is missing beside mkinstall: " + extractorPath);
  std::string package;
  MemberCounts counts;
  if (problem = BuildPackage(directory, *extractor, package, counts); !problem.empty())
    return Fail(problem);
  if (counts.Files + counts.Directories + counts.Links == 0)
    std::fprintf(stderr, "%s: warning: %s is empty: the package installs nothing\n", Prefix.data(),
                 directory.c_str());
  if (std::string problem = WriteOutput(output, package, OutputKind::Program); !problem.empty())
    return Fail(problem);
  std::printf("%s: %s; %zu bytes (at most %d in front of the trailer)\n", output.c_str(),
              CountsText(counts).c_str(), package.size(), int(PackageDataLimit));
  std::printf("%s\n", SpaceForDescription(counts, package.size()).c_str());
  return 0;
}

// list and check read the package's archive without running it.
int ReadPackage(const std::string& command, const std::string& file) {
  const UniqueDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Fail(file + " is not a readable file");
  PackageArchive package;
  std::string problem;
  if (OpenPackageArchive(fd.Get(), package, problem) != PackageState::Intact)
    return Fail(file + ": " + problem);
  const bool good = command == "list" ? PrintMemberListing(package, std::string(Prefix))
                                      : PrintPackageCheck(package, file, std::string(Prefix));
  return good ? 0 : ExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "pack" && (argc == 3 || argc == 4))
    return Pack(argv[2], argc == 4 ? argv[3] : "INSTALL.DAT");
  if ((command == "list" || command == "check") && argc == 3) return ReadPackage(command, argv[2]);
  std::fputs("usage: mkinstall pack DIRECTORY [OUTPUT] | list PACKAGE | check PACKAGE\n", stderr);
  return ExitUsage;
}
