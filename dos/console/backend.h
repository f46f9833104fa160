// What the console needs of a host backend (the terminal, or none at all).
#pragma once

#include <cstdint>
#include <string>

#include "dos/bios/video.h"

namespace dos {

// Every operation but Yield does nothing unless a backend says otherwise.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void Present(const ScreenFrame&) {}
  // Bytes typed since the last call are appended; false for a backend
  // without a keyboard of its own.
  virtual bool ReadInput(std::string&) { return false; }
  // Gives the processor away for about that long; returns early on input.
  virtual void Yield(unsigned microseconds) = 0;
  // True when the host descriptor is the terminal this backend drives.
  virtual bool Shows(int) const { return false; }
  virtual void Bell() {}
  virtual void Suspend() {}
  virtual void Resume() {}
  virtual void Stop() {}
  // Keeps the screen as it is now for the dump at the end, where there is one.
  virtual void KeepScreen() {}
  // Around each character of teletype output (see dos/core/pump.h).
  virtual void BeforeTeletype() {}
  virtual void AfterTeletype(uint8_t) {}
};

}  // namespace dos
