// The pump: how the lower layers of the machine wait, poll and reach the
// host console without knowing it. The console installs its routines at
// start; until then (and after it stops) every call does nothing, so a
// layer can be tested without a console.
#pragma once

#include <cstdint>

namespace dos {

struct PumpHooks {
  // Brings keys and the tick count up to date and presents the screen;
  // yields the processor briefly when nothing new arrived.
  void (*PollHardware)();
  // PollHardware for a look whether a key is waiting (see PollForKey).
  void (*PollKeyboard)();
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
  // Around each character of teletype output, so that the console can
  // tell it from drawing: before it changes the screen, and after.
  void (*BeforeTeletype)();
  void (*AfterTeletype)(uint8_t character);
  // True when a terminal shows the screen; false for a console that draws
  // nowhere (headless, or a terminal it cannot draw on).
  bool (*ShowsScreen)();
};

void InstallPump(const PumpHooks& hooks);
// Back to the do-nothing routines.
void ResetPump();

void PollHardware();
// A look whether a key is waiting. When nobody can type, a run of such
// looks with only waits and tones between them, on a screen that does not
// change, is answered with Escape once it lasts longer than the key
// timeout, as a blocking wait is: a siren waiting for a key ends, while a
// countdown that redraws its screen between looks runs its course.
void PollForKey();
void WaitForKey();
void WaitMicroseconds(uint64_t microseconds);
void ConsolePresent();
void RingBell();
bool ConsoleOwnsDescriptor(int descriptor);
void ConsoleSuspendForChild();
void ConsoleResumeAfterChild();
void ConsoleBeforeTeletype();
void ConsoleAfterTeletype(uint8_t character);
bool ConsoleShowsScreen();

}  // namespace dos

// What the programs use of this header.
using dos::PollForKey;
using dos::PollHardware;
