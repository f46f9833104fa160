#include "dos/kernel/dispatch/hostprocess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "dos/core/config.h"
#include "dos/core/signals.h"

extern char** environ;

namespace dos {

namespace {

// Above the standard descriptors, where they are parked before they take
// their places.
constexpr int ParkedDescriptors = 10;

DosError ExecError(int error) {
  switch (error) {
    case ENOENT: return DosError::FileNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return DosError::PathNotFound;
    case EACCES:
    case EPERM:
    case ETXTBSY: return DosError::AccessDenied;
    case ENOMEM:
    case E2BIG: return DosError::NotEnoughMemory;
    default: return DosError::BadFormat;
  }
}

std::vector<char*> PointersTo(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The controlling terminal when this process's group has it in the
// foreground; only then is there a terminal to hand over.
UniqueDescriptor ForegroundTerminal() {
  UniqueDescriptor terminal(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (terminal && tcgetpgrp(terminal.Get()) != getpgrp()) terminal.Reset();
  return terminal;
}

// A process in the background that sets the foreground group would be
// stopped by SIGTTOU; the call is made with it ignored.
void GiveForeground(int terminal, pid_t group) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTTOU, &ignore, &previous);
  tcsetpgrp(terminal, group);
  sigaction(SIGTTOU, &previous, nullptr);
}

// While a child runs, every signal that ends this process ends the
// child's group too (SIGHUP as itself, the others as SIGTERM) and takes
// the terminal back, so that nothing is left holding it. SIGINT and
// SIGQUIT are the child's then. Signal handlers read the record: plain
// data only.
constexpr int KeysOfTheChild[] = {SIGINT, SIGQUIT};

struct RunningChild {
  volatile std::sig_atomic_t Group = 0;
  int Terminal = -1;
  EndingSignalSet Signals;
  struct sigaction Previous[std::tuple_size_v<decltype(EndingSignalSet::Signals)>];
};
RunningChild Running;

void EndChildOnSignal(int signal) {
  if (Running.Group > 0) kill(-Running.Group, signal == SIGHUP ? SIGHUP : SIGTERM);
  if (Running.Terminal >= 0) GiveForeground(Running.Terminal, getpgrp());
  PassSignalOn(signal, Running.Signals.View(), Running.Previous);
}

// Until the handlers know the child, the signals wait: one that came
// between the start of the child and its handler would end this process
// alone.
sigset_t HoldEndingSignals() {
  const EndingSignalSet signals = EndingSignals(KeysOfTheChild);
  sigset_t held, previous;
  sigemptyset(&held);
  for (const int signal : signals.View()) sigaddset(&held, signal);
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

void EndChildWithThisProcess(pid_t group, int terminal, const sigset_t& heldBefore) {
  Running.Group = group;
  Running.Terminal = terminal;
  Running.Signals = EndingSignals(KeysOfTheChild);
  ChainSignalHandler(Running.Signals.View(), EndChildOnSignal, Running.Previous);
  sigprocmask(SIG_SETMASK, &heldBefore, nullptr);
}

void ChildEnded() {
  RestoreSignalActions(Running.Signals.View(), Running.Previous);
  Running.Group = 0;
  Running.Terminal = -1;
}

struct ParentSignals {
  struct sigaction Interrupt {
  }, Quit{};
};

ParentSignals IgnoreTerminalKeys() {
  ParentSignals saved;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &saved.Interrupt);
  sigaction(SIGQUIT, &ignore, &saved.Quit);
  return saved;
}

void RestoreTerminalKeys(const ParentSignals& saved) {
  sigaction(SIGINT, &saved.Interrupt, nullptr);
  sigaction(SIGQUIT, &saved.Quit, nullptr);
}

// After vfork, sharing the parent's memory until exec: system calls only
// (no allocation, no return), then the program or a report of why not
// through the error pipe.
[[noreturn]] void BecomeChild(const HostChildRequest& request, char** argv, char** envp,
                              int terminal, const ParentSignals& parent, int errorPipe) {
  setpgid(0, 0);
  if (terminal >= 0) GiveForeground(terminal, getpid());
  // A key the parent's own caller ignored stays ignored; handlers do not
  // survive exec anyway.
  sigaction(SIGINT, &parent.Interrupt, nullptr);
  sigaction(SIGQUIT, &parent.Quit, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  int parked[3];
  for (int i = 0; i < 3; ++i)
    parked[i] =
        request.Standard[i] ? fcntl(request.Standard[i].Get(), F_DUPFD, ParkedDescriptors) : -1;
  for (int i = 0; i < 3; ++i) {
    if (parked[i] >= 0)
      dup2(parked[i], i);
    else
      close(i);
  }
  // Everything else closes at exec, the error pipe with it; a kernel
  // without close_range gets the flag descriptor by descriptor.
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    rlimit limit{};
    const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? limit.rlim_cur
                            : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) fcntl(int(fd), F_SETFD, FD_CLOEXEC);
  }
  if (!request.Directory.empty() && chdir(request.Directory.c_str()) != 0) {
    // The child starts where the host process stands.
  }
  execve(request.Program.c_str(), argv, envp);
  const int error = errno;
  [[maybe_unused]] const ssize_t written = write(errorPipe, &error, sizeof error);
  _exit(127);
}

// vfork: no copy of the parent's pages to make and then fault back in.
// Nothing of this frame but the answer is used after it returns.
pid_t StartChild(const HostChildRequest& request, char** argv, char** envp, int terminal,
                 const ParentSignals& parent, int errorPipe) {
  const pid_t pid = vfork();
  if (pid == 0) BecomeChild(request, argv, envp, terminal, parent, errorPipe);
  return pid;
}

// The errno the child reported when exec failed; 0 once exec closed the pipe.
int ExecFailure(int errorPipe) {
  int error = 0;
  ssize_t n;
  do n = read(errorPipe, &error, sizeof error);
  while (n < 0 && errno == EINTR);
  return n == sizeof error ? error : 0;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

HostChildOutcome OutcomeOf(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return {DosError::None, signal == SIGINT ? HostChildEnd::Interrupted : HostChildEnd::Killed,
            uint8_t(signal)};
  }
  return {DosError::None, HostChildEnd::Exited, uint8_t(WEXITSTATUS(status))};
}

}  // namespace

