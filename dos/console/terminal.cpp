// The terminal backend. ncursesw's terminfo checks that the terminal can be
// driven and gives its cursor visibility strings; everything else (cells,
// colours, cursor moves and shapes) is written as the ANSI sequences that
// today's terminals share, by a painter small enough to test byte by byte.
#include "dos/console/painter.h"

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

#include "dos/console/backend.h"
#include "dos/core/cp437.h"

namespace {

// CGA colour order (blue, green, cyan, red ...) to the terminal's (red, green, yellow, blue ...).
constexpr int AnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t CellLinesColor = 8, CellLinesMono = 14;
constexpr uint8_t CursorOffBit = 0x20;

const std::array<std::string, 256>& Glyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    for (unsigned i = 0; i < 256; ++i) {
      const uint8_t byte = uint8_t(i);
      table[i] = Cp437GlyphsToUtf8(std::span<const uint8_t>(&byte, 1));
    }
    return table;
  }();
  return glyphs;
}

void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string SizeNotice(TerminalSize size) {
  return "Terminal " + std::to_string(size.columns) + " x " + std::to_string(size.rows) +
         " is too small: 80 x 25 needed";
}

bool TooSmall(TerminalSize size) { return size.columns < TextColumns || size.rows < TextRows; }

}  // namespace

CursorLook CursorLookOf(const ScreenFrame& frame) {
  const uint8_t first = frame.cursorFirst, last = frame.cursorLast;
  if ((first & CursorOffBit) != 0 || first > last || frame.cursorColumn >= TextColumns ||
      frame.cursorRow >= TextRows)
    return CursorLook::Hidden;
  const uint8_t lines = frame.monochrome ? CellLinesMono : CellLinesColor;
  return (last - first + 1) * 2 >= lines ? CursorLook::Block : CursorLook::Underline;
}

std::string AttributeSgr(uint8_t attribute, bool monochrome) {
  std::string sgr = "0";
  if (attribute & 0x80) sgr += ";5";
  if (!monochrome) {
    sgr += ";" + std::to_string((attribute & 8 ? 90 : 30) + AnsiColor[attribute & 7]);
    sgr += ";" + std::to_string(40 + AnsiColor[attribute >> 4 & 7]);
    return sgr;
  }
  // The monochrome adapter knows invisible, reverse, underline, normal and bright.
  switch (attribute & 0x77) {
    case 0x00: return sgr + ";30;40";
    case 0x70: return sgr + ";30;47";
    default:
      if ((attribute & 7) == 1) sgr += ";4";
      return sgr + (attribute & 8 ? ";97;40" : ";37;40");
  }
}

std::string TerminalPainter::Paint(const ScreenFrame& frame, TerminalSize size) {
  std::string out;
  const bool full = !shown_ || shownSize_.columns != size.columns || shownSize_.rows != size.rows;
  if (full) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    attribute_.reset();
    look_.reset();
    row_ = column_ = 0;
  }
  const int rows = std::min<int>(TextRows, TooSmall(size) ? size.rows - 1 : size.rows);
  const int columns = std::min<int>(TextColumns, size.columns);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const size_t i = size_t(row) * TextColumns + size_t(column);
      const ScreenCell cell = frame.cells[i];
      if (!full && shown_->cells[i] == cell) continue;
      if (row_ != row || column_ != column) MoveTo(out, row, column);
      if (attribute_ != cell.attribute) {
        out += "\x1b[" + AttributeSgr(cell.attribute, frame.monochrome) + "m";
        attribute_ = cell.attribute;
      }
      out += Glyphs()[cell.character];
      row_ = row;
      // After the terminal's last column the cursor's place is uncertain.
      column_ = column + 1 < size.columns ? column + 1 : -1;
    }
  if (full && TooSmall(size) && size.rows >= 1) {
    MoveTo(out, size.rows - 1, 0);
    out += "\x1b[0;7m" + SizeNotice(size).substr(0, size_t(std::max(size.columns - 1, 0)));
    attribute_.reset();
    column_ = -1;
  }
  shown_ = frame;
  shownSize_ = size;

  CursorLook look = CursorLookOf(frame);
  if (frame.cursorRow >= rows || frame.cursorColumn >= columns) look = CursorLook::Hidden;
  if (look != look_) {
    if (look == CursorLook::Hidden) out += cursor_.hide;
    else out += cursor_.show + (look == CursorLook::Block ? cursor_.emphasize + "\x1b[1 q" : "\x1b[3 q");
    look_ = look;
  }
  if (look != CursorLook::Hidden && (row_ != frame.cursorRow || column_ != frame.cursorColumn)) {
    MoveTo(out, frame.cursorRow, frame.cursorColumn);
    row_ = frame.cursorRow;
    column_ = frame.cursorColumn;
  }
  return out;
}

std::string TerminalPainter::Release(const ScreenFrame& frame, TerminalSize size) {
  std::string out = Paint(frame, size);
  out += "\x1b[0m" + cursor_.show + "\x1b[0 q";
  MoveTo(out, std::min<int>(frame.cursorRow, std::max(size.rows - 1, 0)),
         std::min<int>(frame.cursorColumn, std::max(size.columns - 1, 0)));
  attribute_.reset();
  look_.reset();
  row_ = column_ = -1;
  return out;
}

