#include "launcher/redirection.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"
#include "launcher/resolve.h"
#include "launcher/start.h"
#include "tests/support/fixture.h"

namespace {

// A name as stored: its counted text, which a NUL must follow.
std::string Stored(FarPtr name) {
  if (name.IsNil()) return "(none)";
  const uint8_t length = PeekByte(name);
  EXPECT_EQ(PeekByte(name + uint16_t(length + 1)), 0) << "no NUL behind the name";
  const auto text = MemoryBytesAt(name + 1, length);
  return {text.begin(), text.end()};
}

struct RedirectionCase {
  const char* tail;
  bool parsed;
  const char* rest;  // the tail afterwards
  const char* input;
  const char* output;
  const char* error;
};

class RedirectionTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitLauncher();
  }
};

TEST_F(RedirectionTest, OperatorsAndNamesAreCutOutOfTheTail) {
  const RedirectionCase cases[] = {
      {"a <IN.TXT >>OUT.TXT b", true, "a   b", "IN.TXT", ">OUT.TXT", "(none)"},
      {">&ERR.LOG x", true, " x", "(none)", "(none)", "ERR.LOG"},
      {"x >&>ERR.LOG", true, "x ", "(none)", "(none)", ">ERR.LOG"},
      {"x >  \tY.TXT", true, "x ", "(none)", "Y.TXT", "(none)"},
      {"x 2>ERR", true, "x 2", "(none)", "ERR", "(none)"},  // no numbered handles
      {">OUT.TXT,rest <C:\\IN", true, ",rest ", "C:\\IN", "OUT.TXT", "(none)"},
      // A host path runs to a blank, '<' or '>'; a name that does not
      // begin with '/' still ends at it.
      {"x >>/home/me/log;1.txt,x y", true, "x  y", "(none)", ">/home/me/log;1.txt,x", "(none)"},
      {"x >/a/b<c d", true, "x  d", "c", "/a/b", "(none)"},
      {"x >&\t/dev/null", true, "x ", "(none)", "(none)", "/dev/null"},
      {"x >C:/y", true, "x /y", "(none)", "C:", "(none)"},
      {"x >", false, "x ", "(none)", "(none)", "(none)"},
      {"x > ", false, "x ", "(none)", "(none)", "(none)"},
      {"x >a >b", false, "x  ", "(none)", "a", "(none)"},
      {"<a <b", false, " ", "a", "(none)", "(none)"},
      {"> <a", false, "<a", "(none)", "(none)", "(none)"},
  };
  for (const RedirectionCase& c : cases) {
    const uint32_t free = MaxAvail();
    CountedString<255> tail;
    tail.Assign(c.tail);
    RedirectionNames names{};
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
