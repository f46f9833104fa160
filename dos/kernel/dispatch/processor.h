// The machine's own command processor (tools/command, installed as
// COMMAND.COM): how EXEC knows it, the form in which it gets its command
// tail unsplit, and what it makes of a tail. Every other host program gets
// the tail split into arguments (SplitCommandTail).
//
// The processor says what it is with an ELF note of its own, so a copy or
// a link of it anywhere is known too, and no other program is ever handed
// the unsplit form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The processor's argv for a command tail (UTF-8): the program, the
// switch, the tail whole.
inline constexpr std::string_view UnsplitTailSwitch = "--dos-command-tail";
std::vector<std::string> UnsplitTailArguments(const std::string& program, std::string_view tail);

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

// A .BAT name, in any letter case.
bool IsBatchName(std::string_view word);
// /C or /c, alone or with the line joined to it.
bool IsRunSwitch(std::string_view word);
