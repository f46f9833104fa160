/*
 * Checks the planned failures and the trace of service calls. A failure list is parsed into
 * PlannedFailure entries, these are planned, and FailureDue then counts the calls of each planned
 * function and reports the ones that must fail. RecordCall keeps the registers before and after a
 * call in memory, in a text file or in both, depending on what was started. Plans, counts and
 * records outlive a single test, so the fixtures reset them on both sides.
 */
#include "dos/core/trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

using namespace dos;

namespace {

// The function number sits in the high byte, as in AH; the low byte is zero because AL selects no
// subfunction for these three.
constexpr ServiceCall DosWrite{Service::Dos, 0x4000};
constexpr ServiceCall DosRead{Service::Dos, 0x3F00};
constexpr ServiceCall EmsMap{Service::Ems, 0x4400};

// Registers not given keep the defaults of Regs, which the formatted lines below show as zero.
Regs RegsWith(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.cx = cx;
  regs.dx = dx;
  return regs;
}

// Every test starts and ends with tracing and failures off.
class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() { ResetTrace(); }
  // Answers which of the next calls fail, 1-based, with their errors.
  static std::vector<std::pair<uint32_t, uint16_t>> FailingCalls(ServiceCall call, uint32_t calls) {
    std::vector<std::pair<uint32_t, uint16_t>> failing;
    for (uint32_t n = 1; n <= calls; ++n) {
      // The start value would show up in the answer if FailureDue reported a failure without
      // setting its error.
      uint16_t error = 0xFFFF;
      // Asking is what counts a call, so the loop must ask exactly once for each n.
      if (FailureDue(call, error)) failing.emplace_back(n, error);
    }
    return failing;
  }
};

// The number alone is not enough: 0x43 and 0x44 have subfunctions in DOS but not in EMS.
TEST(HasSubfunction, OnlyDosFunctionsSelectedByAl) {
  const struct {
    Service service;
    uint8_t function;
    bool subfunction;
  } cases[] = {
      {Service::Dos, 0x43, true},  {Service::Dos, 0x44, true},  {Service::Dos, 0x4B, true},
      {Service::Dos, 0x57, true},  {Service::Dos, 0x58, true},  {Service::Dos, 0x5E, true},
      {Service::Dos, 0x5F, true},  {Service::Dos, 0x3D, false}, {Service::Dos, 0x40, false},
      {Service::Dos, 0x4C, false}, {Service::Ems, 0x44, false}, {Service::Ems, 0x43, false},
      {Service::Xms, 0x0B, false}, {Service::Xms, 0x43, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasSubfunction(c.service, c.function), c.subfunction)
        << int(c.service) << " " << int(c.function);
  }
}

TEST(CallOf, KeepsAlOnlyForSubfunctions) {
  EXPECT_EQ(CallOf(Service::Dos, RegsWith(0x4301)), (ServiceCall{Service::Dos, 0x4301}));
  EXPECT_EQ(CallOf(Service::Dos, RegsWith(0x440A)), (ServiceCall{Service::Dos, 0x440A}));
  // AL is only an argument of function 0x3D, so it is dropped; otherwise a plan for 3D00 would
  // miss opens made with another value in AL.
  EXPECT_EQ(CallOf(Service::Dos, RegsWith(0x3D02)), (ServiceCall{Service::Dos, 0x3D00}));
  EXPECT_EQ(CallOf(Service::Ems, RegsWith(0x4401)), (ServiceCall{Service::Ems, 0x4400}));
  EXPECT_EQ(CallOf(Service::Xms, RegsWith(0x0B55)), (ServiceCall{Service::Xms, 0x0B00}));
}

// An entry reads service.function:nth with an optional error, decimal or with 0x. Blank entries
// are skipped and case does not matter. Without an error DOS gets 5, EMS 0x80 and XMS 0x8E; KILL
// in its place keeps the default 5 and sets the Kill flag.
TEST(ParseFailures, ReadsListsWithDefaultErrors) {
  std::vector<PlannedFailure> failures;
  ASSERT_TRUE(ParseFailures(
      "dos.40:3:0,dos.3D:1:5, ems.44:2 ,xms.0B:1,,DOS.4b00:1:8,Ems.44:7:0x8a,dos.3F:1,"
      "dos.4301:4294967295:255,dos.56:2:KILL",
      failures));
  const PlannedFailure expected[] = {
      {DosWrite, 3, 0},
      {{Service::Dos, 0x3D00}, 1, 5},
      {EmsMap, 2, 0x80},
      {{Service::Xms, 0x0B00}, 1, 0x8E},
      {{Service::Dos, 0x4B00}, 1, 8},
      {EmsMap, 7, 0x8A},
      {DosRead, 1, 5},
      {{Service::Dos, 0x4301}, 4294967295u, 255},
      {{Service::Dos, 0x5600}, 2, 5, true},
  };
  ASSERT_EQ(failures.size(), std::size(expected));
  for (size_t i = 0; i < failures.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i].Call, expected[i].Call);
    EXPECT_EQ(failures[i].Nth, expected[i].Nth);
    EXPECT_EQ(failures[i].Error, expected[i].Error);
    EXPECT_EQ(failures[i].Kill, expected[i].Kill);
  }

  failures.clear();
  EXPECT_TRUE(ParseFailures("", failures));
  EXPECT_TRUE(ParseFailures(" , ", failures));
  EXPECT_TRUE(failures.empty());
}

