#include "dos/entry.h"
#include "dos/hostoptions.h"
#include "installer/flow.h"

namespace {

// The heap holds the window records with their saved screen areas, the
// environment snapshot and the copy buffer; it has a fixed size, so the
// rest of conventional memory is left to the package.
constexpr ProgramLayout layout{
    .CodeParagraphs = 0x0400,
    .DataParagraphs = 0x0400,
    .StackParagraphs = 0x0100,
    .HeapParagraphs = 0x0800,
};

constexpr std::string_view Usage =
    "usage: installer\n"
    "Installs the program packed in INSTALL.DAT as INSTALL.CFG describes it, both\n"
    "in the current directory, on a DOS machine of its own; it takes no other\n"
    "arguments. DOS_* variables set the machine; see installer(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (AnswerHostOption(argc, argv, "installer", Usage)) return 0;
  return RunDosProgram(argc, argv, InstallerMain, layout);
}
