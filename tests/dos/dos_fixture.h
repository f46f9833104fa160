// A booted machine with helpers for calling the DOS services as a program
// does: names as ASCIIZ text in simulated memory, data through a buffer of
// the program's heap.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dos/core/memory.h"
#include "dos/kernel/calls.h"
#include "dos/runtime/runtime.h"
#include "tests/support/fixture.h"

class DosTest : public MachineTest {
 protected:
  static constexpr uint16_t BufferBytes = 0x8000;

  void SetUp() override {
    MachineTest::SetUp();
    buffer = GetMem(BufferBytes);
    ASSERT_FALSE(buffer.IsNil());
  }

  static FarPtr Name(std::string_view text, unsigned slot = 0) {
    return dos::ScratchAsciiz(text, slot);
  }

  // The handle of a file opened or created; fails the test otherwise.
  static uint16_t Opened(DosAnswer answer) {
    EXPECT_EQ(answer.Error, DosError::None);
    return answer.Value;
  }

  DosAnswer Write(uint16_t handle, std::string_view text) const {
    const auto bytes = MemoryBytesAt(buffer, uint32_t(text.size()));
    std::copy(text.begin(), text.end(), bytes.begin());
    return DosWrite(handle, buffer, uint16_t(text.size()));
  }

  // What a read of count bytes gives; the error in error when it fails.
  std::string Read(uint16_t handle, uint16_t count, DosError* error = nullptr) const {
    const DosAnswer answer = DosRead(handle, buffer, count);
    if (error) *error = answer.Error;
    if (!answer.Ok()) return {};
    const auto bytes = MemoryBytesAt(buffer, answer.Value);
    return {bytes.begin(), bytes.end()};
  }

  void MakeHostDirectory(std::string_view relative) const {
    std::filesystem::create_directories(HostPath(relative));
  }

  FarPtr buffer;
};
