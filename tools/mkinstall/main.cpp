// mkinstall: prepares an installation for the installer, and looks after
// installed ones; --help lists the commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "dos/core/descriptor.h"
#include "installer/checksum.h"
#include "installer/installconfig.h"
#include "tools/mkinstall/description.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/packagefile.h"
#include "tools/mkinstall/remove.h"

namespace {

// A wrong command line exits with 2 and a command that failed with 1, so a script can tell them
// apart.
constexpr int ExitFailure = 1, ExitUsage = 2;

constexpr auto Version = "mkinstall 1.00";

constexpr auto UsageText =
    "usage: mkinstall config DESCRIPTION [OUTPUT]  writes INSTALL.CFG (or OUTPUT) from a "
    "description\n"
    "       mkinstall pack DIRECTORY [OUTPUT]      writes INSTALL.DAT (or OUTPUT), which unpacks "
    "the\n"
    "                                              directory's files where the installer runs it\n"
    "       mkinstall seal PROGRAM [OUTPUT]        writes INSTALL.DAT (or OUTPUT): PROGRAM with "
    "the\n"
    "                                              trailer\n"
    "       mkinstall verify FILE                  checks the trailer of FILE, and the archive of "
    "a\n"
    "                                              package of pack\n"
    "       mkinstall list PACKAGE                 lists the members of a package of pack\n"
    "       mkinstall check PACKAGE                checks a package of pack without running it\n"
    "       mkinstall remove TARGET                removes what INSTALL.LOG in TARGET lists, "
    "where\n"
    "                                              it is still as installed\n"
    "       mkinstall --help | --version\n";

int Usage() {
  // Here the text answers a mistake and goes to stderr; for --help, main prints it to stdout.
  std::fputs(UsageText, stderr);
  return ExitUsage;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "mkinstall: %s\n", what.c_str());
  return ExitFailure;
}

// Like the commands, it answers with an exit code, where 0 is success; callers pass on anything
// else unchanged and skip their closing message.
int Write(const std::string& output, const std::string& bytes, OutputKind kind) {
  if (std::string problem = WriteOutput(output, bytes, kind); !problem.empty())
    return Fail(problem);
  return 0;
}

int Config(const std::string& description, const std::string& output) {
  std::string problem;
  const std::optional<std::string> text = ReadRegularFile(description, problem);
  if (!text) return Fail(problem);
  InstallerConfigRecord config;
  // ReadDescription fills config and answers with an empty text on success, so the record is used
  // only after this test.
  if (problem = ReadDescription(*text, config); !problem.empty())
    return Fail(description + ": " + problem);
  DescrambleConfigTexts(config);
  // The record's memory is the file format: its bytes are written as they stand, so a changed
  // field or padding changes INSTALL.CFG. DescrambleConfigTexts must run before this copy is made.
  if (int code = Write(output, std::string(reinterpret_cast<const char*>(&config), sizeof config),
                       OutputKind::Data))
    return code;
  std::printf("%s: %zu bytes\n", output.c_str(), sizeof config);
  return 0;
}

// What needs the archive library runs in a program of its own, which keeps
// the other commands quick to start; it gets the same arguments.
int RunArchiveProgram(char** argv) {
  // The program is looked for beside this one and not along PATH, so both have to be installed in
  // the same directory.
  const std::string program = BesideThisProgram("mkinstall-archive");
  if (program.empty()) return Fail("cannot find its own program file");
  // On success execv replaces this process and does not return, so the next line runs only when
  // the start failed. The exit code the user sees is then that of the archive program.
  execv(program.c_str(), argv);
  return Fail("cannot start " + program + ": " + std::strerror(errno));
}

// A Linux program: an ELF file or a script naming its interpreter.
bool IsProgram(std::string_view bytes) {
  // The literal is split because a hex escape takes in every hex digit that follows: in one piece,
  // the E of ELF would become part of \x7F.
  return bytes.starts_with(
             "\x7F"
             "ELF") ||
         bytes.starts_with("#!");
}

int Seal(const std::string& program, const std::string& output) {
  std::string problem;
  std::optional<std::string> bytes = ReadRegularFile(program, problem);
  if (!bytes) return Fail(problem);
  // This test and the size test come before Write, so a refused program leaves an existing output
  // untouched.
  if (!IsProgram(*bytes))
    return Fail(program +
                " is neither an ELF program nor a script beginning with #!; nothing was sealed");
  // A program of exactly the limit still passes. The size has to be settled before Sealed, whose
  // checksum takes the length in 32 bits.
  if (bytes->size() > size_t(PackageDataLimit))
    return Fail(program + " has " + std::to_string(bytes->size()) +
                " bytes; a package holds at most " + std::to_string(PackageDataLimit) +
                " in front of the trailer");
  // The bytes are moved into Sealed, so they must not be used after this line.
  if (int code = Write(output, Sealed(std::move(*bytes)), OutputKind::Program)) return code;
  std::printf("%s: sealed\n", output.c_str());
  return 0;
}

// The trailer; a package of pack has its archive checked too, by the
// archive program.
int Verify(const std::string& file, char** argv) {
  // O_NONBLOCK keeps the open from waiting for a writer when FILE is a FIFO.
  const UniqueDescriptor fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return Fail(file + " is not a readable file");
  if (HasArchiveFooter(fd.Get())) {
    // The archive program receives this same argument array, so the command word is replaced in
    // place: "verify FILE" reaches it as "check FILE". The descriptor closes by itself when that
    // program starts.
    argv[1] = const_cast<char*>("check");
    return RunArchiveProgram(argv);
  }
  PackageArchive package;
  std::string problem;
  // Only the Sealed state returns 0; the others print their finding to stdout as a result and
  // leave the switch for the failure code.
  switch (OpenPackageArchive(fd.Get(), package, problem)) {
    case PackageState::Damaged:
      std::printf("%s: changed: %s\n", file.c_str(), problem.c_str());
      break;
    case PackageState::Sealed:
      std::printf(
          "%s: trailer intact (checksum %08X); no archive of pack lies behind the program, "
          "so only the trailer was checked\n",
          file.c_str(), package.Checksum);
      return 0;
    default: std::printf("%s: %s\n", file.c_str(), problem.c_str()); break;
  }
  return ExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // Without arguments the command is empty, matches nothing and ends in the usage text.
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc == 2 && (command == "--help" || command == "-h")) {
    std::fputs(UsageText, stdout);
    return 0;
  }
  if (argc == 2 && command == "--version") {
    std::printf("%s\n", Version);
    return 0;
  }
  // argc counts the program's own name, so 3 or 4 means a command, its operand and perhaps an
  // output.
  if (argc < 3 || argc > 4) return Usage();
  const std::string input = argv[2];
  const std::string output = argc == 4 ? argv[3] : "";
  // The default names carry no directory, so the file lands in the current one.
  if (command == "config") return Config(input, output.empty() ? "INSTALL.CFG" : output);
  if (command == "seal") return Seal(input, output.empty() ? "INSTALL.DAT" : output);
  if (command == "pack") return RunArchiveProgram(argv);
  // The commands below take one operand only, so those with an optional output must be dispatched
  // above this line.
  if (argc != 3) return Usage();
  if (command == "list" || command == "check") return RunArchiveProgram(argv);
  if (command == "verify") return Verify(input, argv);
  if (command == "remove") return RemoveInstallation(input);
  return Usage();
}
