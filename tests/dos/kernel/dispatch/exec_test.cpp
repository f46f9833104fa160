// EXEC 4B00h and 4Dh with the test child (tests/child/probe.cpp) as the
// host program.
#include "dos/kernel/dispatch/exec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/core/memory.h"
#include "dos/core/trace.h"
#include "dos/kernel/calls.h"
#include "dos/kernel/dispatch/commandtail.h"
#include "dos/kernel/dispatch/hostenvironment.h"
#include "dos/kernel/mcb.h"
#include "dos/kernel/process.h"
#include "tests/dos/dos_fixture.h"
#include "tests/support/hostprocess.h"
#include "tests/support/probe.h"

using namespace dos;

namespace {

namespace fs = std::filesystem;

class ExecTest : public DosTest {
 protected:
  std::vector<std::string> Environment() const override {
    return {"PROBE_REPORT=" + ReportPath(), "PATH=C:\\BIN;C:\\NOWHERE", "TMP=C:\\TMP",
            "GREETING=Gr\x81\xE1"
            "e"};
  }

  void SetUp() override {
    DosTest::SetUp();
    fs::copy_file(CHILDPROBE_PATH, HostPath("PROBE.EXE"));
    MakeHostDirectory("BIN");
    MakeHostDirectory("TMP");
  }

  std::string ReportPath() const { return HostPath("report.txt").string(); }

  // Runs the program with the tail; the FCBs are what the test put at
  // buffer + 0x200 and + 0x210.
  DosError Exec(std::string_view program, std::string_view tail, uint16_t environment = 0) const {
    const FarPtr tailAt = buffer + 0x100;
    PokeByte(tailAt, uint8_t(tail.size()));
    std::copy(tail.begin(), tail.end(), MemoryBytesAt(tailAt + 1, uint32_t(tail.size())).begin());
    PokeByte(tailAt + uint16_t(tail.size() + 1), '\r');
    ExecParameterBlock& block = View<ExecParameterBlock>(buffer + 0x300);
    block.Environment = environment;
    block.CommandTail = tailAt;
    block.Fcb1 = buffer + 0x200;
    block.Fcb2 = buffer + 0x210;
    return DosExec(Name(program), buffer + 0x300).Error;
  }

  std::vector<std::string> Reported(std::string_view word) const {
    return ProbeReported(HostPath("report.txt"), word);
  }
  std::vector<std::string> ChildDescriptors() const {
    return ProbeDescriptors(HostPath("report.txt"));
  }
};

TEST_F(ExecTest, RunsTheHostFileWithTheTailAsArgumentsInTheCurrentDirectory) {
  MakeHostDirectory("WORK");
  ASSERT_EQ(DosChangeDirectory(Name("WORK")).Error, DosError::None);
  ASSERT_EQ(Exec("C:\\PROBE.EXE", " exit=7  alpha\t\"b c\" d\\\"e"), DosError::None);
  EXPECT_EQ(DosGetReturnCode().Value, 0x0007);
  EXPECT_EQ(DosGetReturnCode().Value, 0x0000) << "4Dh answers once";
  const std::vector<std::string> args = Reported("arg");
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "0 " + fs::canonical(HostPath("PROBE.EXE")).string());
  EXPECT_EQ(args[1], "1 exit=7");
  EXPECT_EQ(args[2], "2 alpha");
  EXPECT_EQ(args[3], "3 b c");
  EXPECT_EQ(args[4], "4 d\"e");
  EXPECT_EQ(Reported("cwd"), std::vector<std::string>{fs::canonical(HostPath("WORK")).string()});
}