HostChildOutcome RunHostChild(const HostChildRequest& request) {
  std::vector<char*> argv = PointersTo(request.Arguments);
  std::vector<char*> envp = PointersTo(request.Environment);
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return {DosError::NotEnoughMemory};
  const UniqueDescriptor readEnd(errorPipe[0]);
  UniqueDescriptor writeEnd(errorPipe[1]);
  const UniqueDescriptor terminal = ForegroundTerminal();
  const int terminalFd = terminal ? terminal.Get() : -1;
  const ParentSignals saved = IgnoreTerminalKeys();
  const sigset_t heldBefore = HoldEndingSignals();
  const pid_t pid =
      StartChild(request, argv.data(), envp.data(), terminalFd, saved, writeEnd.Get());
  HostChildOutcome outcome{DosError::NotEnoughMemory};
  if (pid <= 0) sigprocmask(SIG_SETMASK, &heldBefore, nullptr);
  if (pid > 0) {
    // Both sides set the group, whichever runs first.
    setpgid(pid, pid);
    if (terminal) GiveForeground(terminalFd, pid);
    EndChildWithThisProcess(pid, terminalFd, heldBefore);
    writeEnd.Reset();
    const int failure = ExecFailure(readEnd.Get());
    const int status = WaitFor(pid);
    ChildEnded();
    outcome = failure ? HostChildOutcome{ExecError(failure)} : OutcomeOf(status);
    if (terminal) GiveForeground(terminalFd, getpgrp());
  }
  RestoreTerminalKeys(saved);
  return outcome;
}

bool HostMayExecute(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

std::vector<std::string> HostMachineSettings() {
  std::vector<std::string> settings;
  for (char** entry = environ; entry && *entry; ++entry)
    if (IsMachineSetting(*entry)) settings.emplace_back(*entry);
  return settings;
}

}  // namespace dos
