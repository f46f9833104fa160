// The terminal backend in a real terminal: keyecho runs in tmux, keys go in
// with send-keys and the screen comes back with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "dos/core/cp437.h"
#include "tests/process/zyklos_fixture.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// Long enough for a loaded machine (the suite runs many tests at once);
// a wait ends as soon as the screen shows what it waits for.
constexpr double WaitSeconds = 30;

// Wraps the text in single quotes, between which the shell takes everything literally. A quote
// inside closes the quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
// Calls can nest, as in PipeOutput, where the file name is quoted for the shell that tmux starts
// and the whole command once more for the shell that starts tmux.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The programs of the build, copied into a test's folder.
void CopyPrograms(const std::filesystem::path& folder, std::initializer_list<const char*> names) {
  // The copies keep their permissions and so stay executable. A name that is already in the folder
  // makes copy_file throw, since no overwriting is asked for.
  for (const char* name : names)
    std::filesystem::copy_file(std::filesystem::path(PROGRAM_DIR) / name, folder / name);
}

// The monotonic clock does not jump when the host's time is set, so a wait is neither cut short
// nor drawn out by that.
timespec Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

double SecondsSince(timespec since) {
  const timespec now = Now();
  // The difference in nanoseconds may be negative and the sum evens it out: from 1.9 s to 2.1 s it
  // is 1 - 0.8 = 0.2.
  return double(now.tv_sec - since.tv_sec) + double(now.tv_nsec - since.tv_nsec) / 1e9;
}

// Polls the condition for a bounded time; answers whether it came true.
template <class Condition>
bool WaitUntil(Condition done) {
  // The time is checked between calls of the condition, so a slow condition can overrun the limit
  // by its own length. Running out of time gives false and records no failure; that is left to the
  // caller.
  for (timespec start = Now(); SecondsSince(start) < WaitSeconds;) {
    if (done()) return true;
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// A tmux server of its own, with one session running keyecho.
class TmuxSession {
 public:
  // then: shell text after the keyecho command (redirections, what runs after it).
  TmuxSession(int columns, int rows, std::string_view then = "; printf EXITED; sleep 60")
      : TmuxSession(std::string("env DOS_CONSOLE=terminal DOS_CLOCK=real ") + KEYECHO_PATH +
                        std::string(then),
                    columns, rows) {}
  // Runs a shell command line of its own, in a UTF-8 locale unless it sets one.
  TmuxSession(const std::string& command, int columns, int rows) {
    // -d leaves the session detached, because the test has no terminal to attach, and -x and -y
    // then set its size. The name t is the target of the later commands. The result is not checked
    // here: a session that did not start shows up as a failed wait for its first text.
    Tmux("new-session -d -s t -e LC_ALL=C.UTF-8 -x " + std::to_string(columns) + " -y " +
         std::to_string(rows) + " " + Quoted(command));
  }
  // Many sessions end in a long sleep that holds the pane open, so the server has to be ended from
  // here. This runs before dir_ is destroyed, while the socket that reaches the server still
  // exists.
  ~TmuxSession() { Tmux("kill-server"); }

  // -f /dev/null keeps the user's tmux configuration out, and the socket in this object's own
  // directory keeps sessions of tests running side by side apart. Error messages come back in the
  // same string as the output, and the exit status is dropped, so a failed command shows as
  // unexpected text. The result is empty if the pipe cannot be opened.
  std::string Tmux(const std::string& arguments) const {
    const std::string command = "tmux -f /dev/null -S " +
                                Quoted((dir_.Path() / "socket").string()) + " " + arguments +
                                " 2>&1";
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
      pclose(pipe);
    }
    return output;
  }

  // Gives one string per row of the visible screen, row 0 at the top, with an empty string for a
  // blank row. With escapes the strings also hold the colour sequences, which CaptureCells takes
  // apart. Each call is a new capture, so two calls may see different screens while the program is
  // drawing.
  std::vector<std::string> Lines(bool escapes = false) const {
    const std::string text = Tmux(std::string("capture-pane -p -t t") + (escapes ? " -e" : ""));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }

  // Waits, a bounded time, until the screen shows the text; answers its row.
  int WaitForText(std::string_view text) const {
    // Stays -1 when the text never shows, which no row equals, so a caller's comparison fails too.
    int found = -1;
    WaitUntil([&] {
      const auto lines = Lines();
      // The topmost row with the text wins. The comma expression stores that row and then returns
      // true, which ends the wait.
      for (size_t row = 0; row < lines.size(); ++row)
        if (lines[row].find(text) != std::string::npos) return found = int(row), true;
      return false;
    });
    // This records a failure but does not end the test; callers that cannot go on wrap the call in
    // an ASSERT.
    if (found < 0) ADD_FAILURE() << "the screen never showed " << text;
    return found;
  }
  // The same for one row, where the text may show elsewhere before.
  bool WaitForTextAt(std::string_view text, int row) const {
    // Unlike WaitForText this records no failure, so the caller has to check the answer. The row
    // is compared with the number of lines first, because a capture can be shorter than expected
    // while the window changes or tmux reports an error.
    return WaitUntil([&] {
      const auto lines = Lines();
      return row < int(lines.size()) && lines[row].find(text) != std::string::npos;
    });
  }

  // The keys go into the command unquoted, so one string can hold several key names and options:
  // Down Up Enter sends three keys, -l sends its argument as plain text and -H sends a byte given
  // in hex. Text with blanks has to bring its own quotes.
  void Keys(const std::string& keys) const { Tmux("send-keys -t t " + keys); }
  // The answer keeps the newline that tmux prints behind it, so expected values end in one too.
  std::string Display(const std::string& format) const {
    return Tmux("display -p -t t " + Quoted(format));
  }
  // Waits, a bounded time, until the format shows the value.
  bool WaitForDisplay(const std::string& format, std::string_view value) const {
    return WaitUntil([&] { return Display(format) == value; });
  }
  // Every byte sent to the terminal goes into the file from now on (the
  // pane's text cannot show single-byte output as it was sent).
  bool PipeOutput(const std::filesystem::path& file) const {
    Tmux("pipe-pane -t t -o " + Quoted("cat >> " + Quoted(file.string())));
    // The test may go on once tmux reports the pipe as open; whatever the pane printed before that
    // is missing from the file.
    return WaitForDisplay("#{pane_pipe}", "1\n");
  }
  // Without a command, pipe-pane closes the pipe that is open.
  void StopPipe() const { Tmux("pipe-pane -t t"); }

 private:
  TempDir dir_;
};

// One character of a captured line with its colours (-1: the default).
struct CapturedCell {
  // A single character in UTF-8, so often more than one byte.
  std::string glyph;
  // 0 to 7 are the normal colours and 8 to 15 the bright ones.
  int foreground, background;
};

// Walks through the lines once, keeping the colours in force and giving them to each character it
// meets. The colours are declared outside the loop over the lines because one set on a row holds
// on the next until a sequence changes it. Rows are as long as what was captured, so a test that
// indexes them must pick a column that is there.
std::vector<std::vector<CapturedCell>> CaptureCells(const std::vector<std::string>& lines) {
  std::vector<std::vector<CapturedCell>> rows;
  int foreground = -1, background = -1;
  for (const std::string& line : lines) {
    std::vector<CapturedCell>& row = rows.emplace_back();
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        // The first of these letters ends the sequence. Just m, which sets colours, has an effect
        // below; the others are skipped. If none follows, the rest of the line is dropped.
        const size_t end = line.find_first_of("mABCDHJK", i + 2);
        if (end == std::string::npos) break;
        std::vector<int> codes;
        std::string params = line.substr(i + 2, end - i - 2);
        // Splits at the semicolons and takes an empty parameter as 0: "93;44" gives 93 and 44. The
        // comparison with <= lets the loop run once for an empty string, so that ESC[m yields a
        // single 0, the reset.
        for (size_t p = 0; p <= params.size();) {
          const size_t semi = std::min(params.find(';', p), params.size());
          codes.push_back(semi > p ? std::stoi(params.substr(p, semi - p)) : 0);
          p = semi + 1;
        }
        // The codes apply in order, and those not listed, such as 1 for bold, change nothing. 93
        // and 44 give foreground 93 - 90 + 8 = 11 and background 44 - 40 = 4, the Yellow on Blue
        // of the frame.
        for (size_t k = 0; line[end] == 'm' && k < codes.size(); ++k) {
          const int c = codes[k];
          if (c == 0)
            foreground = background = -1;
          else if (c >= 30 && c <= 37)
            foreground = c - 30;
          else if (c >= 90 && c <= 97)
            foreground = c - 90 + 8;
          else if (c == 39)
            foreground = -1;
          else if (c >= 40 && c <= 47)
            background = c - 40;
          else if (c >= 100 && c <= 107)
            background = c - 100 + 8;
          else if (c == 49)
            background = -1;
          else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (c == 38 ? foreground : background) = codes[k + 2];
            // Steps over the two parameters just used: in 38;5;11 the 5 and the 11 are not codes
            // of their own.
            k += 2;
          }
        }
        i = end + 1;
        continue;
      }
      size_t next = i;
      // Moves next behind the character, whose bytes are then those from i up to next.
      DecodeUtf8(line, next);
      row.push_back({line.substr(i, next - i), foreground, background});
      i = next;
    }
  }
  return rows;
}

