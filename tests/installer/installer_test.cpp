/*
 * Checks how the installer reads its configuration record, shows its error messages and ends. Each
 * configuration test writes an INSTALL.CFG through the host, runs ReadInstallerConfig as a program
 * and then looks at the global records and at the screens kept by the key spy. The spy's list
 * grows with every wait, so a test that expects a message twice clears it in between. The message
 * and ending tests first paint the screen, so that restoring or clearing it can be told from a
 * screen that was blank all along.
 */
#include <cstring>
#include <string>

#include "dos/console/screendump.h"
#include "dos/core/cp437.h"
#include "dos/core/memory.h"
#include "dos/runtime/runtime.h"
#include "tests/installer/installer_fixture.h"

using namespace dos;

namespace {

constexpr auto Banner = "ZYKLO-INSTALL 1.00  (C) 1995 ZYKLO-SOFT";

std::string Bytes(const InstallerConfigRecord& config) {
  return std::string(reinterpret_cast<const char*>(&config), sizeof config);
}

InstallerConfigRecord PlainConfig() {
  InstallerConfigRecord config{};
  config.ProgramTitle.Assign(Utf8ToCp437("MEIN PROGRAMM 2.0"));
  config.DefaultTarget.Assign("d:\\meinprog");
  for (size_t i = 1; i <= InfoLineCount; ++i)
    config.InfoLine(i).Assign(Utf8ToCp437("Zeile " + std::to_string(i) + " äöü"));
  config.InfoLine(4) = CountedString<70>{};
  // Stored unsigned as 0xFFFFFFFB; Space() reads the same bits as -5.
  config.RequiredSpace = uint32_t(-5);
  config.ClosingLine.Assign(Utf8ToCp437("Viel Vergnügen!"));
  return config;
}

// Descrambling a plain record gives the stored form, because applying it twice gives the text
// back. The record is passed by value, so the caller's stays plain.
std::string StoredConfig(InstallerConfigRecord config) {
  DescrambleConfigTexts(config);
  return Bytes(config);
}

class ConfigTest : public InstallerTest {
 protected:
  void Configure(MachineConfig& machine) override { machine.StartDirectory = "C:\\SETUP"; }
  void SetUp() override {
    std::filesystem::create_directories(root.Path() / "SETUP");
    InstallerTest::SetUp();
  }
  std::vector<std::string> Environment() const override { return {"PATH=C:\\OTHER"}; }

  // The exit code is 0 after a good read and after message 7 alike, so a caller must also look at
  // KeyWaitScreens.
  static int Read() {
    return RunAsProgram([] { ReadInstallerConfig(); });
  }