TEST_F(ExecTest, TheEnvironmentComesBackInHostFormWithTheMachineSettings) {
  setenv("DOS_KEY_TIMEOUT", "3", 1);
  const DosError error = Exec("PROBE.EXE", "");
  unsetenv("DOS_KEY_TIMEOUT");
  ASSERT_EQ(error, DosError::None);
  const std::vector<std::string> env = Reported("env");
  const auto has = [&](const std::string& entry) {
    return std::find(env.begin(), env.end(), entry) != env.end();
  };
  EXPECT_TRUE(has("PATH=" + HostPath("BIN").string() + ":" + HostPath("NOWHERE").string()));
  EXPECT_TRUE(has("TMP=" + HostPath("TMP").string()));
  EXPECT_TRUE(has("GREETING=Grüße"));
  EXPECT_TRUE(has("DOS_KEY_TIMEOUT=3"));
  EXPECT_EQ(env.size(), 5u);
}

TEST_F(ExecTest, AnEnvironmentBlockOfTheCallerIsTheChildsWhole) {
  const std::string strings = "PROBE_REPORT=" + ReportPath() + '\0' + "ONLY=1" + '\0' + '\0';
  const FarPtr block{uint16_t(buffer.segment + 0x50), 0};
  std::copy(strings.begin(), strings.end(), MemoryBytesAt(block, uint32_t(strings.size())).begin());
  ASSERT_EQ(Exec("PROBE.EXE", "", block.segment), DosError::None);
  const std::vector<std::string> env = Reported("env");
  EXPECT_EQ(env, (std::vector<std::string>{"PROBE_REPORT=" + ReportPath(), "ONLY=1"}));
}

// The host environment the machine started from and the DOS strings it
// gave the program; the child's block is what the program made of them.
TEST_F(ExecTest, WhatTheProgramLeftAsItWasGoesBackAsTheHostHadIt) {
  const std::string report = "PROBE_REPORT=" + ReportPath();
  const std::string cut = "CUT=" + std::string(300, 'c');
  std::vector<std::string> host = {report, "PATH=/alias/only:/outside", "TMP=/t",     "GONE=x",
                                   cut,    "NO_DOS_FORM=kept",          "DOS_KEYS=x", "SET=host"};
  std::vector<char*> pointers;
  for (std::string& entry : host) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  KeepHostEnvironment(
      pointers.data(),
      std::vector<std::string>{report, "PATH=C:\\BIN", "TMP=C:\\TMP", "GONE=x", cut, "SET=host"});
  const std::string strings = report + '\0' + "PATH=C:\\BIN" + '\0' + "TMP=C:\\BIN" + '\0' +
                              cut.substr(0, 255) + '\0' + "SET=C:\\BIN" + '\0' + "NEW=1" + '\0' +
                              '\0';
  const FarPtr block{uint16_t(buffer.segment + 0x50), 0};
  std::copy(strings.begin(), strings.end(), MemoryBytesAt(block, uint32_t(strings.size())).begin());
  ASSERT_EQ(Exec("PROBE.EXE", "", block.segment), DosError::None);
  EXPECT_EQ(Reported("env"),
            (std::vector<std::string>{report, "PATH=/alias/only:/outside",
                                      "TMP=" + HostPath("BIN").string(), cut, "SET=C:\\BIN",
                                      "NEW=1", "NO_DOS_FORM=kept"}));
}