// Terminal colour numbers of the CGA colours used.
constexpr int Black = 0, Blue = 4, Cyan = 6, Grey = 7, Yellow = 11, White = 15;

class TerminalTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a host without tmux gives one clear
  // message instead of a series of waits that each run out.
  void SetUp() override {
    ASSERT_EQ(std::system("tmux -V >/dev/null 2>&1"), 0) << "tmux is needed: make deps installs it";
  }
};

// keyecho draws at fixed places and counts rows and columns from 0 as the capture does, so the
// text it writes at row 7 must be found in row 7. The capture taken here is used twice: for the
// characters of the frame now, and as the reference for what is left after the program has ended.
TEST_F(TerminalTest, AShadowedFrameWithGermanTextStaysOnTheScreenAfterTheEnd) {
  TmuxSession tmux(80, 25);
  ASSERT_EQ(tmux.WaitForText("Grüße aus Köln: Änderungen übernommen"), 7);
  const auto lines = tmux.Lines();
  ASSERT_EQ(lines.size(), 25u);
  // Counts characters from the start of the row, because frame and shade characters take several
  // bytes and a column is not a byte offset. Beyond the end of the row the answer is empty, which
  // fails the comparison.
  const auto cell = [&](size_t column, size_t row) {
    size_t pos = 0, index = 0;
    while (pos < lines[row].size()) {
      const size_t start = pos;
      DecodeUtf8(lines[row], pos);
      if (index++ == column) return lines[row].substr(start, pos - start);
    }
    return std::string();
  };
  EXPECT_EQ(cell(10, 5), "╔");
  EXPECT_EQ(cell(50, 5), "╗");
  EXPECT_EQ(cell(30, 5), "═");
  EXPECT_EQ(cell(10, 8), "║");
  EXPECT_EQ(cell(10, 12), "╚");
  EXPECT_EQ(cell(50, 12), "╝");
  EXPECT_EQ(cell(0, 0), "░");
  EXPECT_EQ(cell(52, 13), "░") << "the shadow keeps the characters";

  // Taken again with escapes, since the plain capture carries no colours.
  const auto cells = CaptureCells(tmux.Lines(true));
  const auto colours = [&](size_t column, size_t row) {
    return std::pair(cells[row][column].foreground, cells[row][column].background);
  };
  // keyecho's attribute 3F has background 3 and foreground F, cyan and white in CGA numbers; the
  // terminal numbers these 6 and 15. In the same way 1F and 1E become white and yellow on blue,
  // which is 4.
  EXPECT_EQ(colours(0, 0), std::pair(White, Cyan));
  EXPECT_EQ(colours(20, 8), std::pair(White, Blue));
  EXPECT_EQ(colours(10, 5), std::pair(Yellow, Blue));
  // The shadow: two columns on the right one row down, the strip below three columns in.
  EXPECT_EQ(colours(51, 5), std::pair(White, Cyan));
  // The frame's right edge is column 50 and its top row 5, so the shadow covers columns 51 and 52
  // from row 6 on, and column 53 is backdrop again. Below the frame, row 13 is shaded from column
  // 13, with the left edge at 10.
  EXPECT_EQ(colours(51, 6), std::pair(Grey, Black));
  EXPECT_EQ(colours(52, 13), std::pair(Grey, Black));
  EXPECT_EQ(colours(12, 13), std::pair(White, Cyan));
  EXPECT_EQ(colours(13, 13), std::pair(Grey, Black));
  EXPECT_EQ(colours(53, 6), std::pair(White, Cyan));

  // keyecho leaves the cursor here once all is drawn, where its first key line will go.
  EXPECT_EQ(tmux.Tmux("display -p -t t '#{cursor_x},#{cursor_y},#{cursor_flag}'"), "12,10,1\n");

  tmux.Keys("C-q");
  // On Ctrl+Q keyecho writes Ende on row 23 and ends the line, so the shell's text starts on row
  // 24. That is the last row, and printf adds no newline, so nothing scrolls and the rows can be
  // compared with the earlier capture.
  const int exited = tmux.WaitForText("EXITED");
  EXPECT_EQ(exited, 24) << "the shell goes on at the DOS cursor";
  const auto after = tmux.Lines();
  ASSERT_EQ(after.size(), 25u);
  EXPECT_EQ(after[23].substr(0, 4), "Ende");
  EXPECT_EQ(after[24].substr(0, 6), "EXITED");
  EXPECT_EQ(after[7], lines[7]) << "no alternate screen: what the program drew stays";
  EXPECT_EQ(after[5], lines[5]);
}

