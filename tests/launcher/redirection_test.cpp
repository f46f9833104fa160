/*
 * Checks how redirection operators are parsed out of a command tail. ParseRedirections gets the
 * tail and the position of its first operator, cuts operators and names out of the tail in place,
 * and stores the names as heap strings in a RedirectionNames record. FreeRedirectionNames must
 * then empty that record and return the heap to its earlier size, after a failed parse too.
 */
#include "launcher/redirection.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"
#include "launcher/resolve.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// A name as stored: its counted text, which a NUL must follow.
std::string Stored(FarPtr name) {
  if (name.IsNil()) return "(none)";
  const uint8_t length = PeekByte(name);
  EXPECT_EQ(PeekByte(name + uint16_t(length + 1)), 0) << "no NUL behind the name";
  const auto text = MemoryBytesAt(name + 1, length);
  return {text.begin(), text.end()};
}

// The defaults stand for a name that was not given, so a case lists only the names it expects. The
// rest is compared for failed parses as well, since they also change the tail.
struct RedirectionCase {
  const char* tail;
  bool parsed;
  const char* rest;  // the tail afterwards
  const char* input = "(none)";
  const char* output = "(none)";
  const char* error = "(none)";
};

class RedirectionTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }
};

// A stored output or error name that begins with '>' means append: ">>OUT.TXT" gives ">OUT.TXT"
// and ">&" selects the error name. A second name for the same stream fails the parse but keeps the
// first, so "x >a >b" leaves output "a" and the tail "x" with two blanks.
TEST_F(RedirectionTest, OperatorsAndNamesAreCutOutOfTheTail) {
  const RedirectionCase cases[] = {
      {.tail = "a <IN.TXT >>OUT.TXT b",
       .parsed = true,
       .rest = "a   b",
       .input = "IN.TXT",
       .output = ">OUT.TXT"},
      {.tail = ">&ERR.LOG x", .parsed = true, .rest = " x", .error = "ERR.LOG"},
      {.tail = "x >&>ERR.LOG", .parsed = true, .rest = "x ", .error = ">ERR.LOG"},
      {.tail = "x >  \tY.TXT", .parsed = true, .rest = "x ", .output = "Y.TXT"},
      {.tail = "x 2>ERR", .parsed = true, .rest = "x 2", .output = "ERR"},  // no numbered handles
      {.tail = ">OUT.TXT,rest <C:\\IN",
       .parsed = true,
       .rest = ",rest ",
       .input = "C:\\IN",
       .output = "OUT.TXT"},
      // A host path runs to a blank, '<' or '>'; a name that does not
      // begin with '/' still ends at it.
      {.tail = "x >>/home/me/log;1.txt,x y",
       .parsed = true,
       .rest = "x  y",
       .output = ">/home/me/log;1.txt,x"},
      {.tail = "x >/a/b<c d", .parsed = true, .rest = "x  d", .input = "c", .output = "/a/b"},
      {.tail = "x >&\t/dev/null", .parsed = true, .rest = "x ", .error = "/dev/null"},
      {.tail = "x >C:/y", .parsed = true, .rest = "x /y", .output = "C:"},
      {.tail = "x >", .parsed = false, .rest = "x "},
      {.tail = "x > ", .parsed = false, .rest = "x "},
      {.tail = "x >a >b", .parsed = false, .rest = "x  ", .output = "a"},
      {.tail = "<a <b", .parsed = false, .rest = " ", .input = "a"},
      {.tail = "> <a", .parsed = false, .rest = "<a"},
  };
  for (const RedirectionCase& c : cases) {
    const uint32_t free = MaxAvail();
    CountedString<255> tail;
    tail.Assign(c.tail);
    RedirectionNames names{};
    // Positions count from one and 0 means none found. In "a <IN.TXT" the start is 3; all the
    // tails here hold an operator.
    const size_t start = FirstOfChars(tail.Text(), "<>");
    EXPECT_EQ(ParseRedirections(tail, start, names), c.parsed) << c.tail;
    EXPECT_EQ(tail, c.rest) << c.tail;
    EXPECT_EQ(Stored(names.Input), c.input) << c.tail;
    EXPECT_EQ(Stored(names.Output), c.output) << c.tail;
    EXPECT_EQ(Stored(names.Error), c.error) << c.tail;
    FreeRedirectionNames(names);
    EXPECT_TRUE(names.Input.IsNil() && names.Output.IsNil() && names.Error.IsNil());
    EXPECT_EQ(MaxAvail(), free) << c.tail << ": every name freed";
  }
}

TEST_F(RedirectionTest, NoMemoryForANameFailsTheParse) {
  // Falling sizes use up the heap completely: once 256 bytes no longer fit, requests of 16 and
  // then 1 take the remaining gaps, so even a short name finds no room.
  for (const uint16_t size : {256, 16, 1})
    while (!GetMem(size).IsNil()) {
    }
  CountedString<255> tail;
  tail.Assign("<IN.TXT");
  RedirectionNames names{};
  EXPECT_FALSE(ParseRedirections(tail, 1, names));
  EXPECT_TRUE(names.Input.IsNil());
}

}  // namespace
