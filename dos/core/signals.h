// Handlers put in front of the signals that end the process: each keeps
// the action it found and passes the signal on to it, so that the layers
// chain their last work (ending a child, removing files, leaving the
// terminal) before the signal takes its course.
#pragma once

#include <array>
#include <csignal>
#include <cstddef>
#include <span>

namespace dos {

// Every signal whose default action ends the process and that a handler
// can catch: the classic ones, the user, timer and limit signals and the
// real-time signals. SIGPIPE is not among them (the console takes it, so
// that a write to a closed pipe answers an error), nor SIGKILL and SIGSTOP.
struct EndingSignalSet {
  std::array<int, 64> Signals{};
  size_t Count = 0;
  std::span<const int> View() const { return {Signals.data(), Count}; }
};
// The set less the signals in leftOut.
EndingSignalSet EndingSignals(std::span<const int> leftOut = {});

// Puts handler in front of each of signals that the process does not
// ignore, keeping the action found in previous (in the order of signals).
void ChainSignalHandler(std::span<const int> signals, void (*handler)(int),
                        std::span<struct sigaction> previous);

// Puts the kept actions back.
void RestoreSignalActions(std::span<const int> signals, std::span<const struct sigaction> previous);

// From a chained handler: the kept action of signal back, and the signal
// raised again for it. Async-signal-safe.
void PassSignalOn(int signal, std::span<const int> signals,
                  std::span<const struct sigaction> previous);

}  // namespace dos
