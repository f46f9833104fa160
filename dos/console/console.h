// The console: BIOS video, keyboard and timer state brought up to date in
// the BIOS data area, and the backend (terminal or headless) that shows
// video memory and delivers keys. It installs the pump (dos/core/pump.h),
// through which the layers below wait, poll and present.
//
// A blocking wait for a key, when nobody can type (no terminal input, no
// script keys to come), gets Escape after the key timeout, so an unattended
// run never hangs. So does a run of looks at the keyboard with only waits
// and tones between them on an unchanged screen (PollForKey): a siren that
// waits for a key ends after the key timeout, while a countdown that
// redraws between its looks is never cut short.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/core/config.h"
#include "dos/core/pump.h"

namespace dos {

// Sets up video mode, equipment word, keyboard ring, tick count and the
// BIOS vectors (10h, 16h); starts the backend the configuration names.
// Answers the kind that runs: headless also where a terminal was wanted
// but there is none, or none that terminfo can drive.
ConsoleKind StartConsole(const MachineConfig& config);
// Presents a last time, writes the headless screen dump, restores the terminal.
void StopConsole();

// Keys and clock brought up to date and the screen presented; true when a
// key or a tick arrived.
bool ServiceHardware();

// Keys for runs without a person at the keyboard, in the key script format
// of dos/console/keyscript.h; false (and nothing queued) for a script with
// an error. PushKeys: typed one by one while the program waits for keys.
bool PushKeys(std::string_view script);
// TypeAhead: in the BIOS ring at once, as if typed before (at most 15 fit).
bool TypeAhead(std::string_view script);

}  // namespace dos
