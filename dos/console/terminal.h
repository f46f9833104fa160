// The terminal backend: the DOS screen drawn in the host's terminal, keys
// read from it in raw mode, and the terminal left usable however the
// process ends.
#pragma once

#include <memory>
#include <string>

#include "dos/console/backend.h"
#include "dos/console/terminalcharset.h"

namespace dos {

// Draws in the character set given. Nullptr when there is no terminal to
// drive; whyNot says why when there is one that terminfo cannot drive.
std::unique_ptr<ConsoleBackend> StartTerminalBackend(TerminalCharset charset, std::string& whyNot);
// On a terminal already open, which the backend then owns (and closes).
std::unique_ptr<ConsoleBackend> StartTerminalBackendOn(int descriptor, TerminalCharset charset,
                                                       std::string& whyNot);

}  // namespace dos