TEST(ParseFailures, RefusesBadListsWithoutChangingTheOutput) {
  // Near misses of the accepted form. A function with subfunctions needs four digits, so dos.43 is
  // refused, and one without takes two, so dos.4001 is refused as well. Error 0 is refused for
  // these three functions although dos.40 accepts it, errors end at 255, and 4294967296 is one
  // more than a 32-bit count can hold.
  const char* const cases[] = {
      "dos",          "dos.40",         "dos.40:",     "dos.40:0",     "dos.40:-1",
      "dos.40:x",     "foo.40:1",       ".40:1",       "dos.4:1",      "dos.400:1",
      "dos.4G:1",     "dos.43:1",       "dos.4B:1",    "dos.4001:1",   "ems.4401:1",
      "dos.3D:1:0",   "ems.44:1:0",     "xms.0B:1:0",  "ems.44:1:256", "dos.40:1:65536",
      "dos.40:1:2:3", "dos.40:1:",      "dos.40:1:0x", "dos.40:1:5h",  "dos.40:4294967296",
      "dos.40:1,bad", "dos.40 :1",      "dos.+40:1",   "dos.40:1:-5",  "dos.40:1:256",
      "dos.40:1:kil", "ems.44:1:0x100",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The entry already present must stay alone: in "dos.40:1,bad" even the good first entry may
    // not be added.
    std::vector<PlannedFailure> failures{{DosRead, 9, 9}};
    std::string problem;
    EXPECT_FALSE(ParseFailures(text, failures, &problem));
    EXPECT_EQ(failures.size(), 1u);
    // The line names the entry it could not read.
    EXPECT_EQ(problem.substr(0, 1), "\"");
    EXPECT_NE(problem.find("\": "), std::string::npos) << problem;
  }
}

TEST_F(TraceTest, TheNthCallOfAPlannedFunctionFails) {
  // Both plans for DosWrite run on one count, so calls 3 and 5 fail in a single series. Error 0
  // still counts as a failure that is due.
  PlanFailure({DosWrite, 3, 0});
  PlanFailure({DosWrite, 5, 39});
  PlanFailure({EmsMap, 1, 0x8A});
  const std::vector<std::pair<uint32_t, uint16_t>> writes{{3, 0}, {5, 39}};
  const std::vector<std::pair<uint32_t, uint16_t>> maps{{1, 0x8A}};
  EXPECT_EQ(FailingCalls(DosRead, 6), (std::vector<std::pair<uint32_t, uint16_t>>{}));
  EXPECT_EQ(FailingCalls(DosWrite, 8), writes);
  EXPECT_EQ(FailingCalls(EmsMap, 3), maps);
  // The same function number of another service is another function.
  EXPECT_EQ(FailingCalls({Service::Xms, 0x4000}, 4).size(), 0u);
}

TEST_F(TraceTest, CountingStartsWithThePlan) {
  // These three calls come before any plan and must not count; otherwise the plan for call 1 could
  // no longer be met.
  EXPECT_EQ(FailingCalls(DosWrite, 3).size(), 0u);
  PlanFailure({DosWrite, 1, 5});
  EXPECT_EQ(FailingCalls(DosWrite, 2), (std::vector<std::pair<uint32_t, uint16_t>>{{1, 5}}));

  // Clearing drops the count too: the next plan for call 2 fires on the second call made after it.
  ClearFailures();
  EXPECT_EQ(FailingCalls(DosWrite, 2).size(), 0u);
  PlanFailure({DosWrite, 2, 5});
  EXPECT_EQ(FailingCalls(DosWrite, 3), (std::vector<std::pair<uint32_t, uint16_t>>{{2, 5}}));
}

// The machine plans the parsed DOS_FAIL list as it stands.
TEST_F(TraceTest, ParsedFailuresFireAsPlanned) {
  std::vector<PlannedFailure> planned;
  ASSERT_TRUE(ParseFailures("dos.40:2:0,ems.44:1", planned));
  PlanFailures(planned);
  EXPECT_EQ(FailingCalls(DosWrite, 3), (std::vector<std::pair<uint32_t, uint16_t>>{{2, 0}}));
  EXPECT_EQ(FailingCalls(EmsMap, 2), (std::vector<std::pair<uint32_t, uint16_t>>{{1, 0x80}}));
}