// The high byte of the code is the BIOS scan code and the low byte the character in code page 437,
// or 0 for a key without one: Enter is 1C with 0D, F1 is 3B with 00.
struct KeyCase {
  const char* sent;  // send-keys arguments
  uint16_t code;
};

TEST_F(TerminalTest, EachKeyArrivesAsItsBiosCode) {
  const KeyCase cases[] = {
      {"Enter", 0x1C0D}, {"Escape", 0x011B}, {"BSpace", 0x0E08}, {"Tab", 0x0F09},
      {"BTab", 0x0F00},  {"Up", 0x4800},     {"Down", 0x5000},   {"Left", 0x4B00},
      {"Right", 0x4D00}, {"Home", 0x4700},   {"End", 0x4F00},    {"IC", 0x5200},
      {"DC", 0x5300},    {"F1", 0x3B00},     {"F2", 0x3C00},     {"F3", 0x3D00},
      {"F4", 0x3E00},    {"F5", 0x3F00},     {"F6", 0x4000},     {"F7", 0x4100},
      {"F8", 0x4200},    {"F9", 0x4300},     {"F10", 0x4400},    {"C-a", 0x1E01},
      {"C-z", 0x2C1A},   {"a", 0x1E61},      {"Z", 0x2C5A},      {"-l ä", 0x2884},
      {"-l Ü", 0x1A9A},  {"-l ß", 0x0CE1},   {"Space", 0x3920},  {"-l 7", 0x0837},
  };
  TmuxSession tmux(80, 25);
  ASSERT_GE(tmux.WaitForText("Grüße"), 0);
  // Numbers the keys as keyecho does. The number keeps the line of an earlier key from satisfying
  // a wait, and a lost or doubled key would put all later numbers out of step.
  unsigned count = 0;
  for (const KeyCase& c : cases) {
    tmux.Keys(c.sent);
    char expected[32];
    std::snprintf(expected, sizeof expected, "KEY #%03u %04X", ++count, c.code);
    EXPECT_GE(tmux.WaitForText(expected), 0) << c.sent;
  }
}

TEST_F(TerminalTest, AChildHasTheTerminalAndTheScreenComesBackWhole) {
  TmuxSession tmux(80, 25);
  ASSERT_EQ(tmux.WaitForText("Grüße"), 7);
  // Taken before the first key, so row 10 has no key line yet.
  const auto before = tmux.Lines();
  tmux.Keys("C-e");
  // The child sleeps half a second after printing, which leaves the polling time to see its text
  // before the screen is repainted.
  EXPECT_GE(tmux.WaitForText("CHILD"), 0);
  // Ctrl+E was key 1, as keyecho counts it too, so this one is number 2.
  tmux.Keys("a");
  EXPECT_EQ(tmux.WaitForText("KEY #002 1E61"), 10) << "keys typed during the child wait their turn";
  auto after = tmux.Lines();
  // Row 10 now shows the last key and differs rightly; it is evened out so that all the other rows
  // can be compared at once.
  after[10] = before[10];
  EXPECT_EQ(after, before) << "repainted in full, the child's output gone";
}

// A drive D: with the test child, which keyecho runs on Ctrl+R, and the
// file it reports into.
class ProbeDrive {
 public:
  // keyecho runs D:\PROBE.EXE, so the test child gets that name in the folder that KeyEcho maps to
  // D:.
  ProbeDrive() { std::filesystem::copy_file(CHILDPROBE_PATH, dir_.Path() / "PROBE.EXE"); }
  std::filesystem::path Report() const { return dir_.Path() / "report.txt"; }
  // keyecho on the terminal with this drive, then the shell text.
  std::string KeyEcho(std::string_view then) const {
    // DOS_DRIVE_D takes the host folder, and PROBE_REPORT tells the child by its host path where
    // to write the report that the test reads afterwards.
    return "env DOS_CONSOLE=terminal DOS_CLOCK=real DOS_DRIVE_D=" + dir_.Path().string() +
           " PROBE_REPORT=" + Report().string() + " " + KEYECHO_PATH + std::string(then);
  }

 private:
  TempDir dir_;
};

// The child run hands the terminal to the child in its normal mode: the
// line typed is echoed by the terminal and read by the child, and the DOS
// screen comes back whole.
TEST_F(TerminalTest, AChildOfTheLauncherReadsALineFromTheTerminal) {
  // Declared before the session and so destroyed after it: the server ends before the folder with
  // the running program goes.
  const ProbeDrive drive;
  TmuxSession tmux(drive.KeyEcho("; sleep 60"), 80, 25);
  ASSERT_EQ(tmux.WaitForText("Grüße"), 7);
  const auto before = tmux.Lines();
  tmux.Keys("C-r");
  // The line may be typed once the child has announced itself; typed earlier, it could reach
  // keyecho as single keys.
  ASSERT_GE(tmux.WaitForText("ready"), 0);
  // The quotes make the words one argument, which is no key name and is therefore typed as text.
  tmux.Keys("'typed by hand' Enter");
  tmux.Keys("a");
  EXPECT_EQ(tmux.WaitForText("KEY #002 1E61"), 10) << "the child read its line, keyecho goes on";
  auto after = tmux.Lines();
  // keyecho writes the result of the child run on row 11. Rows 10 and 11 are the two that may
  // differ from the earlier capture.
  EXPECT_NE(after[11].find("RUN 0000"), std::string::npos) << after[11];
  after[10] = before[10];
  after[11] = before[11];
  EXPECT_EQ(after, before) << "repainted in full, the child's output gone";
  const std::string text = ReadWholeFile(drive.Report());
  // The newlines on both sides make it match a whole line of the report, not a part of one.
  EXPECT_NE(text.find("\nline typed by hand\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nstdin terminal\n"), std::string::npos) << text;
}