namespace {

volatile std::sig_atomic_t terminalResized = 0;
void NoteResize(int) { terminalResized = 1; }

// The terminal's own settings and the bytes that leave it usable, kept
// ready for the way out however the process ends (async-signal-safe).
int shellDescriptor = -1;
termios shellSettings{};
volatile std::sig_atomic_t settingsChanged = 0;
char leaveBytes[128];
size_t leaveLength = 0;

void RestoreShellSettings() {
  if (settingsChanged) tcsetattr(shellDescriptor, TCSADRAIN, &shellSettings);
  settingsChanged = 0;
}

// Plain attributes, the cursor shown, the shell below the DOS screen.
void LeaveTerminal() {
  if (!settingsChanged) return;
  for (size_t sent = 0; sent < leaveLength;) {
    const ssize_t n = write(shellDescriptor, leaveBytes + sent, leaveLength - sent);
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

std::terminate_handler previousTerminate = nullptr;
void LeaveOnTerminate() {
  LeaveTerminal();
  if (previousTerminate) previousTerminate();
  std::abort();
}

constexpr int FatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Signals someone already handles or ignores (nohup) are left as they are.
void InstallExitHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(LeaveTerminal);
  previousTerminate = std::set_terminate(LeaveOnTerminate);
  for (const int signal : FatalSignals) {
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction leave{};
    leave.sa_handler = LeaveOnFatalSignal;
    leave.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&leave.sa_mask);
    sigaction(signal, &leave, nullptr);
  }
}

void PrepareLeaveBytes(const CursorStrings& cursor) {
  const std::string bytes = "\x1b[0m" + cursor.show + "\x1b[0 q\x1b[" + std::to_string(TextRows) + ";1H\r\n";
  leaveLength = std::min(bytes.size(), sizeof leaveBytes);
  std::copy_n(bytes.data(), leaveLength, leaveBytes);
}

// Opened as /dev/tty, the terminal's device is not the one the standard
// descriptors name; as the controlling terminal it has the session's id.
bool SameTerminal(int descriptor, int terminal) {
  const pid_t session = tcgetsid(terminal);
  if (session != -1) return tcgetsid(descriptor) == session;
  struct stat first{}, second{};
  return fstat(descriptor, &first) == 0 && fstat(terminal, &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

class TerminalBackend : public ConsoleBackend {
 public:
  TerminalBackend(int descriptor, const CursorStrings& cursor) : fd_(descriptor), painter_(cursor) {
    shellDescriptor = fd_;
    tcgetattr(fd_, &shellSettings);
    PrepareLeaveBytes(cursor);
    InstallExitHooks();
    std::signal(SIGWINCH, NoteResize);
    EnterRawMode();
    size_ = QuerySize();
  }

  void Present(const ScreenFrame& frame) override {
    if (terminalResized) {
      terminalResized = 0;
      size_ = QuerySize();
    }
    Send(painter_.Paint(frame, size_));
  }

  // After a hangup or a read error the terminal types nothing more: the
  // console goes on as one without a keyboard.
  bool ReadInput(std::string& bytes) override {
    char buffer[256];
    while (!inputGone_) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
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
    pollfd input{fd_, POLLIN, 0};
    const timespec pause{0, long(microseconds) * 1000};
    if (inputGone_) {
      nanosleep(&pause, nullptr);
      return;
    }
    if (ppoll(&input, 1, &pause, nullptr) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
      inputGone_ = true;
  }

  bool Shows(int descriptor) const override { return SameTerminal(descriptor, fd_); }

  void Bell() override { Send("\a"); }

  void Suspend() override {
    Send(painter_.Release(CaptureScreen(), size_));
    RestoreShellSettings();
  }

  void Resume() override {
    EnterRawMode();
    size_ = QuerySize();
    painter_.Invalidate();
  }

  void Stop() override {
    Suspend();
    std::signal(SIGWINCH, SIG_DFL);
    close(fd_);
  }

 private:
  void EnterRawMode() {
    termios raw = shellSettings;
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag = (raw.c_cflag & ~tcflag_t(CSIZE | PARENB)) | CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd_, TCSADRAIN, &raw);
    settingsChanged = 1;
  }

  TerminalSize QuerySize() const {
    winsize ws{};
    if (ioctl(fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return {TextColumns, TextRows};
    return {ws.ws_col, ws.ws_row};
  }

  void Send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the terminal is gone
      bytes.remove_prefix(size_t(n));
    }
  }

  int fd_;
  bool inputGone_ = false;
  TerminalSize size_{TextColumns, TextRows};
  TerminalPainter painter_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> StartTerminalBackendOn(int descriptor) {
  CursorStrings cursor;
  if (!isatty(descriptor) || !TerminfoCanDrive(descriptor, cursor)) {
    close(descriptor);
    return nullptr;
  }
  return std::make_unique<TerminalBackend>(descriptor, cursor);
}

std::unique_ptr<ConsoleBackend> StartTerminalBackend() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return fd < 0 ? nullptr : StartTerminalBackendOn(fd);
}
