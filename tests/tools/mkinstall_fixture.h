// What the tests of mkinstall and its packages share: the real programs
// run as processes, a package run as the installer runs it or by hand,
// and packages made by hand behind the real extractor.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/hostprocess.h"
#include "tools/mkinstall/hostfiles.h"
#include "tools/mkinstall/packageformat.h"

namespace mkinstall_test {

namespace fs = std::filesystem;

using Outcome = ProcessOutcome;

// Runs a program with arguments in a directory, in the test's environment
// with the settings given ("NAME=value") in place of its own.
inline Outcome RunProgram(const std::string& program, std::vector<std::string> arguments,
                          const fs::path& directory,
                          const std::vector<std::string>& settings = {}) {
  arguments.insert(arguments.begin(), program);
  std::vector<std::string> environment = settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    bool replaced = false;
    for (const std::string& setting : settings)
      replaced = replaced || variable.substr(0, variable.find('=') + 1) ==
                                 std::string_view(setting).substr(0, setting.find('=') + 1);
    if (!replaced) environment.emplace_back(variable);
  }
  return RunHostProcess(arguments, environment, directory);
}

inline Outcome Mkinstall(std::vector<std::string> arguments, const fs::path& directory) {
  return RunProgram(MKINSTALL_PATH, std::move(arguments), directory);
}

// Runs a package as the installer does: a copy as an executable program,
// started in the directory it unpacks into.
inline Outcome RunPackage(const fs::path& package, const fs::path& target,
                          const std::vector<std::string>& settings = {}) {
  fs::create_directories(target);
  const fs::path copy = target / "QMV$INST.EXE";
  fs::copy_file(package, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all);
  Outcome outcome = RunProgram(copy.string(), {}, target, settings);
  fs::remove(copy);
  return outcome;
}

// Runs a package by hand, as a user would, in a directory of its own.
// As made by pack, which makes a package executable.
inline Outcome RunByHand(const fs::path& package, std::vector<std::string> arguments,
                         const fs::path& directory) {
  return RunProgram(package.string(), std::move(arguments), directory);
}

inline std::string InstallLogOf(const fs::path& target) {
  return fs::exists(target / "INSTALL.LOG") ? ReadWholeFile(target / "INSTALL.LOG") : "";
}

// The names in a directory, all the way down, relative to it.
inline std::set<std::string> NamesIn(const fs::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(directory))
    names.insert(entry.path().lexically_relative(directory).string());
  return names;
}

inline struct stat Stat(const fs::path& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

class MkinstallTest : public ::testing::Test {
 protected:
  TempDir work;
  // What is packed, and where it is installed.
  fs::path source = work.Path() / "source";
  fs::path target = work.Path() / "target";
};

// Members made by hand, behind the real extractor.
struct HandMember {
  std::string path;
  mode_t type;
  std::string linkTarget;
};

inline std::string HandMadePackage(const std::vector<HandMember>& members) {
  std::string archiveBytes(1 << 20, '\0');
  size_t used = 0;
  struct archive* archive = archive_write_new();
  archive_write_set_format_pax(archive);
  archive_write_open_memory(archive, archiveBytes.data(), archiveBytes.size(), &used);
  for (const HandMember& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.path.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, member.type == AE_IFDIR ? 0755 : 0644);
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.linkTarget.c_str());
    if (member.type == AE_IFREG) {
      if (!member.linkTarget.empty()) archive_entry_set_hardlink(entry, member.linkTarget.c_str());
      archive_entry_set_size(entry, 4);
    }
    archive_write_header(archive, entry);
    if (member.type == AE_IFREG) archive_write_data(archive, "evil", 4);
    archive_entry_free(entry);
  }
  archive_write_close(archive);
  archive_write_free(archive);
  archiveBytes.resize(used);
  std::string data = ReadWholeFile(MKINSTALL_EXTRACTOR_PATH);
  const ArchiveFooter footer = MakeFooter(uint32_t(data.size()), uint32_t(archiveBytes.size()));
  data += archiveBytes;
  data.append(reinterpret_cast<const char*>(&footer), sizeof footer);
  return Sealed(data);
}

// A hand-made package as a file that runs, as pack makes one.
inline void WriteHandMadePackage(const fs::path& at, const std::vector<HandMember>& members) {
  WriteWholeFile(at, HandMadePackage(members));
  fs::permissions(at, fs::perms::owner_all);
}

}  // namespace mkinstall_test
