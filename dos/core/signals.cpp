#include "dos/core/signals.h"

#include <cstddef>

void ChainSignalHandler(std::span<const int> signals, void (*handler)(int),
                        std::span<struct sigaction> previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < signals.size(); ++i) {
    sigaction(signals[i], nullptr, &previous[i]);
    // A signal the process ignores does not end it.
    if (previous[i].sa_handler != SIG_IGN) sigaction(signals[i], &action, nullptr);
  }
}

void RestoreSignalActions(std::span<const int> signals,
                          std::span<const struct sigaction> previous) {
  for (size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &previous[i], nullptr);
}

void PassSignalOn(int signal, std::span<const int> signals,
                  std::span<const struct sigaction> previous) {
  for (size_t i = 0; i < signals.size(); ++i)
    if (signals[i] == signal) sigaction(signal, &previous[i], nullptr);
  raise(signal);
}
