/*
 * Keeps the attributes and banner shared by the screens in globals that PlaceAppearanceRecords
 * must place before the other functions use them; DrawCrossLine also needs SetSchedulerColors
 * first.
 */
#include "scheduler/appearance.h"

#include "screen/screen.h"

Global<uint8_t> NormalColor;
Global<uint8_t> WarningColor;
Global<CountedString<80>> Banner;

namespace {

constexpr uint8_t ColorNormal = 0x1F, ColorWarning = 0x4F;  // bright white on blue, on red
constexpr uint8_t MonoNormal = 0x07, MonoWarning = 0x70;    // light grey on black, inverse

}  // namespace

void PlaceAppearanceRecords() {
  PlaceGlobal(NormalColor);
  PlaceGlobal(WarningColor);
  PlaceGlobal(Banner);
}

void SetSchedulerColors() {
  // Screen must be set up by now; any nonzero IsColor picks the colour pair.
  const bool color = Screen->IsColor != 0;
  *NormalColor = color ? ColorNormal : MonoNormal;
  *WarningColor = color ? ColorWarning : MonoWarning;
}

void BuildBanner() {
  Banner->Assign("■■■ ZYKLO-STAR "_cp437);
  Banner->Append(ProgramVersion);
  // ProgramVersion already ends in a blank, so two blanks precede the maker notice.
  Banner->Append(" "_cp437);
  Banner->Append(MakerNotice);
  Banner->Append(" ■■■"_cp437);
}

void DrawCrossLine(uint8_t row, uint8_t left, uint8_t line, uint8_t right) {
  const uint8_t normal = *NormalColor;
  const ScreenBox inside = InsideFrame(WholeScreen);
  PutCell(WholeScreen.X1, row, left, normal);
  FillArea(inside.X1, row, inside.X2, row, normal, line);
  PutCell(WholeScreen.X2, row, right, normal);
}
