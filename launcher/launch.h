// LaunchProgram: one run of a command for the Scheduler, from the name as
// typed to the child's exit code, with the answers of the launch result
// word.
#pragma once

#include <cstdint>

#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "launcher/environment.h"
#include "launcher/redirection.h"
#include "launcher/swap.h"

// The result word: 0-255 the child's exit code; the high byte says what
// else happened. A child ended by Ctrl-Break answers 0x01xx, by a critical
// error 0x02xx, one that stayed resident 0x03xx (low byte: its exit code).
namespace LaunchResult {
inline constexpr uint16_t NoMedium = 0x0101;            // swapping needed, no medium
inline constexpr uint16_t Layout = 0x0102;              // launcher code in the resident area
inline constexpr uint16_t NotFound = 0x0200;            // neither where named nor along PATH
inline constexpr uint16_t NoCurrentDirectory = 0x0201;  // no such drive
inline constexpr uint16_t NoSuchDirectory = 0x0202;
inline constexpr uint16_t BadName = 0x0203;  // wildcard, no base name, bad dots
inline constexpr uint16_t BadDrive = 0x0204;
inline constexpr uint16_t DirectoryTooLong = 0x0205;
inline constexpr uint16_t CriticalError = 0x0206;  // while the name was examined
inline constexpr uint16_t NoCommandProcessor = 0x0207;
inline constexpr uint16_t ExecRefused = 0x0300;  // + DOS error code
inline constexpr uint16_t NoEnvironmentMemory = 0x0400;
inline constexpr uint16_t BlocksChanged = SwapBlocksChanged;    // 0x0501
inline constexpr uint16_t SwapWriteFailed = ::SwapWriteFailed;  // 0x0502
inline constexpr uint16_t RedirectionSyntax = 0x0600;  // + DOS error code: opening one failed
}  // namespace LaunchResult

// What one launch owns while it runs: the working strings (each with room
// for the NUL behind 255 characters), its redirection names, its
// environment copy and the swap file name. Nothing of it outlives the
// launch.
struct LaunchRecord {
  CountedString<255> Program;
  uint8_t ProgramEnd;
  CountedString<255> Tail;
  uint8_t TailEnd;
  RedirectionNames Redirections;
  EnvironmentCopyRecord Environment;
  SwapFileName SwapName;
};
static_assert(PlainRecord<LaunchRecord>);

extern Global<LaunchRecord> Launch;

// Places the launch record; part of InitLauncher.
void StartLaunch();

// Runs program with tail: resolved by ResolveProgram (batch files and the
// empty name through the command processor), redirections cut out of the
// tail, a fresh copy of the environment for the child when passEnvironment,
// swapped out to a medium that options allow when needed (paragraphs) is
// at least the largest free block; BeforeRunHook, when set, is called just
// before the child runs. Every failure before the child runs leaves the
// program as it was.
uint16_t LaunchProgram(const CountedString<255>& program, const CountedString<255>& tail,
                       SwapOptions options, uint16_t needed, bool passEnvironment);
