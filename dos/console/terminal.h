// The terminal backend: the DOS screen drawn in the host's terminal, keys
// read from it in raw mode, and the terminal left usable however the
// process ends.
#pragma once

#include <memory>

#include "dos/console/backend.h"

// Nullptr when there is no terminal to drive.
std::unique_ptr<ConsoleBackend> StartTerminalBackend();
// On a terminal already open, which the backend then owns (and closes).
std::unique_ptr<ConsoleBackend> StartTerminalBackendOn(int descriptor);
