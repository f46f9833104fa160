// LaunchProgram: one run of a command for the Scheduler, from the name as
// typed to the child's exit code or another launch result word.
#pragma once

#include <cstdint>

#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "launcher/environment.h"
#include "launcher/launchresult.h"
#include "launcher/redirection.h"
#include "launcher/swap.h"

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

// A need of paragraphs that no free block has: the launch always swaps.
inline constexpr uint16_t AlwaysSwap = 0xFFFF;

// Runs program with tail: resolved by ResolveProgram (batch files and the
// empty name through the command processor), redirections cut out of the
// tail, a fresh copy of the environment for the child when passEnvironment,
// swapped out to a medium that options allow when needed (paragraphs) is
// at least the largest free block; BeforeRunHook, when set, is called just
// before the child runs. Every failure before the child runs leaves the
// program as it was.
uint16_t LaunchProgram(const CountedString<255>& program, const CountedString<255>& tail,
                       SwapOptions options, uint16_t needed, bool passEnvironment);