  void ExpectMessage7AndTheEnd(int code) {
    EXPECT_EQ(code, 0);
    ASSERT_EQ(KeyWaitScreens.size(), 1u);
    EXPECT_EQ(Cells(KeyWaitScreens[0], 16, 11, std::strlen(MessageTexts[6])), MessageTexts[6]);
    EXPECT_EQ(Row(ScreenDump(), 0).substr(0, std::strlen(Banner)), Banner);
  }
};

TEST_F(ConfigTest, OneRecordIsReadAndUnscrambled) {
  for (size_t extra : {0u, 16u}) {
    WriteHostFile("SETUP/INSTALL.CFG", StoredConfig(PlainConfig()) + std::string(extra, '\x55'));
    ASSERT_EQ(Read(), 0);
    EXPECT_TRUE(KeyWaitScreens.empty());
    EXPECT_EQ(Bytes(*InstallerConfig), Bytes(PlainConfig())) << extra << " bytes behind the record";
    EXPECT_EQ(Installer->StartDirectory, "C:\\SETUP");
    EXPECT_EQ(Installer->TargetDirectory, "d:\\meinprog") << "shown as stored";
    EXPECT_EQ(InstallerConfig->Space(), -5);
  }
}

TEST_F(ConfigTest, AShortOrMissingFileGivesMessage7) {
  // A whole, valid record in the PATH directory: message 7 all the same shows that PATH is not
  // searched.
  WriteHostFile("OTHER/INSTALL.CFG", StoredConfig(PlainConfig()));
  ExpectMessage7AndTheEnd(Read());
  KeyWaitScreens.clear();
  WriteHostFile("SETUP/INSTALL.CFG", StoredConfig(PlainConfig()).substr(0, 683));
  ExpectMessage7AndTheEnd(Read());
}

TEST_F(ConfigTest, ALengthAboveTheCapacityGivesTheWholeField) {
  InstallerConfigRecord stored{};
  // The fill covers the length bytes as well, so the lengths under test are set after it.
  std::memset(&stored, 'x' ^ ConfigSecondKey, sizeof stored);
  // Positions 2, 4 and so on to 60 get 'y' under the first key and the odd ones keep 'x' under the
  // second, so the title reads "xy" thirty times.
  for (size_t i = 1; i < 60; i += 2) stored.ProgramTitle.At(i + 1) = uint8_t('y' ^ ConfigFirstKey);
  stored.ProgramTitle.length = 200;
  stored.DefaultTarget.length = 0;
  WriteHostFile("SETUP/INSTALL.CFG", Bytes(stored));
  ASSERT_EQ(Read(), 0);
  std::string title;
  for (size_t i = 0; i < 30; ++i) title += "xy";
  EXPECT_EQ(InstallerConfig->ProgramTitle.length, 60);
  EXPECT_EQ(InstallerConfig->ProgramTitle, title);
  EXPECT_TRUE(Installer->TargetDirectory.Empty());
}

class MessageTest : public InstallerTest, public ::testing::WithParamInterface<int> {};

TEST_P(MessageTest, WindowWithTheTextWaitsForAKeyAndRestores) {
  const int code = GetParam();
  FillArea(0, 0, 79, 24, 0x1F, 178);
  const std::string before = ScreenDump();
  ShowInstallError(InstallError(code));
  ASSERT_EQ(KeyWaitScreens.size(), 1u);
  const std::string& shown = KeyWaitScreens[0];
  const std::string text = MessageTexts[code - 1];
  EXPECT_EQ(Cells(shown, 3, 9, 2), "▓┌");
  EXPECT_EQ(Cells(shown, 31, 9, 18), "┤ FEHLER-MELDUNG ├");
  // An umlaut is two bytes in UTF-8 but one cell on the screen, so the cells are counted in code
  // page 437.
  EXPECT_EQ(Cells(shown, 16, 11, Utf8ToCp437(text).size()), text);
  EXPECT_EQ(Cells(shown, 6, 12, 7), "<TASTE>");
  EXPECT_EQ(Cells(shown, 75, 10, 3), "│▓▓") << "the shadow dims, keeps the characters";
  for (unsigned x : {4u, 16u, 31u, 75u}) EXPECT_EQ(Attributes(shown, x, 11), "4F") << x;
  EXPECT_EQ(Attributes(shown, 76, 11), "07") << "shadow";
  EXPECT_EQ(ScreenDump(), before);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, MessageTest, ::testing::Range(1, 8));

TEST_F(InstallerTest, FinishClosesEveryWindowAndEndsWithTheBanner) {
  FillArea(0, 0, 79, 24, 0x1F, 178);
  OpenShadowWindow(10, 2, 69, 4, 0x0E, FrameStyle::Single, 0x0E);
  OpenShadowWindow(3, 7, 76, 17, 0x0B, FrameStyle::Single, 0x0A);
  CursorHidden();
  EXPECT_EQ(RunAsProgram([] { FinishInstaller(); }), 0);
  EXPECT_EQ(Screen->WindowStack.Count, 0);
  const std::string screen = ScreenDump();
  EXPECT_EQ(Row(screen, 0), std::string(Banner) + std::string(80 - std::strlen(Banner), ' '));
  for (unsigned y = 1; y < 25; ++y) EXPECT_EQ(Row(screen, y), std::string(80, ' ')) << "row " << y;
  EXPECT_EQ(PeekBios(Bda::CursorShape + 1), 6);
  EXPECT_EQ(PeekBios(Bda::CursorShape), 7);
  EXPECT_EQ(PeekBios(Bda::CursorPosition + 1), 1) << "the line ends";
}

}  // namespace
