// The console: BIOS video, keyboard and timer state brought up to date in
// the BIOS data area, the CON device, and the backend (terminal or
// headless) that shows video memory and delivers keys.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dos/core/config.h"

// Sets up video mode, equipment word, keyboard ring, tick count and the
// BIOS vectors (10h, 16h); starts the backend the configuration names.
void StartConsole(const MachineConfig& config);
// Presents a last time, writes the headless screen dump, restores the terminal.
void StopConsole();

// CON device: teletype output at the cursor into video memory, with scrolling.
void ConsoleTeletype(std::span<const uint8_t> bytes);
// CON device input: waits for a key and answers its character (0 for keys
// without one; the scan code follows on the next read).
uint8_t ConsoleReadChar();
// True when the host descriptor is the terminal the console drives, so the
// DOS handle on it is the CON device; decided for each of 0-2 on its own.
bool ConsoleOwnsDescriptor(int descriptor);
// Shows what changed in video memory.
void ConsolePresent();
// Around a child process: the terminal is the child's, then repainted.
void ConsoleSuspendForChild();
void ConsoleResumeAfterChild();

// Serves the hardware until a key is in the ring. When nobody can type
// (no terminal input, no script keys to come), a wait that lasts the key
// timeout gets Escape, so an unattended run never hangs.
void WaitForKey();

// Brings the BIOS data the programs read in place (keyboard ring with head
// and tail, tick count) up to date, as the hardware interrupts would have.
// A poll that finds nothing new yields the processor briefly.
void PollHardware();

// Keys for runs without a person at the keyboard, in the key script format
// of dos/keyscript.h; false (and nothing queued) for a script with an error.
// PushKeys: typed one by one while the program waits for keys.
bool PushKeys(std::string_view script);
// TypeAhead: in the BIOS ring at once, as if typed before (at most 15 fit).
bool TypeAhead(std::string_view script);

// The screen as the headless dump shows it: 25 lines of the 80 characters
// (UTF-8), an empty line, then 25 lines of the 80 attributes as two hex
// digits each.
std::string ScreenDump();