// A copy of our own command processor that the host cannot start, its
// program interpreter named where there is none: EXEC runs what the
// processor would run, so a line, its exit status, a batch file with its
// arguments and an empty line come out as the processor's would.
TEST_F(ExecTest, OurCommandProcessorsWorkIsDoneWithoutStartingIt) {
  std::string image = ReadWholeFile(COMMAND_PATH);
  const std::string interpreter = "/lib64/ld-linux-x86-64.so.2",
                    nowhere = "/nowhere/ld-linux-x86-64.so";
  static_assert(sizeof "/lib64/ld-linux-x86-64.so.2" == sizeof "/nowhere/ld-linux-x86-64.so");
  const size_t at = image.find(interpreter);
  ASSERT_NE(at, std::string::npos);
  image.replace(at, interpreter.size(), nowhere);
  WriteWholeFile(HostPath("COMMAND.COM"), image);
  fs::permissions(HostPath("COMMAND.COM"), fs::perms::owner_all);
  ASSERT_NE(RunHostProcess({HostPath("COMMAND.COM").string(), "/C", "exit 0"}, {}).exitCode, 0);
  WriteHostFile("RUN.BAT", "echo \"$@\" > bat.txt\nexit 5\n");
  const struct {
    std::string_view tail;
    uint16_t code;
    std::string_view file, text;
  } cases[] = {
      {" /C echo ran >line.txt; exit 3", 3, "line.txt", "ran\n"},
      {" /E:512 /c run.bat one  two", 5, "bat.txt", "one two\n"},
      {" /C", 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    ASSERT_EQ(Exec("C:\\COMMAND.COM", c.tail), DosError::None);
    EXPECT_EQ(DosGetReturnCode().Value, c.code);
    if (!c.file.empty()) {
      EXPECT_EQ(ReadHostFile(c.file), c.text);
    }
  }
}

TEST_F(ExecTest, HowTheChildEndedIsTheTerminationType) {
  const struct {
    const char* tail;
    uint16_t answer;
  } cases[] = {
      {" exit=0", 0x0000},    {" exit=255", 0x00FF},
      {" signal=2", 0x0102},   // an interrupt: Ctrl-Break
      {" signal=15", 0x020F},  // any other fatal signal
      {" signal=9", 0x0209},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    ASSERT_EQ(Exec("PROBE.EXE", c.tail), DosError::None);
    EXPECT_EQ(DosGetReturnCode().Value, c.answer);
  }
}

TEST_F(ExecTest, RefusalsAnswerTheirErrorAndLeaveTheChainAsItWas) {
  WriteHostFile("TEXT.EXE", "\x01\x02 not a program");
  fs::permissions(HostPath("TEXT.EXE"), fs::perms::owner_exec, fs::perm_options::add);
  WriteHostFile("PLAIN.EXE", "");
  fs::permissions(HostPath("PLAIN.EXE"), fs::perms::all, fs::perm_options::remove);
  fs::permissions(HostPath("PLAIN.EXE"), fs::perms::owner_read, fs::perm_options::add);
  MakeHostDirectory("DIR.EXE");
  const struct {
    const char* program;
    DosError error;
  } cases[] = {
      {"MISSING.EXE", DosError::FileNotFound}, {"NODIR\\PROBE.EXE", DosError::PathNotFound},
      {"PLAIN.EXE", DosError::AccessDenied},   {"DIR.EXE", DosError::AccessDenied},
      {"TEXT.EXE", DosError::BadFormat},       {"Q:\\PROBE.EXE", DosError::PathNotFound},
  };
  const std::string chain = DescribeMemoryChain();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(Exec(c.program, ""), c.error);
    EXPECT_EQ(DescribeMemoryChain(), chain);
  }
  EXPECT_FALSE(fs::exists(ReportPath()));
}

class ExecShortOfMemoryTest : public ExecTest {
  void Configure(MachineConfig& c) override { c.ChildMemoryKb = 600; }
};

TEST_F(ExecShortOfMemoryTest, TooLittleFreeMemoryAnswersNotEnoughMemory) {
  const std::string chain = DescribeMemoryChain();
  EXPECT_EQ(Exec("PROBE.EXE", ""), DosError::NotEnoughMemory);
  EXPECT_EQ(DescribeMemoryChain(), chain);
  EXPECT_FALSE(fs::exists(ReportPath()));
}

