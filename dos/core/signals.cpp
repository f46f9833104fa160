/*
 * Catches the signals that would end the process and later gives them back. EndingSignals builds
 * the list, ChainSignalHandler installs a handler and saves the earlier actions, and
 * RestoreSignalActions or PassSignalOn puts them back. The saved actions match the signals by
 * index, so the same list must be used throughout.
 */
#include "dos/core/signals.h"

#include <algorithm>
#include <cstddef>

namespace dos {

namespace {

constexpr int ClassicEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
                                        SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM,
                                        SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
                                        SIGIO,   SIGPWR,    SIGSYS};

}  // namespace

EndingSignalSet EndingSignals(std::span<const int> leftOut) {
  EndingSignalSet set;
  const auto add = [&](int signal) {
    if (std::find(leftOut.begin(), leftOut.end(), signal) != leftOut.end()) return;
    // Signals beyond the set's capacity are dropped.
    if (set.Count < set.Signals.size()) set.Signals[set.Count++] = signal;
  };
  for (const int signal : ClassicEndingSignals) add(signal);
  // The C library keeps the first real-time signals for itself.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) add(signal);
  return set;
}

void ChainSignalHandler(std::span<const int> signals, void (*handler)(int),
                        std::span<struct sigaction> previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Leaves the signal unblocked while its handler runs, so a raise from inside the handler takes
  // effect at once instead of waiting for it to return.
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < signals.size(); ++i) {
    // Saved even for an ignored signal, so that restoring by index works for the full list.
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
  // With the earlier action back in place, this runs the earlier handler or ends the process by
  // default. A signal missing from the list keeps its present action.
  raise(signal);
}

}  // namespace dos
