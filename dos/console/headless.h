// The headless backend: no terminal; the screen is dumped to a file at the
// end when one is named.
#pragma once

#include <memory>
#include <string>

#include "dos/console/backend.h"

namespace dos {

std::unique_ptr<ConsoleBackend> StartHeadlessBackend(const std::string& screenDump);

}  // namespace dos
