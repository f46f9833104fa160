#include "dos/core/pump.h"

namespace dos {

namespace {

void Nothing() {}
void NoWait(uint64_t) {}
bool NoDescriptor(int) { return false; }
void NoCharacter(uint8_t) {}
bool NoScreen() { return false; }

// Filled by position, so the order must follow the fields of PumpHooks.
constexpr PumpHooks Unplugged{Nothing,      Nothing, Nothing, NoWait,  Nothing,     Nothing,
                              NoDescriptor, Nothing, Nothing, Nothing, NoCharacter, NoScreen};

PumpHooks Pump = Unplugged;

}  // namespace

// Copies the whole set, so the caller's struct may go away, but its pointers must all be filled.
void InstallPump(const PumpHooks& hooks) { Pump = hooks; }
void ResetPump() { Pump = Unplugged; }

void PollHardware() { Pump.PollHardware(); }
void PollForKey() { Pump.PollKeyboard(); }
void WaitForKey() { Pump.WaitForKey(); }
void WaitMicroseconds(uint64_t microseconds) { Pump.WaitMicroseconds(microseconds); }
void ConsolePresent() { Pump.Present(); }
void RingBell() { Pump.RingBell(); }
bool ConsoleOwnsDescriptor(int descriptor) { return Pump.OwnsDescriptor(descriptor); }
void ConsoleSuspendForChild() { Pump.SuspendForChild(); }
void ConsoleResumeAfterChild() { Pump.ResumeAfterChild(); }
void ConsoleBeforeTeletype() { Pump.BeforeTeletype(); }
void ConsoleAfterTeletype(uint8_t character) { Pump.AfterTeletype(character); }
bool ConsoleShowsScreen() { return Pump.ShowsScreen(); }

}  // namespace dos
