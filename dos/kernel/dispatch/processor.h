// The machine's own command processor (tools/command, installed as
// COMMAND.COM): how EXEC knows it, the form in which a host caller may hand
// it a command tail unsplit, what it makes of a tail and what it runs for
// it. EXEC of this machine does the processor's work itself, so the line
// costs no exec of the processor; every other host program gets the tail
// split into arguments (SplitCommandTail).
//
// The processor says what it is with an ELF note of its own, so a copy or
// a link of it anywhere is known too, and no other program's work is ever
// taken for its.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The note's layout as the ELF format fixes it: sizes, type, the owner's
// name (NUL included, padded to 4) and the description, the version of the
// hand-over.
struct ProcessorNote {
  uint32_t NameSize;
  uint32_t DescriptionSize;
  uint32_t Type;
  char Name[8];
  uint32_t HandOverVersion;
};
static_assert(sizeof(ProcessorNote) == 24);

inline constexpr ProcessorNote OwnProcessorNote = {7, 4, 1, "zyklos", 1};

// The program carries OwnProcessorNote. False for a file that cannot be
// read, so such a processor gets the split form like any program.
bool IsOwnCommandProcessor(const std::string& hostPath);

// The switch before a command tail (UTF-8) handed to the processor whole,
// its second and last argument.
inline constexpr std::string_view UnsplitTailSwitch = "--dos-command-tail";

// What the processor does for a tail.
enum class ProcessorAction : uint8_t {
  Interactive,  // no /C: the user's shell
  Nothing,      // /C with an empty line
  Script,       // the line begins with a .BAT file: the host shell runs it
  Line,         // the host shell runs the line
};
struct ProcessorCommand {
  ProcessorAction Action = ProcessorAction::Interactive;
  std::string Line;                    // the text after /C, as written
  std::string Script;                  // Script: its DOS name
  std::vector<std::string> Arguments;  // Script: the rest of the line, split
};

// Switches before /C (or /c) are taken and ignored (/E:n); the line is the
// tail's text behind the switch and the blanks after it, unchanged.
ProcessorCommand ProcessorCommandOf(std::string_view tail);

// The host shell, which runs the lines and the batch files.
inline constexpr const char* HostShell = "/bin/sh";

// The host program the processor runs for a command, with its arguments
// (argument 0 included); none where there is nothing to run. scriptPath
// is the host file a Script's DOS name stands for, shell the user's shell
// (SHELL; empty: the host shell).
std::vector<std::string> ProcessorRun(const ProcessorCommand& command,
                                      const std::string& scriptPath, const std::string& shell);

// A .BAT name, in any letter case.
bool IsBatchName(std::string_view word);
// /C or /c, alone or with the line joined to it.
bool IsRunSwitch(std::string_view word);

}  // namespace dos
