// A freshly booted machine per test: headless console, virtual clock, a
// fixed date, and a temporary host directory as drive C:.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dos/core/config.h"
#include "dos/core/types.h"
#include "dos/kernel/loader.h"
#include "tests/support/test_config.h"

// A host directory removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class MachineTest : public ::testing::Test {
 protected:
  // Change the configuration before the machine boots.
  virtual void Configure(MachineConfig&) {}
  // The program the machine loads (a full DOS path) and its layout.
  virtual std::string ProgramPath() const { return "C:\\TEST.EXE"; }
  virtual ProgramLayout Layout() const { return {}; }
  // Arguments after argument 0, and NAME=value strings in DOS form.
  virtual std::vector<std::string> Arguments() const { return {}; }
  virtual std::vector<std::string> Environment() const { return {}; }

  void SetUp() override;
  void TearDown() override;

  // Host path of a file below the C: directory ("SUB/FILE.DAT").
  std::filesystem::path HostPath(std::string_view relative) const;
  void WriteHostFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadHostFile(std::string_view relative) const;

  TempDir root;
  MachineConfig config;
};

// A whole host file, and one written whole (with its directories).
std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// A counted string with a NUL behind its text, in the program's heap.
FarPtr CountedInHeap(std::string_view text);

// Runs code as the loaded program; answers its exit code (Halt, RunError)
// or 0 when it returns normally.
int RunAsProgram(void (*body)());
