// mkinstall: prepares an installation for the installer.
//   mkinstall config DESCRIPTION [OUTPUT]  INSTALL.CFG from a description
//   mkinstall pack DIRECTORY [OUTPUT]      INSTALL.DAT that unpacks the directory
//   mkinstall seal PROGRAM [OUTPUT]        INSTALL.DAT: the program with the trailer
//   mkinstall verify FILE                  checks the trailer of a package
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "installer/checksum.h"
#include "installer/installconfig.h"
#include "tools/mkinstall/description.h"
#include "tools/mkinstall/hostfiles.h"

namespace {

constexpr int ExitFailure = 1, ExitUsage = 2;

int Usage() {
  std::fputs(
      "usage: mkinstall config DESCRIPTION [OUTPUT]  writes INSTALL.CFG (or OUTPUT) from a "
      "description\n"
      "       mkinstall pack DIRECTORY [OUTPUT]      writes INSTALL.DAT (or OUTPUT), which unpacks "
      "the\n"
      "                                              directory's files into its current directory\n"
      "       mkinstall seal PROGRAM [OUTPUT]        writes INSTALL.DAT (or OUTPUT): PROGRAM with "
      "the trailer\n"
      "       mkinstall verify FILE                  checks the checksum trailer of FILE\n",
      stderr);
  return ExitUsage;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "mkinstall: %s\n", what.c_str());
  return ExitFailure;
}

// A regular file's bytes; nullopt with problem set otherwise.
std::optional<std::string> ReadRegularFile(const std::string& path, std::string& problem) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    problem = path + " is not a readable file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in.is_open())
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return bytes;
}

int Write(const std::string& output, const std::string& bytes) {
  if (std::string problem = WriteOutput(output, bytes); !problem.empty()) return Fail(problem);
  return 0;
}

int Config(const std::string& description, const std::string& output) {
  std::string problem;
  const std::optional<std::string> text = ReadRegularFile(description, problem);
  if (!text) return Fail(problem);
  InstallerConfigRecord config;
  if (problem = ReadDescription(*text, config); !problem.empty())
    return Fail(description + ": " + problem);
  DescrambleConfigTexts(config);
  if (int code = Write(output, std::string(reinterpret_cast<const char*>(&config), sizeof config)))
    return code;
  std::printf("%s: %zu bytes\n", output.c_str(), sizeof config);
  return 0;
}

// Packing needs the archive library; its own program keeps the other
// commands quick to start.
int Pack(char** argv) {
  const std::string packer = BesideThisProgram("mkinstall-pack");
  if (packer.empty()) return Fail("cannot find its own program file");
  execv(packer.c_str(), argv);
  return Fail("cannot start " + packer + ": " + std::strerror(errno));
}

int Seal(const std::string& program, const std::string& output) {
  std::string problem;
  std::optional<std::string> bytes = ReadRegularFile(program, problem);
  if (!bytes) return Fail(problem);
  if (bytes->size() > size_t(PackageDataLimit))
    return Fail(program + " has " + std::to_string(bytes->size()) +
                " bytes; a package holds at most " + std::to_string(PackageDataLimit) +
                " in front of the trailer");
  if (int code = Write(output, Sealed(std::move(*bytes)))) return code;
  std::printf("%s: sealed\n", output.c_str());
  return 0;
}

int Verify(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return Fail(file + " is not a readable file");
  }
  const off_t dataBytes = st.st_size - off_t(PackageTrailerBytes);
  std::string problem;
  uint32_t sum = 0, stored = 0;
  if (dataBytes < 0)
    problem = file + " is shorter than a trailer";
  else if (dataBytes > PackageDataLimit)
    problem = file + " has " + std::to_string(dataBytes) +
              " bytes in front of the trailer; the limit is " + std::to_string(PackageDataLimit);
  else if (!ReadSealOfFile(fd, uint32_t(dataBytes), sum, stored))
    problem = "cannot read " + file;
  close(fd);
  if (!problem.empty()) return Fail(problem);
  if (stored != sum) {
    std::printf("%s: trailer %08X, but the data sums to %08X: changed\n", file.c_str(), stored,
                sum);
    return ExitFailure;
  }
  std::printf("%s: intact (checksum %08X)\n", file.c_str(), sum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return Usage();
  const std::string command = argv[1], input = argv[2];
  const std::string output = argc == 4 ? argv[3] : "";
  if (command == "config") return Config(input, output.empty() ? "INSTALL.CFG" : output);
  if (command == "pack") return Pack(argv);
  if (command == "seal") return Seal(input, output.empty() ? "INSTALL.DAT" : output);
  if (command == "verify" && argc == 3) return Verify(input);
  return Usage();
}
