// What every Scheduler screen shares: the version, the two colours, the
// banner and the centring of texts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dos/core/cp437.h"
#include "dos/hostoptions.h"
#include "dos/runtime/countedstring.h"
#include "dos/runtime/global.h"
#include "screen/screen.h"

inline constexpr auto ProgramVersion = "1.50 "_cp437;
static_assert(std::ranges::equal(ProgramVersion.Span().first(ProgramVersion.size - 1),
                                 ReleaseVersion, [](uint8_t a, char b) { return a == uint8_t(b); }),
              "the version shown is the release's, with a blank behind it");
// In the banner and on the countdown screen, where it has 24 columns.
inline constexpr auto MakerNotice = "(C) 1995 ZYKLO-SOFT"_cp437;

inline constexpr ScreenBox WholeScreen{0, 0, 79, 24};

// Attributes of every Scheduler screen, set once by SetSchedulerColors.
extern Global<uint8_t> NormalColor;
extern Global<uint8_t> WarningColor;
// Built once at start, never changed.
extern Global<CountedString<80>> Banner;

void PlaceAppearanceRecords();
void SetSchedulerColors();
void BuildBanner();

// A line across the screen in NormalColor, joined to the frame by the
// characters in its first and last column.
void DrawCrossLine(uint8_t row, uint8_t left, uint8_t line, uint8_t right);

// Blanks alternately in front and behind until the text is width long.
template <size_t N>
void CenterPad(CountedString<N>& text, uint8_t width) {
  const size_t target = std::min<size_t>(width, N);
  while (text.Length() < target) {
    PadLeft(text, text.Length() + 1, ' ');
    if (text.Length() < target) text.Append(' ');
  }
}
