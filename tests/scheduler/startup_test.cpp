/*
 * Checks three start-up steps of the scheduler against a test machine: choosing its two text
 * colours, assembling the banner and recognising the automatic-mode argument. The parameterised
 * fixtures pass their case to the machine through overridden hooks, so the adapter or the command
 * line is in place before the test body runs. The steps leave their results in shared records
 * reached through pointers, which PlaceSchedulerRecords has to set up before they are written or
 * read.
 */
#include "scheduler/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/runtime/crt.h"
#include "scheduler/appearance.h"
#include "screen/library.h"
#include "screen/screen.h"
#include "tests/support/fixture.h"

using namespace dos;

namespace {

// One adapter and the two text attributes expected for it; name becomes the suffix of the test's
// name.
struct ColorCase {
  const char* name;
  VideoAdapter adapter;
  uint8_t normal, warning;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failures instead
// of a raw byte dump.
void PrintTo(const ColorCase& c, std::ostream* out) { *out << c.name; }

class SchedulerColors : public MachineTest, public ::testing::WithParamInterface<ColorCase> {
 protected:
  void Configure(MachineConfig& c) override { c.Video = GetParam().adapter; }
};

// The order matters: the runtime and the screen library start first, then the records are placed,
// and only then can SetSchedulerColors store into NormalColor and WarningColor.
TEST_P(SchedulerColors, FollowTheAdapter) {
  StartCrt();
  StartScreenLibrary();
  PlaceSchedulerRecords();
  SetSchedulerColors();
  EXPECT_EQ(*NormalColor, GetParam().normal);
  EXPECT_EQ(*WarningColor, GetParam().warning);
}

// The third case has the same expectations as Mono: a ColorMono adapter has to get 0x07 and 0x70,
// not the 0x1F and 0x4F of Color.
INSTANTIATE_TEST_SUITE_P(
    Adapters, SchedulerColors,
    ::testing::Values(
        ColorCase{.name = "Color", .adapter = VideoAdapter::Color, .normal = 0x1F, .warning = 0x4F},
        ColorCase{.name = "Mono", .adapter = VideoAdapter::Mono, .normal = 0x07, .warning = 0x70},
        ColorCase{.name = "ColorWithMonoEquipment",
                  .adapter = VideoAdapter::ColorMono,
                  .normal = 0x07,
                  .warning = 0x70}),
    [](const auto& info) { return std::string(info.param.name); });

class BannerTest : public MachineTest {};

TEST_F(BannerTest, NamesProgramAndVersionBetweenTheMarks) {
  PlaceSchedulerRecords();
  BuildBanner();
  const std::string_view banner = Banner->View();
  // The opening is 20 bytes long: three marks, a space, ten for the name, a space, four for the
  // version and a space. A second space follows at index 20.
  EXPECT_EQ(banner.substr(0, 20), "\xFE\xFE\xFE ZYKLO-STAR 1.50 ");
  EXPECT_EQ(banner.substr(20, 1), " ");
  EXPECT_EQ(banner.substr(banner.size() - 4), " \xFE\xFE\xFE");
  // A maker notice stands between the version and the closing marks.
  ASSERT_GT(banner.size(), 25u);
  // The notice lies between 21 leading and 4 trailing bytes, hence the 25. The assertion above
  // keeps the subtraction from wrapping and leaves at least one character for front() and back().
  const std::string_view notice = banner.substr(21, banner.size() - 25);
  EXPECT_NE(notice.front(), ' ');
  EXPECT_NE(notice.back(), ' ');
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> arguments;
  bool automatic;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class FirstArgument : public MachineTest, public ::testing::WithParamInterface<ArgumentCase> {
 protected:
  // Supplies the case's arguments as the command line of the test machine.
  std::vector<std::string> Arguments() const override { return GetParam().arguments; }
};

TEST_P(FirstArgument, SelectsTheAutomaticPass) {
  EXPECT_EQ(AutoModeRequested(), GetParam().automatic);
}

// Case is ignored, but the whole first argument has to match: "/AUTOX" fails although it starts
// correctly, and "/AUTO" in second place does not count. An empty command line gives false.
INSTANTIATE_TEST_SUITE_P(Cases, FirstArgument,
                         ::testing::Values(ArgumentCase{"Upper", {"/AUTO"}, true},
                                           ArgumentCase{"Lower", {"/auto"}, true},
                                           ArgumentCase{"Mixed", {"/Auto"}, true},
                                           ArgumentCase{"WithSecond", {"/AUTO", "EXTRA"}, true},
                                           ArgumentCase{"NoSlash", {"AUTO"}, false},
                                           ArgumentCase{"Dash", {"-AUTO"}, false},
                                           ArgumentCase{"Longer", {"/AUTOX"}, false},
                                           ArgumentCase{"SecondOnly", {"X", "/AUTO"}, false},
                                           ArgumentCase{"None", {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
