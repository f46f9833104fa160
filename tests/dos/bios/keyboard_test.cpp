/*
 * Checks the keyboard from the key ring in BIOS memory up through the interrupt service and
 * ReadKey, then the scripts that type keys and the Escape that ends an unattended wait. StoreKey
 * and TypeAhead fill the ring directly, while PushKeys queues keys that arrive as the program
 * polls or waits. A key is one word with the scan code in the high byte and the character in the
 * low byte, so 0x1E61 is 'a'. Waits are measured in ticks, about 18.2 to the second.
 */
#include "dos/bios/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/console/console.h"
#include "dos/console/keyscript.h"
#include "dos/core/interrupts.h"
#include "dos/core/memory.h"
#include "dos/runtime/crt.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

uint32_t Ticks() { return PeekDWord({BiosDataSegment, Bda::TickCount}); }

class KeyboardTest : public MachineTest {
 protected:
  // Two seconds are about 36.4 ticks, which is where the bounds of 36 and 38 in the timeout tests
  // come from.
  void Configure(MachineConfig& c) override { c.KeyTimeoutSeconds = 2; }

  static uint16_t Head() { return PeekBiosWord(Bda::KeyboardHead); }
  static uint16_t Tail() { return PeekBiosWord(Bda::KeyboardTail); }
  // The function number goes in AH. CX matters for StoreKey, which takes the key from it; the
  // answer comes back in AX or the zero flag.
  static Regs KeyService(KeyboardService function, uint16_t cx = 0) {
    Regs regs;
    regs.set_ah(uint8_t(function));
    regs.cx = cx;
    Interrupt(KeyboardVector, regs);
    return regs;
  }
};

TEST_F(KeyboardTest, TheRingHoldsFifteenKeysInOrderAndWraps) {
  EXPECT_EQ(PeekBiosWord(Bda::KeyboardBufferStart), Bda::KeyboardRing);
  EXPECT_EQ(PeekBiosWord(Bda::KeyboardBufferEnd), Bda::KeyboardRingEnd);
  EXPECT_EQ(Head(), Bda::KeyboardRing);
  EXPECT_EQ(Tail(), Bda::KeyboardRing);
  // Equal head and tail mean an empty ring, so one of its sixteen words stays unused and the
  // sixteenth key is refused. Three rounds move 45 keys through, which makes both pointers wrap.
  for (uint16_t round = 0; round < 3; ++round) {
    for (uint16_t i = 0; i < 15; ++i) EXPECT_TRUE(StoreKey(uint16_t(0x100 * round + i)));
    EXPECT_FALSE(StoreKey(0x7777)) << "full";
    for (uint16_t i = 0; i < 15; ++i) {
      uint16_t code = 0;
      ASSERT_TRUE(TakeKey(code));
      EXPECT_EQ(code, 0x100 * round + i);
    }
    EXPECT_FALSE(KeyInRing());
    EXPECT_GE(Head(), Bda::KeyboardRing);
    EXPECT_LT(Head(), Bda::KeyboardRingEnd);
  }
  // The key sits in the ring word the tail named.
  const uint16_t at = Tail();
  StoreKey(0x1C0D);
  EXPECT_EQ(PeekBiosWord(at), 0x1C0D);
}

TEST_F(KeyboardTest, KeyboardServiceWaitsPeeksAndStores) {
  Regs peek = KeyService(KeyboardService::PeekKey);
  // The zero flag is set when no key waits, so PeekKey can answer without blocking.
  EXPECT_TRUE(peek.zero);
  // AL is 0 when the key was stored and 1 when the ring was full.
  EXPECT_EQ(KeyService(KeyboardService::StoreKey, Key::Function(2)).al(), 0);
  peek = KeyService(KeyboardService::PeekKey);
  EXPECT_FALSE(peek.zero);
  EXPECT_EQ(peek.ax, Key::Function(2));
  EXPECT_TRUE(KeyInRing()) << "peeking leaves the key";
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, 0x3C00);
  EXPECT_FALSE(KeyInRing());
  for (int i = 0; i < 15; ++i) KeyService(KeyboardService::StoreKey, 0x1E61);
  EXPECT_EQ(KeyService(KeyboardService::StoreKey, 0x1E61).al(), 1) << "full ring";
}

