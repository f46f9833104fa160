// The two console backends (terminal, headless) behind one interface, and
// the parts of the console that its modules share.
#pragma once

#include <memory>
#include <string>

#include "dos/biosvideo.h"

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
};

// Nullptr when there is no terminal to drive.
std::unique_ptr<ConsoleBackend> StartTerminalBackend();
// On a terminal already open, which the backend then owns (and closes).
std::unique_ptr<ConsoleBackend> StartTerminalBackendOn(int descriptor);
std::unique_ptr<ConsoleBackend> StartHeadlessBackend(const std::string& screenDump);

// Keys and clock brought up to date and the screen presented; true when a
// key or a tick arrived.
bool ServiceHardware();
// Waits at least that long on the machine clock, serving the hardware.
void WaitMicroseconds(uint64_t microseconds);
void RingBell();