TEST_F(ExecTest, TheChildsBlocksAreOverwrittenAndFreedWhenItEnds) {
  StartTrace();
  const std::string chain = DescribeMemoryChain();
  ASSERT_EQ(Exec("PROBE.EXE", ""), DosError::None);
  EXPECT_EQ(DescribeMemoryChain(), chain);
  ASSERT_EQ(TraceNotes().size(), 1u);
  const std::string& note = TraceNotes()[0];
  ASSERT_EQ(note.rfind("exec psp ", 0), 0u) << note;
  const uint16_t child = uint16_t(std::stoul(note.substr(9, 4), nullptr, 16));
  const std::string owner = ":" + note.substr(9, 4) + ":";
  const size_t environment = note.find(owner), program = note.rfind(owner);
  EXPECT_NE(environment, program) << "the child owns its environment and program block: " << note;
  EXPECT_EQ(note.substr(program - 6, 2), note.substr(9, 2)) << note;
  const auto psp = MemoryBytesAt(FarPtr{child, 0}, 256);
  EXPECT_FALSE(psp[0] == 0xCD && psp[1] == 0x20) << "the child's PSP is gone";
  StopTrace();
}

TEST_F(ExecTest, TheChildGetsTheStandardHandlesAndNoOtherDescriptor) {
  const uint16_t kept = Opened(DosCreate(Name("KEPT.TXT"), 0));
  const uint16_t hidden = Opened(DosOpen(Name("KEPT.TXT"), OpenRead | OpenNoInherit));
  ASSERT_EQ(Exec("PROBE.EXE", ""), DosError::None);
  EXPECT_EQ(ChildDescriptors(), (std::vector<std::string>{"0", "1", "2"}));
  DosClose(kept);
  DosClose(hidden);
}

TEST_F(ExecTest, ARedirectedStandardHandleSharesItsPositionWithTheChild) {
  const uint16_t file = Opened(DosCreate(Name("OUT.TXT"), 0));
  const uint16_t saved = Opened(DosDuplicate(1));
  ASSERT_EQ(DosForceDuplicate(file, 1).Error, DosError::None);
  ASSERT_EQ(Write(file, "before\n").Value, 7);
  ASSERT_EQ(Exec("PROBE.EXE", " out=child err=error"), DosError::None);
  ASSERT_EQ(Write(file, "after\n").Value, 6);
  DosForceDuplicate(saved, 1);
  DosClose(saved);
  DosClose(file);
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "before\nchild\nafter\n");
  const std::vector<std::string> fds = Reported("fd");
  ASSERT_GE(fds.size(), 2u);
  EXPECT_EQ(fds[1], "1 " + fs::canonical(HostPath("OUT.TXT")).string());
}

TEST_F(ExecTest, AFileOnStandardInputIsReadByTheChild) {
  WriteHostFile("IN.TXT", "typed line\r\nrest\n");
  const uint16_t file = Opened(DosOpen(Name("IN.TXT"), OpenRead));
  const uint16_t out = Opened(DosCreate(Name("OUT.TXT"), 0));
  const uint16_t savedIn = Opened(DosDuplicate(0)), savedOut = Opened(DosDuplicate(1));
  DosForceDuplicate(file, 0);
  DosForceDuplicate(out, 1);
  ASSERT_EQ(Exec("PROBE.EXE", " readline"), DosError::None);
  DosForceDuplicate(savedIn, 0);
  DosForceDuplicate(savedOut, 1);
  for (const uint16_t h : {file, out, savedIn, savedOut}) DosClose(h);
  EXPECT_EQ(Reported("stdin"), std::vector<std::string>{"file"});
  EXPECT_EQ(Reported("line"), std::vector<std::string>{"typed line"});
  EXPECT_EQ(ReadHostFile("OUT.TXT"), "line: typed line\n");
}

TEST(SplitCommandTail, SplitsAsTheRunTimeOfADosProgramDoes) {
  const struct {
    std::string_view tail;
    std::vector<std::string> arguments;
  } cases[] = {
      {"", {}},
      {"   \t ", {}},
      {" a  b\tc ", {"a", "b", "c"}},
      {" \"a b\" c", {"a b", "c"}},
      {" x\"y z\"w", {"xy zw"}},
      {" \"\"", {""}},
      {" a\\\"b", {"a\"b"}},
      {" a\\b", {"a\\b"}},
      {" \"open end", {"open end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandTail(c.tail), c.arguments) << c.tail;
}

}  // namespace
