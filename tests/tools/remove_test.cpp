// mkinstall remove on installations a package made, as real processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/tools/mkinstall_fixture.h"

using namespace dos;

namespace {

using namespace mkinstall_test;

// An installation of a small tree in target.
class RemoveTest : public MkinstallTest {
 protected:
  // The log of this installation lists five members: PROG.EXE, SUB, its two files and NOTES.LNK,
  // and the tests below count on that. A failed ASSERT here ends SetUp and keeps the test body
  // from running on a half-made installation.
  void SetUp() override {
    WriteWholeFile(source / "PROG.EXE", "program");
    WriteWholeFile(source / "SUB" / "DATA.BIN", "data");
    WriteWholeFile(source / "SUB" / "NOTES.TXT", "notes");
    // The link text is relative, so it resolves inside target just as it does inside source.
    fs::create_symlink("SUB/NOTES.TXT", source / "NOTES.LNK");
    ASSERT_EQ(Mkinstall({"pack", "source"}, work.Path()).exitCode, 0);
    const Outcome run = RunPackage(work.Path() / "INSTALL.DAT", target);
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
};

TEST_F(RemoveTest, AnUntouchedInstallationGoesWhole) {
  const Outcome removed = Mkinstall({"remove", "target"}, work.Path());
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  // The directory SUB and the link count as members, the log does not.
  EXPECT_NE(removed.output.find("removed 5 members and INSTALL.LOG"), std::string::npos)
      << removed.output;
  EXPECT_FALSE(fs::exists(target)) << "empty at the end, so it goes too";
}

TEST_F(RemoveTest, WhatChangedOrWasAddedStaysAndIsNamed) {
  WriteWholeFile(target / "SUB" / "NOTES.TXT", "my own notes");
  WriteWholeFile(target / "SUB" / "MINE.TXT", "added");
  fs::remove(target / "NOTES.LNK");
  // Old and new link both lead to an existing file and differ only in the path they hold, so the
  // link itself has to be compared.
  fs::create_symlink("PROG.EXE", target / "NOTES.LNK");
  const Outcome removed = Mkinstall({"remove", "target"}, work.Path());
  EXPECT_EQ(removed.exitCode, 1);
  for (const char* kept :
       {"kept SUB/NOTES.TXT: changed since it was installed",
        "kept NOTES.LNK: changed since it was installed", "kept SUB: holds what was not installed"})
    EXPECT_NE(removed.output.find(kept), std::string::npos) << removed.output;
  // One changed member does not stop the others: PROG.EXE and SUB/DATA.BIN are gone. INSTALL.LOG
  // has to stay, since the second remove below works from it.
  EXPECT_EQ(NamesIn(target), (std::set<std::string>{"INSTALL.LOG", "NOTES.LNK", "SUB",
                                                    "SUB/MINE.TXT", "SUB/NOTES.TXT"}));
  EXPECT_EQ(ReadWholeFile(target / "SUB" / "NOTES.TXT"), "my own notes");

  // Once the user's own files are gone, the rest goes; gone members are no fault.
  fs::remove(target / "SUB" / "MINE.TXT");
  fs::remove(target / "SUB" / "NOTES.TXT");
  fs::remove(target / "NOTES.LNK");
  const Outcome again = Mkinstall({"remove", "target"}, work.Path());
  EXPECT_EQ(again.exitCode, 0) << again.output;
  EXPECT_FALSE(fs::exists(target));
}

// A member is never reached through a link: a directory swapped for a
// link to a copy elsewhere keeps that copy.
TEST_F(RemoveTest, NothingIsRemovedThroughALink) {
  const fs::path elsewhere = work.Path() / "elsewhere";
  // A rename leaves both files exactly as installed, so comparing their contents would find
  // nothing changed. Only noticing that SUB is now a link can keep them.
  fs::rename(target / "SUB", elsewhere);
  fs::create_symlink(elsewhere, target / "SUB");
  const Outcome removed = Mkinstall({"remove", "target"}, work.Path());
  EXPECT_EQ(removed.exitCode, 1);
  EXPECT_EQ(ReadWholeFile(elsewhere / "DATA.BIN"), "data");
  EXPECT_EQ(ReadWholeFile(elsewhere / "NOTES.TXT"), "notes");
}

// A log that is no success log, or names what a package could not have
// installed, removes nothing.
TEST_F(RemoveTest, ALogThatCannotBeTrustedRemovesNothing) {
  // It lies beside target, where the name ../outside.txt in a log leads.
  WriteWholeFile(work.Path() / "outside.txt", "keep");
  const std::string good = ReadWholeFile(target / "INSTALL.LOG");
  const std::string line = "file 0644 4 " + std::string(64, '0');
  const struct {
    const char* name;
    std::string log;
    const char* says;
  } cases[] = {
      {"failure", "failed: the package was refused; nothing was written\n",
       "the log of a failed installation"},
      {"climbs out", "installed: 1 members\n" + line + " ../outside.txt\n",
       "line 2: the name is not one a package may install"},
      {"absolute", "installed: 1 members\n" + line + " /etc/passwd\n", "line 2: the name"},
      {"a blank in a name", "installed: 1 members\n" + line + " a b\n", "line 2: expected"},
      {"miscounted", "installed: 2 members\n" + good.substr(good.find('\n') + 1),
       "it names 2 members but lists 5"},
      {"cut short", good.substr(0, good.size() - 1), "does not end"},
  };
  for (const auto& c : cases) {
    WriteWholeFile(target / "INSTALL.LOG", c.log);
    const Outcome removed = Mkinstall({"remove", "target"}, work.Path());
    EXPECT_EQ(removed.exitCode, 1) << c.name;
    EXPECT_NE(removed.output.find(c.says), std::string::npos) << c.name << ": " << removed.output;
    EXPECT_NE(removed.output.find("nothing was removed"), std::string::npos) << removed.output;
    // Five members and the log. As every refusal leaves all six in place, one installation serves
    // all the cases.
    EXPECT_EQ(NamesIn(target).size(), 6u) << c.name;
  }
  EXPECT_EQ(ReadWholeFile(work.Path() / "outside.txt"), "keep");
}

}  // namespace