TEST_F(KeyboardTest, DamagedRingPointersStartAnEmptyRing) {
  StoreKey(0x1E61);
  // A tail outside the ring makes the next look reset both pointers, and the key stored before is
  // given up.
  PokeBiosWord(Bda::KeyboardTail, 0x1234);
  EXPECT_FALSE(KeyInRing());
  EXPECT_EQ(Head(), Bda::KeyboardRing);
  EXPECT_EQ(Tail(), Bda::KeyboardRing);
  PokeBiosWord(Bda::KeyboardHead, 0x21);  // odd
  // StoreKey has to repair the pointers before it writes, or the key would not come back from
  // TakeKey.
  EXPECT_TRUE(StoreKey(0x3062));
  uint16_t code = 0;
  EXPECT_TRUE(TakeKey(code));
  EXPECT_EQ(code, 0x3062);
}

TEST_F(KeyboardTest, ReadKeyGivesZeroThenTheScanCode) {
  StartCrt();
  ASSERT_TRUE(TypeAhead("{F1}a{DEL}ä"));
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed()) << "the scan code is still owed";
  EXPECT_EQ(ReadKey(), 59);
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 83);
  // The script's ä arrives as its code page 437 character, 0x84.
  EXPECT_EQ(ReadKey(), 0x84);
  EXPECT_FALSE(KeyPressed());
  // The CON device follows the same convention with its own state.
  ASSERT_TRUE(TypeAhead("{UP}"));
  // The caller owns this byte and passes it to both calls, so the scan code owed after the 0 is
  // kept apart from ReadKey's.
  uint8_t conPendingScan = 0;
  EXPECT_EQ(ReadKeyByte(conPendingScan), 0);
  EXPECT_EQ(ReadKeyByte(conPendingScan), 72);
}

TEST_F(KeyboardTest, TypeAheadIsAllOrNothing) {
  // Seventeen keys are two more than the ring holds, and none of them may be left behind. The last
  // line fits exactly fifteen, which also needs the ring to be empty still.
  EXPECT_FALSE(TypeAhead("0123456789abcdefg"));
  EXPECT_FALSE(KeyInRing());
  EXPECT_FALSE(TypeAhead("a{NOKEY}"));
  EXPECT_FALSE(KeyInRing());
  EXPECT_TRUE(TypeAhead("0123456789abcde"));
}

TEST_F(KeyboardTest, PushedKeysArriveOneAtATimeAsTheProgramWaits) {
  ASSERT_TRUE(PushKeys("ab"));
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
  // This second poll is what separates the two cases: the key has now been in the ring for a
  // while, so the flush discards it for good.
  PollHardware();
  PokeBiosWord(Bda::KeyboardTail, Head());
  for (int i = 0; i < 3; ++i) PollHardware();
  EXPECT_FALSE(KeyInRing());
}

TEST_F(KeyboardTest, AWaitInTheScriptHoldsTheNextKeyForThatManyTicks) {
  ASSERT_TRUE(PushKeys("{WAIT 20}q"));
  const uint32_t start = Ticks();
  for (int i = 0; i < 1000 && !KeyInRing(); ++i) PollHardware();
  ASSERT_TRUE(KeyInRing());
  EXPECT_GE(Ticks() - start, 20u);
  // The two ticks of slack allow for the polls it takes until the key shows in the ring.
  EXPECT_LE(Ticks() - start, 22u);
}

TEST_F(KeyboardTest, AnUnattendedWaitGetsEscapeAfterTheTimeout) {
  const uint32_t start = Ticks();
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, Key::Escape);
  const uint32_t waited = Ticks() - start;
  EXPECT_GE(waited, 36u);  // two seconds
  EXPECT_LE(waited, 38u);
}