TEST_F(TraceTest, RecordsOnlyWhileStarted) {
  RecordCall(DosWrite, RegsWith(0x4000, 1), RegsWith(0x0005, 1));
  EXPECT_TRUE(TraceRecords().empty());

  StartTrace();
  RecordCall(DosWrite, RegsWith(0x4000, 1, 5), RegsWith(0x0005, 1, 5));
  RecordCall(EmsMap, RegsWith(0x4400), RegsWith(0x8A00));
  StopTrace();
  // StopTrace ends the recording but leaves the two records readable; the next StartTrace drops
  // them.
  RecordCall(DosRead, RegsWith(0x3F00), RegsWith(0));
  ASSERT_EQ(TraceRecords().size(), 2u);
  EXPECT_EQ(TraceRecords()[0].Call, DosWrite);
  EXPECT_EQ(TraceRecords()[0].In.cx, 5);
  EXPECT_EQ(TraceRecords()[0].Out.ax, 5);
  EXPECT_EQ(TraceRecords()[1].Call, EmsMap);
  EXPECT_EQ(TraceRecords()[1].Out.ax, 0x8A00);

  StartTrace();
  EXPECT_TRUE(TraceRecords().empty());
}

TEST(FormatTraceRecord, ShowsArgumentsAndWhatChanged) {
  Regs open = RegsWith(0x3D00, 0, 0, 0x0100);
  open.ds = 0x1234;
  Regs failed = open;
  failed.ax = 0x0002;
  failed.carry = true;

  Regs read = RegsWith(0x3F00, 5, 0x0200, 0x0010);
  read.es = 0xB800;
  Regs done = read;
  done.ax = 0x0200;
  done.bp = 0x0001;
  done.zero = true;

  // All input registers are shown, then CF in each line, and after it only what the call changed:
  // ZF appears in the second line alone. In the EMS line the call is 4400 while AX shows 4401,
  // because the record keeps AL as it was passed.
  const struct {
    TraceRecord record;
    const char* line;
  } cases[] = {
      {{{Service::Dos, 0x3D00}, open, failed},
       "dos 3D00 AX=3D00 BX=0000 CX=0000 DX=0100 SI=0000 DI=0000 BP=0000 DS=1234 ES=0000 -> CF=1 "
       "AX=0002"},
      {{DosRead, read, done},
       "dos 3F00 AX=3F00 BX=0005 CX=0200 DX=0010 SI=0000 DI=0000 BP=0000 DS=0000 ES=B800 -> CF=0 "
       "ZF=1 AX=0200 "
       "BP=0001"},
      {{EmsMap, RegsWith(0x4401, 7, 3), RegsWith(0x0001, 7, 3)},
       "ems 4400 AX=4401 BX=0007 CX=0003 DX=0000 SI=0000 DI=0000 BP=0000 DS=0000 ES=0000 -> CF=0 "
       "AX=0001"},
      {{{Service::Xms, 0x0900}, RegsWith(0x0900, 0, 0, 0x40), RegsWith(0x0001, 0, 0, 0x0003)},
       "xms 0900 AX=0900 BX=0000 CX=0000 DX=0040 SI=0000 DI=0000 BP=0000 DS=0000 ES=0000 -> CF=0 "
       "AX=0001 DX=0003"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTraceRecord(c.record), c.line);
}

class TraceFileTest : public TraceTest {
 protected:
  std::string PathOf(const char* name) const { return (dir.Path() / name).string(); }
  // Destroyed only after TearDown, so the trace is reset while its directory still exists.
  TempDir dir;
};

TEST_F(TraceFileTest, WritesOneLinePerCallAndAppends) {
  const TraceRecord first{DosWrite, RegsWith(0x4000, 1, 5), RegsWith(0x0005, 1, 5)};
  const TraceRecord second{EmsMap, RegsWith(0x4400), RegsWith(0x8A00)};
  const std::string path = PathOf("trace.txt");
  // The temporary stream closes at the end of the statement, so this text is in the file before
  // the trace appends to it.
  std::ofstream(path) << "earlier run\n";

  SetTraceFile(path);
  RecordCall(first.Call, first.In, first.Out);
  RecordCall(second.Call, second.In, second.Out);
  // The file alone does not fill the records.
  EXPECT_TRUE(TraceRecords().empty());
  const std::string written =
      "earlier run\n" + FormatTraceRecord(first) + "\n" + FormatTraceRecord(second) + "\n";
  // Read while the trace is still on, so each line must have reached the file by the time
  // RecordCall returns.
  EXPECT_EQ(ReadWholeFile(path), written);

  // A new path gets the following lines; after StopTrace nothing is written.
  const std::string other = PathOf("other.txt");
  SetTraceFile(other);
  RecordCall(first.Call, first.In, first.Out);
  StopTrace();
  EXPECT_TRUE(TraceFile().empty());
  RecordCall(second.Call, second.In, second.Out);
  EXPECT_EQ(ReadWholeFile(other), FormatTraceRecord(first) + "\n");
  EXPECT_EQ(ReadWholeFile(path), written);
}

TEST_F(TraceFileTest, AFileThatCannotBeOpenedEndsTheFileTrace) {
  // The directory does not exist in the fresh TempDir, so opening fails. By the end of the first
  // call the path must be cleared, while the records in memory go on and reach two.
  SetTraceFile(PathOf("missing/trace.txt"));
  StartTrace();
  RecordCall(DosWrite, RegsWith(0x4000), RegsWith(0));
  EXPECT_TRUE(TraceFile().empty());
  RecordCall(DosWrite, RegsWith(0x4000), RegsWith(0));
  EXPECT_EQ(TraceRecords().size(), 2u);
}

}  // namespace