// Ctrl-C in the terminal ends the child, which has the foreground; the
// program waiting for it ignores the key and reads the interrupt in the
// result.
TEST_F(TerminalTest, CtrlCEndsTheChildAndNotTheProgram) {
  const ProbeDrive drive;
  TmuxSession tmux(drive.KeyEcho("; printf EXITED; sleep 60"), 80, 25);
  ASSERT_EQ(tmux.WaitForText("Grüße"), 7);
  tmux.Keys("C-r");
  ASSERT_GE(tmux.WaitForText("ready"), 0);
  tmux.Keys("C-c");
  // In DOS the high byte of a child's result tells how it ended, 01 being Ctrl-C; the normal end
  // in the test above gives 00 there.
  EXPECT_EQ(tmux.WaitForText("RUN 0102"), 11);
  tmux.Keys("a");
  EXPECT_EQ(tmux.WaitForText("KEY #002 1E61"), 10) << "the program goes on";
  tmux.Keys("C-q");
  EXPECT_GE(tmux.WaitForText("EXITED"), 0);
}

TEST_F(TerminalTest, ASmallTerminalSaysWhatItNeedsAndARepaintFollowsTheResize) {
  TmuxSession tmux(60, 20);
  // Twenty rows count from 0 to 19, so the notice is on the last one.
  EXPECT_EQ(tmux.WaitForText("80 x 25 needed"), 19);
  const auto small = tmux.Lines();
  EXPECT_NE(small[7].find("Grüße aus Köln"), std::string::npos);
  tmux.Tmux("resize-window -t t -x 80 -y 25");
  EXPECT_EQ(tmux.WaitForText("Änderungen übernommen"), 7);
  // The text can show before the window has all its rows, so the size is waited for separately.
  // The answer is ignored because the assertion on the 25 lines follows.
  WaitUntil([&] { return tmux.Lines().size() == 25; });
  const auto large = tmux.Lines();
  ASSERT_EQ(large.size(), 25u);
  for (const std::string& line : large) EXPECT_EQ(line.find("needed"), std::string::npos);
  EXPECT_NE(large[12].find("╝"), std::string::npos);
}

struct RedirectCase {
  const char* redirect;
  const char* owned;  // CON for descriptors 0, 1, 2
};

TEST_F(TerminalTest, OnlyTheDescriptorsOnTheTerminalBecomeCon) {
  // Each digit is 1 for a descriptor the console took as CON and 0 for one that goes elsewhere.
  // The line is looked for on the screen in all four cases, so drawing has to work even with
  // descriptor 1 redirected.
  const RedirectCase cases[] = {
      {"", "CON 1 1 1"},
      {" 2>/dev/null", "CON 1 1 0"},
      {" >/dev/null", "CON 1 0 1"},
      {" </dev/null", "CON 0 1 1"},
  };
  for (const RedirectCase& c : cases) {
    // The redirection goes directly behind the program's path, hence the blank it starts with.
    TmuxSession tmux(80, 25, std::string(c.redirect) + "; sleep 60");
    EXPECT_EQ(tmux.WaitForText(c.owned), 9) << "redirected:" << c.redirect;
  }
}

TEST_F(TerminalTest, AKilledProgramLeavesTheTerminalUsable) {
  TempDir files;
  const auto pidFile = files.Path() / "pid";
  // Runs keyecho in the background so that the shell can write its number from $!. The wait then
  // holds the shell until the program is gone, and stty prints the settings it left behind.
  TmuxSession tmux(
      80, 25,
      " & echo $! >" + Quoted(pidFile.string()) + "; wait; stty -a; printf EXITED; sleep 60");
  ASSERT_EQ(tmux.WaitForText("Grüße"), 7);
  std::string pid;
  std::ifstream(pidFile) >> pid;
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
  ASSERT_GE(tmux.WaitForText("EXITED"), 0);
  std::string settings;
  // The blanks around each line let a mode match as a whole word even at the start or end of a
  // line. A mode that is off is printed with a minus, as in -echo, and does not match.
  for (const std::string& line : tmux.Lines()) settings += " " + line + " ";
  EXPECT_NE(settings.find(" icanon "), std::string::npos) << settings;
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  EXPECT_NE(settings.find(" opost "), std::string::npos) << settings;
  EXPECT_EQ(tmux.Tmux("display -p -t t '#{cursor_flag}'"), "1\n") << "the cursor is shown";
}