// Five seconds, more than twice the key timeout, of looks at the keyboard
// on a screen that stays as it is; answers the ticks until a key came.
uint32_t LookForFiveSeconds(bool (*look)()) {
  const uint32_t start = Ticks();
  // Five seconds are about 91 ticks. If no key comes the answer is at least 91, which fails the
  // upper bound of 38; the limit on looks ends the loop should the clock stand still.
  for (int i = 0; i < 10'000 && Ticks() - start < 91; ++i)
    if (look()) return Ticks() - start;
  return Ticks() - start;
}

struct LookCase {
  const char* name;
  bool (*look)();
};
void PrintTo(const LookCase& c, std::ostream* out) { *out << c.name; }

const LookCase LookCases[] = {
    {"PeekingTheKeyboardService",
     [] {
       Regs regs;
       regs.set_ah(uint8_t(KeyboardService::PeekKey));
       Interrupt(KeyboardVector, regs);
       return !regs.zero;
     }},
    {"AskingKeyPressed", [] { return KeyPressed(); }},
};

class LookTest : public KeyboardTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(LookTest, ARunOfLooksLongerThanTheTimeoutGetsEscape) {
  StartCrt();
  const uint32_t waited = LookForFiveSeconds(GetParam().look);
  EXPECT_GE(waited, 36u);
  EXPECT_LE(waited, 38u);
  // Looking leaves the key in the ring, so this wait takes the Escape that ended the run and shows
  // which key it was.
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, Key::Escape);
}
INSTANTIATE_TEST_SUITE_P(Ways, LookTest, ::testing::ValuesIn(LookCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, ADelayGetsNoEscapeAndAWaitAfterItGetsItsOwnTimeout) {
  StartCrt();
  const uint32_t start = Ticks();
  // The delay is more than twice the key timeout, so an Escape would be in the ring if delays
  // counted as waiting for a key.
  Delay(5000);
  ASSERT_GE(Ticks() - start, 91u);
  EXPECT_FALSE(KeyInRing()) << "no Escape typed into a delay";
  const uint32_t waitStart = Ticks();
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, Key::Escape);
  EXPECT_GE(Ticks() - waitStart, 36u) << "the wait's own two seconds";
}

TEST_F(KeyboardTest, ScriptKeysDueLaterThanTheTimeoutAreStillTyped) {
  // A hundred ticks are about 5.5 seconds, well past the timeout. The wait must hold out for 'z'
  // instead of ending with Escape.
  ASSERT_TRUE(PushKeys("{WAIT 100}z"));
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, 0x2C7A);
}

class ConfiguredKeysTest : public KeyboardTest {
 protected:
  void Configure(MachineConfig& c) override {
    // The base call keeps the two-second timeout, which this override would otherwise drop.
    KeyboardTest::Configure(c);
    WriteHostFile("KEYS.TXT", "{F2}\nok");
    c.Keys = "{ESC}";
    c.KeyFile = HostPath("KEYS.TXT").string();
  }
};

TEST_F(ConfiguredKeysTest, KeysComeFromTheSettingThenTheFile) {
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, Key::Escape);
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, 0x3C00);
  // The key after F2 is 'o', so the line break in the file types nothing.
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, 0x186F);
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, 0x256B);
}

class BadScriptTest : public KeyboardTest {
 protected:
  void Configure(MachineConfig& c) override {
    KeyboardTest::Configure(c);
    c.Keys = "ab{BOGUS}";
  }
};

TEST_F(BadScriptTest, ABadScriptTypesNothing) {
  // The valid 'a' and 'b' before the unknown name are dropped too; otherwise this wait would
  // return 0x1E61 instead of the timeout's Escape.
  EXPECT_EQ(KeyService(KeyboardService::WaitKey).ax, Key::Escape);
}

}  // namespace
