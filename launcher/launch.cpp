/*
 * Takes one command from its typed name to a result word. LaunchProgram clears the shared launch
 * record, copies program and tail into it and lets PrepareAndRun work on that record: resolve the
 * name, cut out redirections, copy the environment, choose a swap medium, ask the hook, run the
 * child. A step that fails returns its result word at once, and LaunchProgram then frees the
 * environment copy and redirection names on every path. StartLaunch has to place the record before
 * the first launch.
 */
#include "launcher/launch.h"

#include <cstddef>

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/runtime.h"
#include "launcher/childrun.h"
#include "launcher/resolve.h"

Global<LaunchRecord> Launch;

namespace {

constexpr uint16_t AllParagraphs = 0xFFFF;

FarPtr FieldAddress(size_t offset) { return Launch.Address() + uint16_t(offset); }
FarPtr ProgramAddress() { return FieldAddress(offsetof(LaunchRecord, Program)); }
FarPtr TailAddress() { return FieldAddress(offsetof(LaunchRecord, Tail)); }

// A NUL behind the text, in the byte after the characters when all 255 are
// used.
void TerminateWorkingString(FarPtr text) { PokeByte(text + uint16_t(1 + PeekByte(text)), 0); }

// Batch files and the empty name run through the command processor, with
// its own arguments in front of the tail.
void HandToCommandProcessor(LaunchRecord& launch, ProgramKind kind) {
  // The new tail is built in a local, because the old program name and tail are still read for it.
  // With arguments "/p ", program C:\A.BAT and tail "x" it becomes "/p /c C:\A.BAT x".
  const LauncherRecord& launcher = *Launcher;
  CountedString<255> tail = launcher.CommandProcessorArgs;
  if (kind == KindBatch) {
    tail.Append("/c ");
    tail.Append(launch.Program.Text());
    tail.Append(' ');
  }
  tail.Append(launch.Tail.Text());
  launch.Tail = tail;
  launch.Program = launcher.CommandProcessorPath;
}

// The mode of the run: 0 without swapping, else the options completed.
SwapOptions SwapMode(LaunchRecord& launch, SwapOptions options, uint16_t needed) {
  // A request for FFFFh paragraphs is meant to be refused, since DOS then reports the largest free
  // block.
  const DosAnswer largest = DosAllocate(AllParagraphs);
  const uint16_t free = largest.Ok() ? AllParagraphs : largest.Value;
  if (largest.Ok()) DosFree(largest.Value);
  // An exact fit still swaps, and a need of FFFFh is not below any free size, so it swaps every
  // time.
  if (needed < free) return 0;
  SwapOptions mode = options;
  if ((mode & SwapFile) == 0) return mode;
  if (!FindSwapDirectory(launch.SwapName)) return SwapOptions(mode & ~SwapFile);
  // From DOS 3 on, DOS picks a unique file name itself, so SwapName stays a bare directory; older
  // versions get a complete name here.
  if (DosGetVersion().Major >= 3) return SwapOptions(mode | SwapCreateUnique);
  if (!MakeSwapFileName(launch.SwapName)) return SwapOptions(mode & ~SwapFile);
  return mode;
}

uint16_t PrepareAndRun(LaunchRecord& launch, SwapOptions options, uint16_t needed,
                       bool passEnvironment) {
  FindCommandProcessor();
  const ProgramKind kind = ResolveProgram(launch.Program);
  // Kinds 0 to -7 map to the words 0200h to 0207h; KindBadName, -3, gives 0203h.
  if (kind <= KindNotFound) return uint16_t(LaunchResult::NotFound - kind);
  if (kind == KindBatch || kind == KindCommandProcessor) {
    if (Launcher->CommandProcessorPath.Empty()) return LaunchResult::NoCommandProcessor;
    HandToCommandProcessor(launch, kind);
  }
  if (const size_t first = FirstOfChars(launch.Tail.Text(), "<>");
      first != 0 && !ParseRedirections(launch.Tail, first, launch.Redirections))
    return LaunchResult::RedirectionSyntax;
  if (passEnvironment && !MakeEnvironmentCopy(launch.Environment))
    return LaunchResult::NoEnvironmentMemory;

  SwapOptions mode = SwapMode(launch, options, needed);
  if (mode != 0) {
    if (launch.Environment.Size == 0) mode |= SwapKeepEnvironment;
    if (const int16_t medium = PrepareSwap(mode, launch.SwapName); medium < 0)
      return medium == MediumLayout ? LaunchResult::Layout : LaunchResult::NoMedium;
  }
  TerminateWorkingString(ProgramAddress());
  TerminateWorkingString(TailAddress());
  if (const auto hook = Launcher->BeforeRunHook.Get()) {
    if (const int16_t answer = hook(kind, int16_t(mode), ProgramAddress(), TailAddress());
        answer != 0) {
      // RunChild is not reached on this path, so the medium PrepareSwap reserved is given back
      // here.
      if (mode != 0) ReleaseMedium();
      return uint16_t(answer);
    }
  }
  const RedirectionNames& names = launch.Redirections;
  SwapVectors();
  const uint16_t result =
      RunChild(int16_t(mode), ProgramAddress(), TailAddress(), launch.Environment.Size,
               launch.Environment.Copy, names.Input, names.Output, names.Error);
  SwapVectors();
  return result;
}

}  // namespace

void StartLaunch() { PlaceGlobal(Launch); }

uint16_t LaunchProgram(const CountedString<255>& program, const CountedString<255>& tail,
                       SwapOptions options, uint16_t needed, bool passEnvironment) {
  ForgetChildRun();
  LaunchRecord& launch = *Launch;
  // Clearing the record leaves nil names and a zero environment size, so the frees below also suit
  // a run that stopped early.
  launch = LaunchRecord{};
  launch.Program = program;
  launch.Tail = tail;
  const uint16_t result = PrepareAndRun(launch, options, needed, passEnvironment);
  FreeEnvironmentCopy(launch.Environment);
  FreeRedirectionNames(launch.Redirections);
  return result;
}