TEST_F(TerminalTest, ASessionInTheEditorStoresTheEntryAndLeavesAClearedScreenWithThePrompt) {
  TempDir dir;
  CopyPrograms(dir.Path(), {"zyklos"});
  TmuxSession tmux(
      "cd " + Quoted(dir.Path().string()) +
          " && env DOS_CONSOLE=terminal DOS_DATE=1995-06-15 ./zyklos; printf EXITED; sleep 60",
      80, 25);
  ASSERT_EQ(tmux.WaitForText("GEWÜNSCHTE OPTION WÄHLEN"), 7);
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "0\n") << "no cursor on the menu";
  // Down and Up cancel out, so Enter takes the option that was marked at the start.
  tmux.Keys("Down Up Enter");
  ASSERT_GE(tmux.WaitForText("KOMMANDO-DATEI EDITIEREN"), 0);
  // Down moves to the second entry, the one expected to differ in the stored table below.
  tmux.Keys("Down e");
  ASSERT_GE(tmux.WaitForText("KOMMANDO-EDIT"), 0);
  EXPECT_EQ(tmux.Display("#{cursor_flag},#{cursor_x},#{cursor_y}"), "1,5,10\n")
      << "the cursor in the field";
  // Insert switches to overwrite with a block cursor and back to an underline.
  const auto sent = dir.Path() / "sent";
  ASSERT_TRUE(tmux.PipeOutput(sent)) << "the pane's output is piped";
  tmux.Keys("IC");
  tmux.Keys("IC");
  std::string bytes;
  // The program answers the keys some time after send-keys has returned, so the file is read again
  // until the second shape is in it. ESC[1 q asks for a block and ESC[3 q for an underline.
  WaitUntil([&] {
    bytes = ReadWholeFile(sent);
    return bytes.find("\x1b[3 q") != std::string::npos;
  });
  tmux.StopPipe();
  const size_t block = bytes.find("\x1b[1 q");
  EXPECT_NE(block, std::string::npos) << "a block for overwrite";
  // Searching from the block on checks the order, as an underline sent before it does not count.
  EXPECT_NE(bytes.find("\x1b[3 q", block == std::string::npos ? 0 : block), std::string::npos)
      << "an underline for insert again";
  tmux.Keys("-l 'echo Grüsse'");
  // Left steps before the final e, the two BSpace remove both s, and the ß typed next goes in
  // there: Grüsse becomes Grüße.
  tmux.Keys("Left BSpace BSpace");
  tmux.Keys("-l ß");
  ASSERT_GE(tmux.WaitForText("echo Grüße "), 0);
  tmux.Keys("End Enter");
  EXPECT_TRUE(tmux.WaitForDisplay("#{cursor_x},#{cursor_y}", "27,12\n")) << "in the interval field";
  // The flag has to be 0 first, so that the 1 below can be put down to the letter.
  EXPECT_EQ(tmux.Display("#{window_bell_flag}"), "0\n");
  tmux.Keys("a");
  EXPECT_TRUE(tmux.WaitForDisplay("#{window_bell_flag}", "1\n"))
      << "a letter in the interval rings the bell";
  // The letter was refused, so the field holds just 12, the interval expected in the file.
  tmux.Keys("1 2 Enter");
  ASSERT_GE(tmux.WaitForText("gewarnt werden"), 0);
  // This answer is stored as alarm 1 and the n after it as swap 0. Right before Enter picks the
  // other answer to the last question, turning abort from its default 1 into 0.
  tmux.Keys("j");
  ASSERT_GE(tmux.WaitForText("ausgelagert werden"), 0);
  tmux.Keys("n");
  ASSERT_GE(tmux.WaitForText("Abbrechens"), 0);
  tmux.Keys("Right Enter");
  // The field shows the command on row 10 until the list replaces it.
  ASSERT_TRUE(tmux.WaitForTextAt("echo Grüße", 7));
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "0\n") << "hidden again on the list";
  tmux.Keys("s");
  ASSERT_GE(tmux.WaitForText("Datei wurde gesichert - Bitte Taste betätigen !"), 0);
  tmux.Keys("Enter Escape");
  ASSERT_GE(tmux.WaitForText("GEWÜNSCHTE OPTION WÄHLEN"), 0);
  tmux.Keys("Escape");
  // Row 0 shows that the screen was cleared and the cursor sent home before the program ended.
  ASSERT_EQ(tmux.WaitForText("EXITED"), 0) << "the prompt comes back at the top";
  const auto lines = tmux.Lines();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_EQ(lines[0], "EXITED");
  for (size_t row = 1; row < lines.size(); ++row) EXPECT_EQ(lines[row], "") << row;
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1\n");

  const std::string table = ReadWholeFile(dir.Path() / "ZYKLOS.DAT");
  ASSERT_EQ(table.size(), TableBytes);
  const Entry entry{.command = "echo Grüße",
                    .year = 1980,
                    .month = 1,
                    .day = 1,
                    .interval = 12,
                    .alarm = 1,
                    .abort = 0};
  // Compares all fifteen entries byte for byte, so a save that touched a neighbour would show. The
  // edited entry keeps 0 runs and the last run of 1980-01-01, because editing a command does not
  // run it.
  for (size_t k = 1; k <= 15; ++k)
    EXPECT_EQ(StoredEntry(table, k), EntryBytes(k == 2 ? entry : Entry{})) << k;
  EXPECT_EQ(StoredTableDate(table), DateBytes(1995, 6, 15, 4)) << "saved on 1995-06-15";
}

}  // namespace

TEST_F(TerminalTest, TheExampleInstallsFromThePromptAndThePromptComesBackUnderTheBanner) {
  TempDir setup, driveD;
  for (const char* file : {"INSTALL.CFG", "INSTALL.DAT"})
    std::filesystem::copy_file(std::filesystem::path(EXAMPLE_DIR) / file, setup.Path() / file);
  // The installer starts in the folder with the two copied files, and D: is a folder of this test,
  // so what is found there afterwards comes from this installation.
  TmuxSession tmux(
      "cd " + Quoted(setup.Path().string()) +
          " && env DOS_CONSOLE=terminal DOS_DRIVE_D=" + Quoted(driveD.Path().string()) + " " +
          Quoted(std::string(PROGRAM_DIR) + "/installer") + "; printf EXITED; sleep 60",
      80, 25);
  // The row is part of the check here and below: the field is on row 21, while the question and
  // the success message both appear on row 11.
  ASSERT_EQ(tmux.WaitForText("ZIEL-VERZEICHNIS :  D:\\HALLO"), 21);
  EXPECT_EQ(tmux.Display("#{cursor_flag},#{cursor_x},#{cursor_y}"), "1,25,21\n")
      << "the cursor at the start of the field";
  tmux.Keys("Enter");
  ASSERT_EQ(tmux.WaitForText("INSTALLATION STARTEN ?"), 11);
  tmux.Keys("j");
  ASSERT_EQ(tmux.WaitForText("INSTALLATION ERFOLGREICH !"), 11);
  EXPECT_GE(tmux.WaitForText("Starten Sie das Programm mit HALLO im Ziel-Verzeichnis."), 12);
  tmux.Keys("Enter");
  // The banner keeps row 0 and the shell goes on right below it; the loop below expects the
  // remaining rows to be blank.
  ASSERT_EQ(tmux.WaitForText("EXITED"), 1);
  const auto lines = tmux.Lines();
  EXPECT_EQ(lines[0], "ZYKLO-INSTALL 1.00  (C) 1995 ZYKLO-SOFT");
  for (size_t row = 2; row < lines.size(); ++row) EXPECT_EQ(lines[row], "") << row;

  const std::filesystem::path installed = driveD.Path() / "HALLO";
  const std::filesystem::path files = std::filesystem::path(SOURCE_DIR) / "examples/hallo/files";
  // Compares the installed files with the sources of the example, including one in a subdirectory.
  for (const char* file : {"HALLO.BAT", "LIESMICH.TXT", "DATEN/GRUSS.TXT"})
    EXPECT_EQ(ReadWholeFile(installed / file), ReadWholeFile(files / file)) << file;
  EXPECT_FALSE(std::filesystem::exists(installed / "QMV$INST.EXE"));
}

