// A booted machine with the run-time console and the screen library started.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/core/memory.h"
#include "dos/runtime/crt.h"
#include "screen/library.h"
#include "screen/screen.h"
#include "tests/support/fixture.h"

class ScreenTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    if (HasFatalFailure()) return;
    StartCrt();
    StartScreenLibrary();
  }

  static FarPtr Cell(unsigned x, unsigned y) {
    return {Screen->VideoSegment, uint16_t((y * TextColumns + x) * 2)};
  }
  static uint8_t CharAt(unsigned x, unsigned y) { return PeekByte(Cell(x, y)); }
  static uint8_t AttrAt(unsigned x, unsigned y) { return PeekByte(Cell(x, y) + 1); }

  // The whole first page, with the bytes a shadow at the bottom right may reach.
  static std::vector<uint8_t> VideoPage() {
    const auto bytes = MemoryBytesAt(FarPtr{Screen->VideoSegment, 0}, 4096);
    return {bytes.begin(), bytes.end()};
  }

  // Every cell different from its neighbours, so a misplaced restore shows.
  static void FillPattern() {
    for (unsigned i = 0; i < 2048; ++i) {
      PokeByte(FarPtr{Screen->VideoSegment, uint16_t(i * 2)}, uint8_t('!' + i % 90));
      PokeByte(FarPtr{Screen->VideoSegment, uint16_t(i * 2 + 1)}, uint8_t(i * 37 + 11));
    }
  }

  static void FillScreen(uint8_t character, uint8_t attribute) {
    FillArea(0, 0, TextColumns - 1, TextRows - 1, attribute, character);
  }
};

// A heap of 256 bytes: too small for any sizeable window.
class SmallHeapTest : public ScreenTest {
 protected:
  ProgramLayout Layout() const override {
    ProgramLayout layout;
    layout.HeapParagraphs = 0x10;
    return layout;
  }
};
