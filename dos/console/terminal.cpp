// The terminal backend. ncursesw's terminfo checks that the terminal can be
// driven and gives its cursor visibility and alternate set strings; the
// teletype's lines and then the painter write the rest.
#include "dos/console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>

#include "dos/console/painter.h"
#include "dos/console/teletypelines.h"
#include "dos/console/terminfo.h"
#include "dos/core/descriptor.h"
#include "dos/core/signals.h"

namespace dos {

namespace {

// The terminal's own settings and the bytes that leave it usable, kept
// ready for the way out however the process ends; signal handlers read
// it, so it holds plain data only.
struct ShellTerminal {
  int Descriptor = -1;
  termios Settings{};
  volatile std::sig_atomic_t SettingsChanged = 0;
  volatile std::sig_atomic_t Resized = 0;
  char LeaveBytes[128];
  volatile std::sig_atomic_t LeaveLength = 0;
  std::terminate_handler PreviousTerminate = nullptr;
  bool ExitHooksInstalled = false;
};
ShellTerminal Shell;

void NoteResize(int) { Shell.Resized = 1; }

void RestoreShellSettings() {
  if (Shell.SettingsChanged) tcsetattr(Shell.Descriptor, TCSADRAIN, &Shell.Settings);
  Shell.SettingsChanged = 0;
}

// The bytes that undo what was sent (see the two Prepare functions below)
// and the shell's own settings.
void LeaveTerminal() {
  if (!Shell.SettingsChanged) return;
  const size_t length = size_t(Shell.LeaveLength);
  for (size_t sent = 0; sent < length;) {
    const ssize_t n = write(Shell.Descriptor, Shell.LeaveBytes + sent, length - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += size_t(n);
  }
  RestoreShellSettings();
}

// Handlers run once (SA_RESETHAND), so the raise ends the process as the
// signal would have.
void LeaveOnFatalSignal(int signal) {
  const int saved = errno;
  LeaveTerminal();
  raise(signal);
  errno = saved;
}

void LeaveOnTerminate() {
  LeaveTerminal();
  if (Shell.PreviousTerminate) Shell.PreviousTerminate();
  std::abort();
}

// Signals someone already handles or ignores (nohup) are left as they are.
void InstallExitHooks() {
  if (Shell.ExitHooksInstalled) return;
  Shell.ExitHooksInstalled = true;
  std::atexit(LeaveTerminal);
  Shell.PreviousTerminate = std::set_terminate(LeaveOnTerminate);
  const EndingSignalSet signals = EndingSignals();
  for (const int signal : signals.View()) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction leave {};
    leave.sa_handler = LeaveOnFatalSignal;
    leave.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&leave.sa_mask);
    sigaction(signal, &leave, nullptr);
  }
}

// A handler may run while they change: none are sent until they are whole.
void SetLeaveBytes(const std::string& bytes) {
  Shell.LeaveLength = 0;
  const size_t length = std::min(bytes.size(), sizeof Shell.LeaveBytes);
  std::copy_n(bytes.data(), length, Shell.LeaveBytes);
  Shell.LeaveLength = std::sig_atomic_t(length);
}

// Before the program draws, only a glyph of the alternate set may be half sent.
void PrepareLeaveBytesForLines(const TerminalDescription& terminal) {
  SetLeaveBytes(terminal.LineDrawing.Leave);
}

// Once it draws: out of the alternate set, the shell below the DOS screen.
void PrepareLeaveBytesForScreen(const TerminalDescription& terminal) {
  SetLeaveBytes("\x1b[0m" + terminal.LineDrawing.Leave + terminal.Cursor.Show + "\x1b[0 q\x1b[" +
                std::to_string(TextRows) + ";1H\r\n");
}

// Opened as /dev/tty, the terminal's device is not the one the standard
// descriptors name; as the controlling terminal it has the session's id.
bool SameTerminal(int descriptor, int terminal) {
  const pid_t session = tcgetsid(terminal);
  if (session != -1) return tcgetsid(descriptor) == session;
  struct stat first {
  }, second{};
  return fstat(descriptor, &first) == 0 && fstat(terminal, &second) == 0 &&
         S_ISCHR(first.st_mode) && S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend(UniqueDescriptor descriptor, const TerminalDescription& terminal,
                  TerminalCharset charset)
      : fd_(std::move(descriptor)), terminal_(terminal) {
    const TerminalGlyphs glyphs = GlyphsFor(charset, terminal.LineDrawing);
    painter_ = TerminalPainter(terminal.Cursor, glyphs);
    lines_.emplace(CaptureScreen(), glyphs);
    Shell.Descriptor = fd_.Get();
    tcgetattr(fd_.Get(), &Shell.Settings);
    PrepareLeaveBytesForLines(terminal_);
    InstallExitHooks();
    std::signal(SIGWINCH, NoteResize);
    EnterRawMode();
    size_ = QuerySize();
  }

  void Present(const ScreenFrame& frame) override {
    if (ShowsLines(frame)) {
      SendLines();
      return;
    }
    if (ChildOutputStays(frame)) return;
    if (Shell.Resized) {
      Shell.Resized = 0;
      size_ = QuerySize();
    }
    Send(painter_.Paint(frame, size_));
  }

  // After a hangup or a read error the terminal types nothing more: the
  // console goes on as one without a keyboard.
  bool ReadInput(std::string& bytes) override {
    char buffer[256];
    while (!inputGone_) {
      const ssize_t n = read(fd_.Get(), buffer, sizeof buffer);
      if (n > 0) {
        bytes.append(buffer, size_t(n));
        continue;
      }
      if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (errno != EINTR) inputGone_ = true;
    }
    return !inputGone_;
  }

  void Yield(unsigned microseconds) override {
    pollfd input{fd_.Get(), POLLIN, 0};
    const timespec pause{0, long(microseconds) * 1000};
    if (inputGone_) {
      nanosleep(&pause, nullptr);
      return;
    }
    if (ppoll(&input, 1, &pause, nullptr) > 0 &&
        (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      inputGone_ = true;
  }

  bool Shows(int descriptor) const override { return SameTerminal(descriptor, fd_.Get()); }

  void Bell() override {
    SendLines();
    Send("\a");
  }

  void Suspend() override {
    if (ShowsLines(CaptureScreen()))
      SendLines();
    else
      Send(painter_.Release(CaptureScreen(), size_));
    RestoreShellSettings();
  }

  void Resume() override {
    EnterRawMode();
    size_ = QuerySize();
    if (lines_) return;  // the child's output stays above the lines to come
    painter_.Invalidate();
    afterChild_ = CaptureScreen();
  }

  void BeforeTeletype() override { ShowsLines(CaptureScreen()); }

  void AfterTeletype(uint8_t character) override {
    if (!lines_) return;
    lines_->Teletyped(character, CaptureScreen(), pendingLines_);
    if (character == '\n') SendLines();
  }

  void Stop() override {
    if (!ShowsLines(CaptureScreen()) && !ChildOutputStays(CaptureScreen()))
      Send(painter_.Release(CaptureScreen(), size_));
    SendLines();
    RestoreShellSettings();
    std::signal(SIGWINCH, SIG_DFL);
    fd_.Reset();
  }

 private:
  void EnterRawMode() {
    termios raw = Shell.Settings;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_.Get(), TCSADRAIN, &raw);
    Shell.SettingsChanged = 1;
  }

  TerminalSize QuerySize() const {
    winsize ws{};
    if (ioctl(fd_.Get(), TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
      return {TextColumns, TextRows};
    return {ws.ws_col, ws.ws_row};
  }

  void Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_.Get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the terminal is gone
      bytes.remove_prefix(size_t(n));
    }
  }

  // True while the terminal shows the teletype's lines; at the first
  // drawing the DOS screen takes the terminal over, and the painter's
  // first paint clears it.
  bool ShowsLines(const ScreenFrame& frame) {
    if (!lines_) return false;
    if (lines_->Holds(frame)) return true;
    lines_.reset();
    pendingLines_.clear();  // the paint covers them at once
    PrepareLeaveBytesForScreen(terminal_);
    return false;
  }

  void SendLines() {
    Send(pendingLines_);
    pendingLines_.clear();
  }

  // What a child wrote stays on the terminal, and the shell prompt comes
  // back below it, until the program changes its screen after the child:
  // then the screen is repainted in full.
  bool ChildOutputStays(const ScreenFrame& frame) {
    if (afterChild_ && *afterChild_ == frame) return true;
    afterChild_.reset();
    return false;
  }

  UniqueDescriptor fd_;
  TerminalDescription terminal_;
  std::optional<TeletypeLines> lines_;  // until the program draws
  std::string pendingLines_;            // line bytes not sent yet
  bool inputGone_ = false;
  std::optional<ScreenFrame> afterChild_;  // the screen when the terminal came back
  TerminalSize size_{TextColumns, TextRows};
  TerminalPainter painter_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> StartTerminalBackendOn(int descriptor, TerminalCharset charset,
                                                       std::string& whyNot) {
  UniqueDescriptor terminal(descriptor);
  TerminalDescription description;
  if (!isatty(descriptor) || !DescribeTerminal(descriptor, description, whyNot)) return nullptr;
  return std::make_unique<TerminalBackend>(std::move(terminal), description, charset);
}

std::unique_ptr<ConsoleBackend> StartTerminalBackend(TerminalCharset charset, std::string& whyNot) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? nullptr : StartTerminalBackendOn(fd, charset, whyNot);
}

}  // namespace dos
