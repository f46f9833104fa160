// The key file of DOS_KEYFILE. A file is read whole, at most
// KeyFileLimit bytes, so that a device without end (/dev/zero) is refused
// instead of read for ever. A pipe is opened without waiting for a writer
// and read as its writer sends, a complete line at a time (line breaks
// mean nothing in a key script) and the rest when the writer closes: a
// writer that comes late still types, and none at all holds up nothing.
#pragma once

#include <cstddef>
#include <string>

namespace dos {

inline constexpr size_t KeyFileLimit = size_t(1) << 20;

enum class KeyFileKind { File, Pipe };

// A file's whole text in script; for a pipe only the kind, nothing read.
// False with problem (a sentence naming the file) when it cannot be read
// or holds more than the limit.
bool ReadKeyFileText(const std::string& path, KeyFileKind& kind, std::string& script,
                     std::string& problem);

// The pipe, for the console: opened at its start, closed at its stop.
// TakePipedText answers the text that came since the last call (complete
// lines, or the rest once the writer closed); false when nothing came.
// More than the limit in all ends the reading with a complaint.
void OpenKeyPipe(const std::string& path);
bool TakePipedText(std::string& text);
void CloseKeyPipe();

}  // namespace dos