TEST_F(TerminalTest, APassRunsItsCommandsBelowTheCountdownAndThePromptComesBackUnderTheirOutput) {
  TempDir dir;
  CopyPrograms(dir.Path(), {"zyklos", "COMMAND.COM"});
  // Skipped with Escape; ending with 3, warned; printing below the
  // countdown, where the output stays.
  Entry skipped{.command = "echo skipped", .year = 1995, .month = 6, .day = 1, .interval = 1};
  Entry failing{.command = "exit 3",
                .year = 1995,
                .month = 6,
                .day = 1,
                .interval = 1,
                .alarm = 1,
                .abort = 0};
  Entry printing{.command = "printf 'Ausgabe %s\\n' unter_dem_Countdown",
                 .year = 1995,
                 .month = 6,
                 .day = 1,
                 .interval = 1,
                 .abort = 0};
  // An interval of one day since 1995-06-01 makes all three due on the DOS_DATE of 1995-06-15. The
  // other twelve entries keep their defaults.
  WriteWholeFile(dir.Path() / "ZYKLOS.DAT", TableFile({skipped, failing, printing}));
  TmuxSession tmux("cd " + Quoted(dir.Path().string()) +
                       " && env DOS_CONSOLE=terminal DOS_DATE=1995-06-15 ./zyklos /AUTO"
                       " 2>errors.txt; printf EXITED; sleep 60",
                   80, 25);
  ASSERT_EQ(tmux.WaitForText("COUNTDOWN LÄUFT - ABBRUCH MIT ESCAPE MÖGLICH"), 9);
  EXPECT_EQ(tmux.WaitForText("echo skipped"), 4);
  // Skips the first command during its countdown. The pass goes on with the second by itself, so
  // no key is sent until its warning shows.
  tmux.Keys("Escape");
  ASSERT_EQ(tmux.WaitForText("- AUSFÜHRUNG ABGEBROCHEN -"), 9);
  ASSERT_EQ(tmux.WaitForText("AUFRUF WURDE BEENDET MIT ERRORLEVEL 3 !"), 12);
  EXPECT_TRUE(tmux.WaitForDisplay("#{window_bell_flag}", "1\n")) << "the siren rings the bell";
  // Ends the wait at the warning, after which the third command runs.
  tmux.Keys("x");
  EXPECT_EQ(tmux.WaitForText("Ausgabe unter_dem_Countdown"), 12) << "the output below the screen";
  // The output took row 12 and ended its line, which puts the shell on row 13.
  EXPECT_EQ(tmux.WaitForText("EXITED"), 13) << "the prompt comes back below the output";
  const auto lines = tmux.Lines();
  ASSERT_EQ(lines.size(), 25u);
  EXPECT_NE(lines[4].find("printf"), std::string::npos) << "the last countdown stays";
  EXPECT_NE(lines[9].find("- SPEICHER WIRD NICHT AUSGELAGERT -"), std::string::npos) << lines[9];
  EXPECT_EQ(lines[12], "Ausgabe unter_dem_Countdown") << "the output stays above the prompt";

  const std::string table = ReadWholeFile(dir.Path() / "ZYKLOS.DAT");
  ASSERT_EQ(table.size(), TableBytes);
  EXPECT_EQ(StoredEntry(table, 1), EntryBytes(skipped)) << "skipped: nothing recorded";
  // Works on a copy of the entry and changes what a run records: the date of the pass, its weekday
  // and one more run. A command that ended with 3 is recorded like one that ended with 0.
  const auto ranToday = [](Entry e) {
    e.day = 15;
    e.runs = 1;
    e.weekday = 4;  // a Thursday
    return EntryBytes(e);
  };
  EXPECT_EQ(StoredEntry(table, 2), ranToday(failing));
  EXPECT_EQ(StoredEntry(table, 3), ranToday(printing));
  EXPECT_EQ(ReadWholeFile(dir.Path() / "errors.txt"), "") << "the screen said it all";
  const std::string log = ReadWholeFile(dir.Path() / "ZYKLOS.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

namespace {

// Shell text that waits for the gate file before it runs the command, so
// that the pane's output can be piped from its first byte.
std::string AfterGate(const std::filesystem::path& gate, std::string_view command) {
  // Looks for the file every 20 ms. The order matters to the callers: open the pipe, then write
  // the gate file, then wait for text. With the gate written first, the start of the output could
  // be lost.
  return "until [ -e " + Quoted(gate.string()) + " ]; do sleep 0.02; done; " + std::string(command);
}

}  // namespace

// At a login where nothing is due, the pass prints its banner below what
// the terminal showed, as any program's output, and sends nothing else.
TEST_F(TerminalTest, APassWithNothingDueLeavesTheLinesAboveThePromptInPlace) {
  TempDir dir;
  CopyPrograms(dir.Path(), {"zyklos"});
  // Seven days after 1995-06-14 is 06-21, later than the DOS_DATE of 06-15, so this entry is not
  // due.
  WriteWholeFile(
      dir.Path() / "ZYKLOS.DAT",
      TableFile(
          {Entry{.command = "echo later", .year = 1995, .month = 6, .day = 14, .interval = 7}}));
  const auto gate = dir.Path() / "gate", sent = dir.Path() / "sent";
  TmuxSession tmux(AfterGate(gate, "cd " + Quoted(dir.Path().string()) +
                                       " && printf 'Letzte Anmeldung: gestern\\nPost: keine\\n';"
                                       " env DOS_CONSOLE=terminal DOS_DATE=1995-06-15"
                                       " ./zyklos /AUTO; echo STATUS $?; sleep 60"),
                   80, 25);
  ASSERT_TRUE(tmux.PipeOutput(sent));
  WriteWholeFile(gate, "");
  // Rows 0 to 4 are the two login lines, a blank, the banner and another blank.
  ASSERT_EQ(tmux.WaitForText("STATUS 0"), 5);
  const auto lines = tmux.Lines();
  EXPECT_EQ(lines[0], "Letzte Anmeldung: gestern");
  EXPECT_EQ(lines[1], "Post: keine");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "■■■ ZYKLO-STAR 1.50  (C) 1995 ZYKLO-SOFT ■■■");
  EXPECT_EQ(lines[4], "");
  tmux.StopPipe();
  const std::string bytes = ReadWholeFile(sent);
  EXPECT_NE(bytes.find("\r\n■■■ ZYKLO-STAR"), std::string::npos) << bytes;
  // The whole stream is searched, because a clear or a cursor move could leave the same picture on
  // the screen and still disturb a terminal.
  EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "no clear, no cursor move: " << bytes;
}

// TERM=dumb cannot place the cursor: the program says so once and runs as
// a headless one, whose wait for a key ends after the key timeout.
TEST_F(TerminalTest, ADumbTerminalSaysWhyNothingIsDrawnAndTheProgramRunsHeadless) {
  TempDir dir;
  CopyPrograms(dir.Path(), {"zyklos"});
  const auto gate = dir.Path() / "gate", sent = dir.Path() / "sent";
  TmuxSession tmux(AfterGate(gate, "cd " + Quoted(dir.Path().string()) +
                                       " && env TERM=dumb DOS_KEY_TIMEOUT=1 ./zyklos;"
                                       " echo STATUS $?; sleep 60"),
                   80, 25);
  ASSERT_TRUE(tmux.PipeOutput(sent));
  WriteWholeFile(gate, "");
  ASSERT_GE(tmux.WaitForText("STATUS 0"), 0) << "the menu's wait ended with Escape";
  tmux.StopPipe();
  const std::string bytes = ReadWholeFile(sent);
  const std::string why =
      "TERM=\"dumb\" cannot place the cursor: nothing is drawn, the console runs headless\r\n";
  const size_t said = bytes.find(why);
  EXPECT_NE(said, std::string::npos) << bytes;
  // Starts one byte behind the first find, so that a second notice would be found.
  EXPECT_EQ(bytes.find(why, said + 1), std::string::npos) << "said once";
  EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "nothing drawn: " << bytes;
  // These letters begin the menu's title before its first umlaut, so the search does not depend on
  // how the umlaut would be encoded.
  EXPECT_EQ(bytes.find("GEW"), std::string::npos) << "no menu text: " << bytes;
}

// In a Latin-1 locale the screen's text is sent in Latin-1, its frames and
// shades in the terminal's alternate set, and a key typed as a Latin-1
// byte arrives as its code page 437 character.
TEST_F(TerminalTest, ALatin1LocaleDrawsFramesInTheAlternateSetAndTakesATypedUmlaut) {
  TempDir dir;
  const std::string locale = "de_DE.ISO-8859-1";
  // Compiles the locale into the test's folder, where LOCPATH makes the program look for it, so
  // the host need not have it installed.
  ASSERT_EQ(std::system(("localedef -i de_DE -f ISO-8859-1 " +
                         Quoted((dir.Path() / locale).string()) + " >/dev/null 2>&1")
                            .c_str()),
            0)
      << "the locales package is needed: make deps installs it";
  const auto gate = dir.Path() / "gate", sent = dir.Path() / "sent";
  TmuxSession tmux(AfterGate(gate, "env LOCPATH=" + Quoted(dir.Path().string()) + " LC_ALL=" +
                                       locale + " DOS_CONSOLE=terminal DOS_CLOCK=real " +
                                       KEYECHO_PATH + "; printf EXITED; sleep 60"),
                   80, 25);
  ASSERT_TRUE(tmux.PipeOutput(sent));
  WriteWholeFile(gate, "");
  // Waits for plain ASCII text, which looks the same in either encoding.
  ASSERT_EQ(tmux.WaitForText("CON 1 1 1"), 9);
  // -H sends the single byte FC; typed as a character, the ü would arrive as its two UTF-8 bytes.
  tmux.Keys("-H fc");
  EXPECT_EQ(tmux.WaitForText("KEY #001 1A81"), 10) << "ü (FCh in Latin-1) typed is 81h";
  tmux.Keys("C-q");
  ASSERT_GE(tmux.WaitForText("EXITED"), 0);
  tmux.StopPipe();
  const std::string bytes = ReadWholeFile(sent);
  // The octal escapes are ü (374), ß (337), ö (366) and Ä (304). An octal escape ends after three
  // digits, whereas a hex one would swallow a following letter such as the e of Grüße.
  EXPECT_NE(bytes.find("Gr\374\337e aus K\366ln: \304nderungen \374bernommen"), std::string::npos)
      << "the text in Latin-1";
  EXPECT_EQ(bytes.find("\xc3\xbc"), std::string::npos) << "no UTF-8";
  // The double frame's top as VT100 line drawing (corners and line), the
  // shaded backdrop as its checkerboard.
  EXPECT_NE(bytes.find("l" + std::string(39, 'q') + "k"), std::string::npos);
  // No text on this screen has ten of these in a row, so the run can come from the backdrop alone.
  EXPECT_NE(bytes.find(std::string(10, 'a')), std::string::npos);
  // 0E switches to the alternate set and 0F back. The last 0F has to come after the last 0E, or
  // the shell's text would appear as line drawing.
  const size_t on = bytes.find('\x0e'), off = bytes.rfind('\x0f');
  EXPECT_NE(on, std::string::npos) << "the alternate set shifted in";
  EXPECT_TRUE(off != std::string::npos && off > bytes.rfind('\x0e')) << "and out again";
}

namespace {

// Where zyklos stands when a signal ends it.
enum class Moment { Menu, Editor, Countdown, SwappedChild };

struct SignalCase {
  const char* name;
  Moment moment;
  int signal;  // SIGSEGV: a crash
};

// GoogleTest finds this beside the type and shows the name in failures instead of the raw bytes of
// the struct.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

// The shell after zyklos prints the status it ended with and the terminal's
// settings, then reads a line typed with a correction. Afterwards the
// terminal is in its normal mode: the line was echoed and edited, the cursor
// shows, the colours are the terminal's own, and no swap file is left. A
// child running when the program ends is ended with it; SIGINT while a
// child runs is the child's: zyklos waits for it and ends its pass.
TEST_P(SignalTest, LeavesTheTerminalInItsNormalModeAndNoSwapFile) {
  const SignalCase& c = GetParam();
  TempDir dir, swap;
  CopyPrograms(dir.Path(), {"zyklos", "COMMAND.COM"});
  const std::filesystem::path sleeper = dir.Path() / "SLEEPER.COM";
  // The sleep runs in the background because a shell interrupts wait to run a trap, but would let
  // a foreground sleep finish first. So CHILD ENDED is printed as soon as the signal arrives.
  std::ofstream(sleeper) << "#!/bin/sh\ntrap 'echo CHILD ENDED; exit' TERM HUP\n"
                            "echo CHILD RUNS\nsleep 3 &\nwait\n";
  // A newly written file is not executable, and the pass has to start this one as a program.
  std::filesystem::permissions(sleeper, std::filesystem::perms::owner_all);
  Entry countdown{.command = "echo never", .year = 1995, .month = 6, .day = 1, .interval = 1};
  // swap = 1 has the program swapped out while the child runs. DOS_EMS=0 and DOS_XMS=0 below leave
  // a file as the place for it, in the folder given as TMP, which the test watches.
  Entry swapped{.command = "SLEEPER.COM",
                .year = 1995,
                .month = 6,
                .day = 1,
                .interval = 1,
                .swap = 1,
                .abort = 0};
  WriteWholeFile(dir.Path() / "ZYKLOS.DAT",
                 TableFile({c.moment == Moment::Countdown ? countdown : swapped}));
  const bool pass = c.moment == Moment::Countdown || c.moment == Moment::SwappedChild;
  // The inner sh writes its own number and then replaces itself by env, which replaces itself by
  // zyklos, so the number stays valid for zyklos.
  const auto pidFile = dir.Path() / "pid";
  // The program in the foreground, as from a prompt (a job started with &
  // would ignore SIGINT), its number written first; under the address
  // sanitizer a SIGSEGV is still the program's own.
  TmuxSession tmux(
      "cd " + Quoted(dir.Path().string()) +
          " || exit; sh -c 'echo $$ >pid; exec \"$@\"' - env"
          " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0 DOS_CONSOLE=terminal"
          " DOS_DATE=1995-06-15 DOS_EMS=0 DOS_XMS=0 TMP=" +
          Quoted(swap.Path().string()) + " ./zyklos" + (pass ? " /AUTO" : "") +
          "; echo STATUS $?; stty -a; read -r line; echo \"READ [$line]\";"
          " printf EXITED; sleep 60",
      80, 25);
  // Waits for a text that belongs to the moment, so that the signal meets the program in that
  // state and not on its way there.
  switch (c.moment) {
    case Moment::Menu: ASSERT_GE(tmux.WaitForText("GEWÜNSCHTE OPTION WÄHLEN"), 0); break;
    case Moment::Editor:
      ASSERT_GE(tmux.WaitForText("GEWÜNSCHTE OPTION WÄHLEN"), 0);
      tmux.Keys("Enter");
      ASSERT_GE(tmux.WaitForText("KOMMANDO-DATEI EDITIEREN"), 0);
      tmux.Keys("e");
      ASSERT_GE(tmux.WaitForText("KOMMANDO-EDIT"), 0);
      break;
    case Moment::Countdown:
      ASSERT_GE(tmux.WaitForText("COUNTDOWN LÄUFT - ABBRUCH MIT ESCAPE MÖGLICH"), 0);
      break;
    case Moment::SwappedChild:
      ASSERT_GE(tmux.WaitForText("CHILD RUNS"), 0);
      EXPECT_FALSE(std::filesystem::is_empty(swap.Path())) << "swapped to a file";
      break;
  }
  // The shell writes the number once it has started the program.
  std::string pid;
  WaitUntil([&] {
    std::ifstream(pidFile) >> pid;
    return !pid.empty();
  });
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(kill(std::stoi(pid), c.signal), 0);

  const bool childsOwn = c.signal == SIGINT && c.moment == Moment::SwappedChild;
  // A shell reports a program ended by a signal as 128 plus its number, so SIGTERM (15) gives
  // STATUS 143. When the SIGINT belongs to the child, the pass ends by itself with 0.
  ASSERT_GE(tmux.WaitForText("STATUS " + std::to_string(childsOwn ? 0 : 128 + c.signal)), 0);
  if (c.moment == Moment::SwappedChild && !childsOwn) {
    EXPECT_GE(tmux.WaitForText("CHILD ENDED"), 0) << "the child ended with the program";
  }
  std::string settings;
  for (const std::string& line : tmux.Lines()) settings += " " + line + " ";
  // Besides echo and line editing, icrnl turns the carriage return of Enter into the newline that
  // read waits for, and isig lets Ctrl-C send its signal again.
  for (const char* mode : {" icanon ", " echo ", " opost ", " icrnl ", " isig "})
    EXPECT_NE(settings.find(mode), std::string::npos) << mode << settings;
  // Becomes typedt through the BSpace and the t that follow. The shell's read does no editing
  // here, so the X goes away just when the terminal is back in its line mode.
  tmux.Keys("-l typedX");
  tmux.Keys("BSpace");
  tmux.Keys("-l t");
  tmux.Keys("Enter");
  const int read = tmux.WaitForText("READ [typedt]");
  ASSERT_GE(read, 0);
  const auto lines = tmux.Lines();
  // The terminal echoed the typed line on the row directly above the one the shell prints after
  // reading it.
  EXPECT_NE(lines[size_t(read) - 1].find("typedt"), std::string::npos) << "the line was echoed";
  EXPECT_EQ(tmux.Display("#{cursor_flag}"), "1\n") << "the cursor is shown";
  const auto cells = CaptureCells(tmux.Lines(true));
  // Checks the row printed after the program's end: a colour left switched on would show in it.
  for (const CapturedCell& cell : cells[size_t(read)])
    EXPECT_TRUE(cell.foreground == -1 && cell.background == -1) << "the terminal's own colours";
  EXPECT_TRUE(std::filesystem::is_empty(swap.Path())) << "a swap file was left";
}

// Each of the four moments is combined with each of the four signals.
const SignalCase SignalCases[] = {
    {"TermOnTheMenu", Moment::Menu, SIGTERM},
    {"HupOnTheMenu", Moment::Menu, SIGHUP},
    {"IntOnTheMenu", Moment::Menu, SIGINT},
    {"CrashOnTheMenu", Moment::Menu, SIGSEGV},
    {"TermInTheEditor", Moment::Editor, SIGTERM},
    {"HupInTheEditor", Moment::Editor, SIGHUP},
    {"IntInTheEditor", Moment::Editor, SIGINT},
    {"CrashInTheEditor", Moment::Editor, SIGSEGV},
    {"TermInTheCountdown", Moment::Countdown, SIGTERM},
    {"HupInTheCountdown", Moment::Countdown, SIGHUP},
    {"IntInTheCountdown", Moment::Countdown, SIGINT},
    {"CrashInTheCountdown", Moment::Countdown, SIGSEGV},
    {"TermWhileAChildRunsSwapped", Moment::SwappedChild, SIGTERM},
    {"HupWhileAChildRunsSwapped", Moment::SwappedChild, SIGHUP},
    {"IntWhileAChildRunsSwapped", Moment::SwappedChild, SIGINT},
    {"CrashWhileAChildRunsSwapped", Moment::SwappedChild, SIGSEGV},
};
// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(SignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
