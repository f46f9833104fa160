#include "dos/entry.h"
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

}  // namespace

int main(int argc, char** argv) { return RunDosProgram(argc, argv, InstallerMain, layout); }
