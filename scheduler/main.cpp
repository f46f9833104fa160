#include "dos/entry.h"
#include "scheduler/startup.h"

namespace {

// The heap holds the window records with their saved screen areas and the
// environment snapshot; the rest of memory is left to the commands.
constexpr ProgramLayout layout{
    .CodeParagraphs = 0x0400,
    .DataParagraphs = 0x0400,
    .StackParagraphs = 0x0100,
    .HeapParagraphs = 0x1000,
};

}  // namespace

int main(int argc, char** argv) { return RunDosProgram(argc, argv, ZyklosMain, layout); }
