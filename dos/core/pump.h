// The pump: how the lower layers of the machine wait, poll and reach the
// host console without knowing it. The console installs its routines at
// start; until then (and after it stops) every call does nothing, so a
// layer can be tested without a console.
#pragma once

#include <cstdint>

struct PumpHooks {
  // Brings keys and the tick count up to date and presents the screen;
  // yields the processor briefly when nothing new arrived.
  void (*PollHardware)();
  // Serves the hardware until a key is in the BIOS ring.
  void (*WaitForKey)();
  // Waits at least that long on the machine clock, serving the hardware.
  void (*WaitMicroseconds)(uint64_t microseconds);
  // Shows what changed in video memory.
  void (*Present)();
  void (*RingBell)();
  // True when the host descriptor is the terminal the console drives.
  bool (*OwnsDescriptor)(int descriptor);
  // Around a child process: the terminal is the child's, then repainted.
  void (*SuspendForChild)();
  void (*ResumeAfterChild)();
};

void InstallPump(const PumpHooks& hooks);
// Back to the do-nothing routines.
void ResetPump();

void PollHardware();
void WaitForKey();
void WaitMicroseconds(uint64_t microseconds);
void ConsolePresent();
void RingBell();
bool ConsoleOwnsDescriptor(int descriptor);
void ConsoleSuspendForChild();
void ConsoleResumeAfterChild();
