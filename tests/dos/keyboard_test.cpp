/*
 * Follows keys from terminal bytes or script text to the program that reads them.
 * DecodeTerminalKey and ParseKeyScript turn input into BIOS key codes. StoreKey and TypeAhead put
 * codes into the ring in the BIOS data area at once, while PushKeys queues them for PollHardware
 * to deliver; interrupt 0x16, ReadKey and ConsoleReadChar take them out. The timing tests count
 * BIOS ticks, about 18.2 a second, against the key timeout set in Configure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/crt.h"
#include "dos/interrupts.h"
#include "dos/keyboard.h"
#include "dos/keyscript.h"
#include "dos/memory.h"
#include "tests/support/fixture.h"

namespace {

// Passes true because no more input follows, so a lone escape byte counts as the Escape key. Bytes
// can be used up without giving a code, which is how unknown keys vanish.
std::vector<uint16_t> DecodeAll(std::string_view input) {
  std::vector<uint16_t> codes;
  while (!input.empty()) {
    std::optional<uint16_t> code;
    const size_t used = DecodeTerminalKey(input, true, code);
    // Nothing would be removed from the input, so going on would loop for ever.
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

// The high byte of a code is the scan code and the low byte the character: 'a' is 0x1E61 and 'A'
// 0x1E41, the same key. Function keys have no character, so F1 is 0x3B00. Letters beyond ASCII use
// code page 437, which makes ä 0x2884; é has a character but scan code 0.
TEST(TerminalKeyDecoding, TurnsTerminalBytesIntoBiosKeyCodes) {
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

TEST(TerminalKeyDecoding, WaitsForTheRestOfASequenceUntilInputIsComplete) {
  // Any of these could still grow into a longer key; 0xC3 is the first byte of a two-byte UTF-8
  // character. The answer 0 tells the caller to keep the bytes and ask again with more.
  for (const char* start : {"\x1b", "\x1b[", "\x1b[1", "\x1bO", "\xc3"}) {
    std::optional<uint16_t> code;
    EXPECT_EQ(DecodeTerminalKey(start, false, code), 0u) << start;
  }
  std::optional<uint16_t> code;
  EXPECT_EQ(DecodeTerminalKey("\x1b", true, code), 1u);
  EXPECT_EQ(code, Key::Escape);
  // The sequence is passed again from its start: three bytes use nothing, and with the closing
  // tilde all four are used at once.
  EXPECT_EQ(DecodeTerminalKey("\x1b[1", false, code), 0u);
  EXPECT_EQ(DecodeTerminalKey("\x1b[1~", false, code), 4u);
  EXPECT_EQ(code, Key::Home);
}

struct ScriptCase {
  const char* script;
  std::vector<ScriptKey> keys;
};

TEST(KeyScript, ReadsTextNamedKeysAndPauses) {
  // An entry with code 0 types nothing: {0, 18} waits 18 ticks, and a true third field asks for a
  // dump. A doubled opening brace types one, and a closing brace on its own types itself, so the
  // eighth script gives two keys. Line breaks are skipped; Enter has to be named.
  const ScriptCase cases[] = {
      {"ab", {{0x1E61, 0}, {0x3062, 0}}},
      {"{ENTER}{esc}{Tab}{SHIFT+TAB}{BKSP}", {{Key::Enter, 0}, {Key::Escape, 0}, {Key::Tab, 0},
                                             {Key::ShiftTab, 0}, {Key::Backspace, 0}}},
      {"{UP}{DOWN}{LEFT}{RIGHT}{HOME}{END}{INS}{DEL}{PGUP}{PGDN}",
       {{Key::Up, 0}, {Key::Down, 0}, {Key::Left, 0}, {Key::Right, 0}, {Key::Home, 0},
        {Key::End, 0}, {Key::Insert, 0}, {Key::Delete, 0}, {Key::PageUp, 0}, {Key::PageDown, 0}}},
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
  const char* bad[] = {"ab{FOO}", "{ENTER", "a\tb", "{WAIT}", "{WAIT 0}", "{WAIT 5x}",
                       "{CTRL+1}", "\x1b", "{WAIT 70000}", "{EN\nTER}"};
  for (const char* script : bad) {
    // One key is in the list beforehand, so the size shows whether the good beginning of a script,
    // such as the ab before {FOO}, was added or the list was cleared.
    std::vector<ScriptKey> keys{{1, 0}};
    std::string problem;
    EXPECT_FALSE(ParseKeyScript(script, keys, problem)) << script;
    EXPECT_FALSE(problem.empty()) << script;
    // One bad name contains a line break, which would split the message if it were quoted as it
    // stands.
    EXPECT_EQ(problem.find_first_of("\r\n"), std::string::npos) << "one line: " << problem;
    EXPECT_EQ(keys.size(), 1u) << "a bad script adds nothing";
  }
}

uint32_t Ticks() { return PeekDWord({BiosDataSegment, Bda::TickCount}); }

class KeyboardTest : public MachineTest {
 protected:
  void Configure(MachineConfig& c) override { c.keyTimeoutSeconds = 2; }

  static uint16_t Head() { return PeekBiosWord(Bda::KeyboardHead); }
  static uint16_t Tail() { return PeekBiosWord(Bda::KeyboardTail); }
  static Regs KeyService(uint8_t function, uint16_t cx = 0) {
    Regs regs;
    regs.set_ah(function);
    regs.cx = cx;
    Interrupt(0x16, regs);
    return regs;
  }
};

// The ring is 0x3E - 0x1E = 32 bytes, or sixteen words, yet holds fifteen keys: equal head and
// tail mean empty, so a sixteenth key would make a full ring look empty. Three rounds of fifteen
// take both pointers past the end twice.
TEST_F(KeyboardTest, TheRingHoldsFifteenKeysInOrderAndWraps) {
  EXPECT_EQ(PeekBiosWord(Bda::KeyboardBufferStart), 0x1E);
  EXPECT_EQ(PeekBiosWord(Bda::KeyboardBufferEnd), 0x3E);
  EXPECT_EQ(Head(), 0x1E);
  EXPECT_EQ(Tail(), 0x1E);
  for (uint16_t round = 0; round < 3; ++round) {
    for (uint16_t i = 0; i < 15; ++i) EXPECT_TRUE(StoreKey(uint16_t(0x100 * round + i)));
    EXPECT_FALSE(StoreKey(0x7777)) << "full";
    for (uint16_t i = 0; i < 15; ++i) {
      uint16_t code = 0;
      ASSERT_TRUE(TakeKey(code));
      EXPECT_EQ(code, 0x100 * round + i);
    }
    EXPECT_FALSE(KeyInRing());
    EXPECT_GE(Head(), 0x1E);
    EXPECT_LT(Head(), 0x3E);
  }
  // The key sits in the ring word the tail named.
  const uint16_t at = Tail();
  StoreKey(0x1C0D);
  EXPECT_EQ(PeekBiosWord(at), 0x1C0D);
}

// Function 1 looks without taking and sets the zero flag when the ring is empty. Function 5 stores
// CX and answers 0 in AL, or 1 when there is no room. Function 0 takes a key, and is called here
// only with one present, as it would otherwise wait.
TEST_F(KeyboardTest, KeyboardServiceWaitsPeeksAndStores) {
  Regs peek = KeyService(0x01);
  EXPECT_TRUE(peek.zero);
  EXPECT_EQ(KeyService(0x05, Key::Function(2)).al(), 0);
  peek = KeyService(0x01);
  EXPECT_FALSE(peek.zero);
  EXPECT_EQ(peek.ax, 0x3C00);
  EXPECT_TRUE(KeyInRing()) << "peeking leaves the key";
  EXPECT_EQ(KeyService(0x00).ax, 0x3C00);
  EXPECT_FALSE(KeyInRing());
  for (int i = 0; i < 15; ++i) KeyService(0x05, 0x1E61);
  EXPECT_EQ(KeyService(0x05, 0x1E61).al(), 1) << "full ring";
}

TEST_F(KeyboardTest, DamagedRingPointersStartAnEmptyRing) {
  StoreKey(0x1E61);
  PokeBiosWord(Bda::KeyboardTail, 0x1234);
  // This call has to come first: it notices the bad tail and resets both pointers, while Head and
  // Tail only read the words.
  EXPECT_FALSE(KeyInRing());
  EXPECT_EQ(Head(), 0x1E);
  EXPECT_EQ(Tail(), 0x1E);
  // 0x21 lies inside the ring but between two words, so a check of the range alone would miss it.
  PokeBiosWord(Bda::KeyboardHead, 0x21);  // odd
  EXPECT_TRUE(StoreKey(0x3062));
  uint16_t code = 0;
  EXPECT_TRUE(TakeKey(code));
  EXPECT_EQ(code, 0x3062);
}

TEST_F(KeyboardTest, ReadKeyGivesZeroThenTheScanCode) {
  StartCrt();
  // A code without a character takes two reads: F1, 0x3B00, gives 0 and then 0x3B, which is 59.
  // The ä has a character and takes one.
  ASSERT_TRUE(TypeAhead("{F1}a{DEL}ä"));
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed()) << "the scan code is still owed";
  EXPECT_EQ(ReadKey(), 59);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 83);
  EXPECT_EQ(ReadKey(), 0x84);
  EXPECT_FALSE(KeyPressed());
  // The CON device follows the same convention with its own state.
  ASSERT_TRUE(TypeAhead("{UP}"));
  EXPECT_EQ(ConsoleReadChar(), 0);
  EXPECT_EQ(ConsoleReadChar(), 72);
}

TEST_F(KeyboardTest, TypeAheadIsAllOrNothing) {
  // Seventeen keys are two more than the ring holds, so not even the first fifteen are stored.
  EXPECT_FALSE(TypeAhead("0123456789abcdefg"));
  EXPECT_FALSE(KeyInRing());
  EXPECT_FALSE(TypeAhead("a{NOKEY}"));
  EXPECT_FALSE(KeyInRing());
  EXPECT_TRUE(TypeAhead("0123456789abcde"));
}

TEST_F(KeyboardTest, PushedKeysArriveOneAtATimeAsTheProgramWaits) {
  ASSERT_TRUE(PushKeys("ab"));
  // PushKeys only queues. A poll moves a key into the ring, and only once the one before it has
  // left.
  PollHardware();
  uint16_t code = 0;
  ASSERT_TRUE(TakeKey(code));
  EXPECT_EQ(code, 0x1E61);
  EXPECT_FALSE(KeyInRing()) << "the second key waits for the first to be taken";
  PollHardware();
  ASSERT_TRUE(TakeKey(code));
  EXPECT_EQ(code, 0x3062);
}

TEST_F(KeyboardTest, AKeyFlushedRightAfterItArrivedIsTypedAgain) {
  ASSERT_TRUE(PushKeys("x"));
  PollHardware();
  ASSERT_TRUE(KeyInRing());
  // A flush pulls the tail back to the head, whereas taking a key moves the head up to the tail,
  // so a key thrown away can be told from one that was read.
  PokeBiosWord(Bda::KeyboardTail, Head());  // the program flushes the ring
  PollHardware();
  EXPECT_FALSE(KeyInRing()) << "a flush followed at once by a look finds nothing";
  PollHardware();
  uint16_t code = 0;
  ASSERT_TRUE(TakeKey(code));
  EXPECT_EQ(code, 0x2D78);
  // A key that stayed a while and was then flushed is gone, as typed too early.
  ASSERT_TRUE(PushKeys("y"));
  PollHardware();
  // This second poll finds y still in the ring, which makes it count as having stayed; without it
  // the flushed key would be typed again.
  PollHardware();
  PokeBiosWord(Bda::KeyboardTail, Head());
  for (int i = 0; i < 3; ++i) PollHardware();
  EXPECT_FALSE(KeyInRing());
}

TEST_F(KeyboardTest, AWaitInTheScriptHoldsTheNextKeyForThatManyTicks) {
  ASSERT_TRUE(PushKeys("{WAIT 20}q"));
  const uint32_t start = Ticks();
  // The bound of 1000 ends the loop if the key never comes. Two ticks of slack are allowed above
  // the 20 asked for.
  for (int i = 0; i < 1000 && !KeyInRing(); ++i) PollHardware();
  ASSERT_TRUE(KeyInRing());
  EXPECT_GE(Ticks() - start, 20u);
  EXPECT_LE(Ticks() - start, 22u);
}

TEST_F(KeyboardTest, AnUnattendedWaitGetsEscapeAfterTheTimeout) {
  const uint32_t start = Ticks();
  // No script key is due, so the service gives up after 2 * 18.2 = 36.4 ticks and answers Escape.
  EXPECT_EQ(KeyService(0x00).ax, Key::Escape);
  const uint32_t waited = Ticks() - start;
  EXPECT_GE(waited, 36u);  // two seconds
  EXPECT_LE(waited, 38u);
}

struct IdleCase {
  const char* name;
  void (*passFiveSeconds)();
};

// Five seconds, more than twice the key timeout, pass without a wait for a key.
constexpr uint32_t FiveSeconds = 91;
// Five seconds at 18.2 ticks each are 91 ticks. The loops also stop after 10,000 calls, so if the
// ticks stood still the test would fail on its own tick check and not hang.
const IdleCase IdleCases[] = {
    {"PeekingTheKeyboardService",
     [] {
       const uint32_t start = Ticks();
       for (int i = 0; i < 10'000 && Ticks() - start < FiveSeconds; ++i) {
         Regs regs;
         regs.set_ah(0x01);
         Interrupt(0x16, regs);
       }
     }},
    {"AskingKeyPressed",
     [] {
       const uint32_t start = Ticks();
       for (int i = 0; i < 10'000 && Ticks() - start < FiveSeconds; ++i) KeyPressed();
     }},
    {"Delaying", [] { Delay(5000); }},
};

class IdleTest : public KeyboardTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleTest, OnlyABlockingWaitGetsEscapeAndOnlyAfterItsOwnTimeout) {
  StartCrt();
  const uint32_t start = Ticks();
  // If polls or delays counted towards the timeout, it would have run out here and left an Escape
  // in the ring.
  GetParam().passFiveSeconds();
  ASSERT_GE(Ticks() - start, FiveSeconds);
  EXPECT_FALSE(KeyInRing()) << "no Escape typed into a poll or a delay";
  const uint32_t waitStart = Ticks();
  EXPECT_EQ(KeyService(0x00).ax, Key::Escape);
  EXPECT_GE(Ticks() - waitStart, 36u) << "the wait's own two seconds";
}
// The case names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ways, IdleTest, ::testing::ValuesIn(IdleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, ScriptKeysDueLaterThanTheTimeoutAreStillTyped) {
  // 100 ticks are far beyond the timeout of about 36, yet no Escape comes first: a script key
  // still due holds the timeout off.
  ASSERT_TRUE(PushKeys("{WAIT 100}z"));
  EXPECT_EQ(KeyService(0x00).ax, 0x2C7A);
}

class ConfiguredKeysTest : public KeyboardTest {
 protected:
  void Configure(MachineConfig& c) override {
    // Keeps the two-second timeout, which this override would otherwise drop.
    KeyboardTest::Configure(c);
    WriteHostFile("KEYS.TXT", "{F2}\nok");
    c.keys = "{ESC}";
    c.keyFile = HostPath("KEYS.TXT").string();
  }
};

TEST_F(ConfiguredKeysTest, KeysComeFromTheSettingThenTheFile) {
  EXPECT_EQ(KeyService(0x00).ax, Key::Escape);
  EXPECT_EQ(KeyService(0x00).ax, 0x3C00);
  // The line break in the file gives no key, so o and k follow F2 directly.
  EXPECT_EQ(KeyService(0x00).ax, 0x186F);
  EXPECT_EQ(KeyService(0x00).ax, 0x256B);
}

class BadScriptTest : public KeyboardTest {
 protected:
  void Configure(MachineConfig& c) override {
    KeyboardTest::Configure(c);
    c.keys = "ab{BOGUS}";
  }
};

TEST_F(BadScriptTest, ABadScriptTypesNothing) {
  // This Escape is the answer of the timeout, not a typed key. Had the good beginning ab been
  // kept, the first code would be 0x1E61.
  EXPECT_EQ(KeyService(0x00).ax, Key::Escape);
}

}  // namespace
