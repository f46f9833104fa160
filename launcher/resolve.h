// Finding the program of a launch: the name as typed, with its extension
// or trying .COM, .EXE and .BAT, where it points and then along PATH; and
// the command processor that runs batch files, found once per run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/runtime/countedstring.h"

// What ResolveProgram found. -1 to -6 are the errors of ParseFileName.
using ProgramKind = int16_t;
inline constexpr ProgramKind KindNotFound = 0;
inline constexpr ProgramKind KindProgram = 1;  // .COM, .EXE or any extension but .BAT
inline constexpr ProgramKind KindBatch = 2;
inline constexpr ProgramKind KindCommandProcessor = 3;  // the name was empty
inline constexpr ProgramKind KindBadName = -3;          // also: a wildcard, or no base name
inline constexpr ProgramKind KindNoCommandProcessor = -7;

// TAB and blank.
inline constexpr std::string_view BlankChars = "\t ";
// What ends a file name in a command line; backslash, colon and dot do not.
inline constexpr std::string_view DelimiterChars = ";,=+/\"[]|<> \t";
// What ends a redirection's host path (a name that begins with '/').
inline constexpr std::string_view HostPathEnds = "\t <>";

// 1-based position of the first character of text that is one of chars; 0
// when there is none.
size_t FirstOfChars(std::span<const uint8_t> text, std::string_view chars);

// The name with .COM, .EXE, then .BAT appended (cut to 80 characters): the
// first that names a file replaces the name. KindProgram, KindBatch, or
// KindNotFound with the name unchanged.
ProgramKind TryExtensions(CountedString<255>& name);

// On success the name becomes the full path found (at most 80 characters).
// PATH is searched only for a name without drive and directory.
ProgramKind ResolveProgram(CountedString<255>& name);

// Sets CommandProcessorPath and CommandProcessorArgs from COMSPEC, else
// COMMAND.COM where it stands or along PATH; the path stays empty when
// there is no command processor. Only the first call of a run does this.
void FindCommandProcessor();
