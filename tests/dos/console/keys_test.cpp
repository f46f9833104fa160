/*
 * Checks the two ways in which text becomes BIOS key codes: DecodeTerminalKey reads the bytes a
 * terminal sends, and ParseKeyScript reads a written script with named keys, pauses and dumps. The
 * decoder takes one key per call and returns the bytes it used, so DecodeAll loops over it to turn
 * a whole input into a list. Its result also depends on the character set and on whether more
 * input may follow. The script tests compare whole key lists and check that a refused script
 * leaves the caller's list as it was.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dos/bios/keyboard.h"
#include "dos/console/keyscript.h"
#include "dos/console/terminalkeys.h"

using namespace dos;

namespace {

// Passes true for complete input, so a lone Escape is decided at once. Bytes that are used up
// without giving a code are skipped, and a result of 0 ends the loop, which would otherwise never
// advance.
std::vector<uint16_t> DecodeAll(std::string_view input,
                                TerminalCharset charset = TerminalCharset::Utf8) {
  std::vector<uint16_t> codes;
  while (!input.empty()) {
    std::optional<uint16_t> code;
    const size_t used = DecodeTerminalKey(input, true, charset, code);
    if (used == 0) break;
    if (code) codes.push_back(*code);
    input.remove_prefix(used);
  }
  return codes;
}

struct DecodeCase {
  const char* input;
  std::vector<uint16_t> codes;
};

TEST(TerminalKeyDecoding, TurnsTerminalBytesIntoBiosKeyCodes) {
  // The high byte of a code is the scan code and the low byte the character: 'a' is 1E61h, key 1Eh
  // with character 61h. Accented letters carry their code page 437 byte, so ä gives 84h.
  const DecodeCase cases[] = {
      {"a", {0x1E61}},
      {"A", {0x1E41}},
      {"1", {0x0231}},
      {" ", {0x3920}},
      {"/", {0x352F}},
      {"\r", {Key::Enter}},
      {"\x1b", {Key::Escape}},
      {"\x7f", {Key::Backspace}},
      {"\b", {Key::Backspace}},
      {"\t", {Key::Tab}},
      {"\x1b[Z", {Key::ShiftTab}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {Key::Up, Key::Down, Key::Right, Key::Left}},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", {Key::Up, Key::Down, Key::Right, Key::Left}},
      {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {Key::Home, Key::Home, Key::Home, Key::Home}},
      {"\x1b[F\x1bOF\x1b[4~\x1b[8~", {Key::End, Key::End, Key::End, Key::End}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {Key::Insert, Key::Delete, Key::PageUp, Key::PageDown}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {0x3B00, 0x3F00, 0x4000, 0x4400}},
      {"\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},
      {"\x01\x03\x1a", {0x1E01, 0x2E03, 0x2C1A}},
      {"ä", {0x2884}},
      {"Ö", {0x2799}},
      {"ü", {0x1A81}},
      {"ß", {0x0CE1}},
      {"é", {0x0082}},
      // Keys this machine has no code for vanish without taking their neighbours.
      {"x\x1b[1;5Ay", {0x2D78, 0x1579}},
      {"\x1b[200~z", {0x2C7A}},
      {"€q", {0x1071}},
      // Escape followed by a character that starts no sequence.
      {"\x1bx", {Key::Escape, 0x2D78}},
  };
  for (const DecodeCase& c : cases) EXPECT_EQ(DecodeAll(c.input), c.codes) << c.input;
}

struct SingleByteCase {
  TerminalCharset charset;
  const char* input;
  std::vector<uint16_t> codes;
};

// A single-byte terminal types one byte per character, read in its set.
TEST(TerminalKeyDecoding, ReadsTheBytesOfASingleByteSetAsItsCharacters) {
  // The C1 byte is written in octal as \233 because a hex escape would take the A after it as
  // another digit.
  const SingleByteCase cases[] = {
      {TerminalCharset::Latin1, "\xfc", {0x1A81}},
      {TerminalCharset::Latin1, "\xe4\xd6\xdf", {0x2884, 0x2799, 0x0CE1}},
      {TerminalCharset::Latin1, "a\xe9z", {0x1E61, 0x0082, 0x2C7A}},
      {TerminalCharset::Latin1, "\xbd", {0x00AB}},
      // Where ISO-8859-15 differs: its byte of ½ is œ, which code page 437 lacks.
      {TerminalCharset::Latin9, "\xbd\xfc", {0x1A81}},
      {TerminalCharset::Latin9, "\xa4", {}},
      // C1 control bytes and, in ASCII, every byte above 7Fh are no key.
      {TerminalCharset::Latin1, "\233A", {0x1E41}},
      {TerminalCharset::Ascii, "\xfc\xc3\xbcq", {0x1071}},
      // Sequences stay what they are.
      {TerminalCharset::Latin1, "\x1b[A\r", {Key::Up, Key::Enter}},
  };
  for (const SingleByteCase& c : cases)
    EXPECT_EQ(DecodeAll(c.input, c.charset), c.codes) << c.input;
}

TEST(TerminalKeyDecoding, WaitsForTheRestOfASequenceUntilInputIsComplete) {
  // Each of these could still grow into a longer sequence; C3h is the first byte of a two-byte
  // UTF-8 character. The answer 0 tells the caller to keep the bytes and try again with more.
  for (const char* start : {"\x1b", "\x1b[", "\x1b[1", "\x1bO", "\xc3"}) {
    std::optional<uint16_t> code;
    EXPECT_EQ(DecodeTerminalKey(start, false, TerminalCharset::Utf8, code), 0u) << start;
  }
  std::optional<uint16_t> code;
  EXPECT_EQ(DecodeTerminalKey("\xc4", false, TerminalCharset::Latin1, code), 1u)
      << "a whole character in a single-byte set";
  EXPECT_EQ(code, 0x288E);
  // The same single byte that had to wait above is the Escape key once no more input can follow.
  EXPECT_EQ(DecodeTerminalKey("\x1b", true, TerminalCharset::Utf8, code), 1u);
  EXPECT_EQ(code, Key::Escape);
  EXPECT_EQ(DecodeTerminalKey("\x1b[1", false, TerminalCharset::Utf8, code), 0u);
  // The final ~ completes the sequence, so all four bytes are used in one call and none reaches
  // the program as text.
  EXPECT_EQ(DecodeTerminalKey("\x1b[1~", false, TerminalCharset::Utf8, code), 4u);
  EXPECT_EQ(code, Key::Home);
}

struct ScriptCase {
  const char* script;
  std::vector<ScriptKey> keys;
};

TEST(KeyScript, ReadsTextNamedKeysAndPauses) {
  // An expected key is a code, a pause and a dump mark, so {WAIT 18} gives code 0 with pause 18.
  // Names work in either case, a doubled opening brace types one brace, a closing brace alone
  // types itself, and line ends between keys are dropped.
  const ScriptCase cases[] = {
      {"ab", {{0x1E61, 0}, {0x3062, 0}}},
      {"{ENTER}{esc}{Tab}{SHIFT+TAB}{BKSP}",
       {{Key::Enter, 0}, {Key::Escape, 0}, {Key::Tab, 0}, {Key::ShiftTab, 0}, {Key::Backspace, 0}}},
      {"{UP}{DOWN}{LEFT}{RIGHT}{HOME}{END}{INS}{DEL}{PGUP}{PGDN}",
       {{Key::Up, 0},
        {Key::Down, 0},
        {Key::Left, 0},
        {Key::Right, 0},
        {Key::Home, 0},
        {Key::End, 0},
        {Key::Insert, 0},
        {Key::Delete, 0},
        {Key::PageUp, 0},
        {Key::PageDown, 0}}},
      {"{F1}{F10}", {{0x3B00, 0}, {0x4400, 0}}},
      {"{CTRL+A}{ctrl+z}", {{0x1E01, 0}, {0x2C1A, 0}}},
      {"{WAIT 18}x", {{0, 18}, {0x2D78, 0}}},
      {"x{dump}", {{0x2D78, 0}, {0, 0, true}}},
      {"{{}", {{0x1A7B, 0}, {0x1B7D, 0}}},
      {"Ä{SPACE}\r\nö", {{0x288E, 0}, {0x3920, 0}, {0x2794, 0}}},
      {"", {}},
  };
  for (const ScriptCase& c : cases) {
    std::vector<ScriptKey> keys;
    std::string problem;
    EXPECT_TRUE(ParseKeyScript(c.script, keys, problem)) << c.script << ": " << problem;
    EXPECT_EQ(keys, c.keys) << c.script;
  }
}

TEST(KeyScript, RejectsWhatItCannotTypeAndSaysWhere) {
  // A raw tab or escape is refused although {Tab} and {esc} are accepted. The last script has a
  // line break inside a name, which must not break the message into two lines.
  const char* bad[] = {"ab{FOO}",   "{ENTER",   "a\tb", "{WAIT}",       "{WAIT 0}",
                       "{WAIT 5x}", "{CTRL+1}", "\x1b", "{WAIT 70000}", "{EN\nTER}"};
  for (const char* script : bad) {
    // Starts with one key already in the list, so that keys added before the error, such as the a
    // and b of "ab{FOO}", would show in the size.
    std::vector<ScriptKey> keys{{1, 0}};
    std::string problem;
    EXPECT_FALSE(ParseKeyScript(script, keys, problem)) << script;
    EXPECT_FALSE(problem.empty()) << script;
    EXPECT_EQ(problem.find_first_of("\r\n"), std::string::npos) << "one line: " << problem;
    EXPECT_EQ(keys.size(), 1u) << "a bad script adds nothing";
  }
}

}  // namespace
