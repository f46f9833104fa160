// What the console needs of a host backend (the terminal, or none at all).
#pragma once

#include <cstdint>
#include <string>

#include "dos/bios/video.h"

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void Present(const ScreenFrame& frame) = 0;
  // Bytes typed since the last call are appended; false for a backend
  // without a keyboard of its own.
  virtual bool ReadInput(std::string& bytes) = 0;
  // Gives the processor away for about that long; returns early on input.
  virtual void Yield(unsigned microseconds) = 0;
  // True when the host descriptor is the terminal this backend drives.
  virtual bool Shows(int descriptor) const = 0;
  virtual void Bell() = 0;
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  // Keeps the screen as it is now for the dump at the end, where there is one.
  virtual void KeepScreen() {}
  // Around each character of teletype output (see dos/core/pump.h).
  virtual void BeforeTeletype() {}
  virtual void AfterTeletype(uint8_t) {}
};
