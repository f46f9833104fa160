// Handlers put in front of the signals that end the process: each keeps
// the action it found and passes the signal on to it, so that the layers
// chain their last work (ending a child, removing files, leaving the
// terminal) before the signal takes its course.
#pragma once

#include <csignal>
#include <span>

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
