/*
 * Drives the yes/no question and the text input field with queued keystrokes and checks their
 * answers, screen contents, cursor and tones. Keys have to be queued before a dialog is called, as
 * the call returns only when a key ends it. To look at the screen while a dialog is up, the tests
 * replace the library's key-reading hook with a function that runs checks and then reads the real
 * key. Edit options, edit state and exit flags are shared records: the options are set before the
 * call, the others are read after it.
 */
#include "screen/dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dos/bios/speaker.h"
#include "dos/bios/video.h"
#include "dos/console/console.h"
#include "dos/core/cp437.h"
#include "tests/screen/screen_fixture.h"

using namespace dos;

namespace {

// Counts the 50 Hz tones recorded so far. The total keeps growing, so a test for one dialog takes
// the difference between two calls.
size_t ErrorTones() {
  size_t n = 0;
  for (const ToneRecord& tone : RecordedTones()) n += tone.Hertz == 50 ? 1 : 0;
  return n;
}

std::string Text(std::span<const uint8_t> bytes) { return Cp437ToUtf8(bytes); }

// Runs code at the first key the dialog reads, while its screen is up.
std::function<void()> atFirstKey;
// The callback is cleared after its first run, so later keys of the same dialog pass straight
// through to ReadKey. The hook is a plain function pointer and can't carry captures, which is why
// the callback sits in a global.
uint8_t WatchedKey() {
  if (atFirstKey) {
    atFirstKey();
    atFirstKey = nullptr;
  }
  return ReadKey();
}

// Installs WatchedKey for every test and offers a way to read screen text.
class DialogTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this check keeps the hook
    // from being written to a Screen that may not be ready.
    if (HasFatalFailure()) return;
    Screen->ReadKeyHook = WatchedKey;
  }
  void TearDown() override {
    // Drops a callback that never ran, as it may hold references to locals of a finished test.
    atFirstKey = nullptr;
    ScreenTest::TearDown();
  }

  // Reads length cells from column x of row y and converts them to UTF-8, so expectations can be
  // written with line-drawing characters.
  static std::string Row(unsigned x, unsigned y, unsigned length) {
    std::string bytes;
    for (unsigned i = 0; i < length; ++i) bytes.push_back(char(CharAt(x + i, y)));
    return Text({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
};

// Keys to type, the preselected button and the answer expected.
struct QuestionCase {
  const char* keys;
  bool defaultYes;
  bool answer;
};

TEST_F(DialogTest, AskYesNoAnswersByKey) {
  // J and N answer at once, whatever is highlighted, and ESC means no. LEFT selects yes and RIGHT
  // selects no for a following ENTER, so {RIGHT}{ENTER} turns a default yes into no. Other keys
  // are ignored.
  const QuestionCase cases[] = {
      {"j", false, true},
      {"J", false, true},
      {"n", true, false},
      {"N", true, false},
      {"{ESC}", true, false},
      {"{ENTER}", true, true},
      {"{ENTER}", false, false},
      {"{RIGHT}{ENTER}", true, false},
      {"{LEFT}{ENTER}", false, true},
      {"{LEFT}{RIGHT}{LEFT}n", false, false},
      {"xy{F1}{UP} {ENTER}", true, true},
      {"ä{TAB}{ENTER}", false, false},
  };
  // A patterned screen makes any cell the dialog fails to restore show up; blank cells could hide
  // it.
  FillPattern();
  const auto before = VideoPage();
  for (const QuestionCase& c : cases) {
    ASSERT_TRUE(PushKeys(c.keys));
    EXPECT_EQ(AskYesNo("Weiter ?"_cp437, 11, 0x4F, 0x1F, c.defaultYes), c.answer)
        << c.keys << " default " << c.defaultYes;
    const auto after = VideoPage();
    // Looks for the first differing byte, so a failure reports one offset instead of dumping the
    // whole page.
    size_t first = 0;
    while (first < after.size() && after[first] == before[first]) ++first;
    EXPECT_EQ(first, after.size()) << c.keys << ": the screen comes back";
    // The dialog has to close its own window, or the next round would start on top of it.
    EXPECT_EQ(Screen->WindowStack.Count, 0);
  }
}

// Question length and the columns of the window's left and right border.
struct QuestionWindowCase {
  size_t length;
  unsigned left, right;
};

// The window is 4 columns wider than the question, rounded up to an even width and at least 24,
// and centred on 80 columns: 40 characters give columns 18 to 61, 41 need 46 columns, 17 to 62,
// and both 20 and 7 give 28 to 51. Title and buttons stay in the same columns for every width.
TEST_F(DialogTest, AskYesNoWindowFitsTheQuestionAndKeepsItsButtonsInPlace) {
  for (const QuestionWindowCase c :
       {QuestionWindowCase{41, 17, 62}, {40, 18, 61}, {20, 28, 51}, {7, 28, 51}}) {
    const std::string question(c.length, 'Q');
    // Captures by reference are fine here because the callback runs inside the AskYesNo call
    // below, while question and c still exist.
    atFirstKey = [&] {
      EXPECT_EQ(CharAt(c.left, 5), 0xDA) << c.length;
      EXPECT_EQ(CharAt(c.right, 9), 0xD9) << c.length;
      EXPECT_EQ(CharAt(c.left + 2, 6), 'Q');
      EXPECT_EQ(Row(35, 5, 9), "┤ FRAGE ├");
      EXPECT_EQ(Row(31, 8, 16), "(J)A      (N)EIN");
      // Default yes: the highlight on the yes button, one cell on each side.
      for (unsigned x = 30; x <= 35; ++x) EXPECT_EQ(AttrAt(x, 8), 0x70) << x;
      // The no button fills columns 41 to 46; with one cell on each side, 40 to 47 keep the normal
      // colour.
      for (unsigned x = 40; x <= 47; ++x) EXPECT_EQ(AttrAt(x, 8), 0x4F) << x;
    };
    ASSERT_TRUE(PushKeys("j"));
    const auto bytes = reinterpret_cast<const uint8_t*>(question.data());
    EXPECT_TRUE(AskYesNo({bytes, question.size()}, 5, 0x70, 0x4F, true));
  }
}

// One edit: start text, options, keys, and what it leaves.
struct EditCase {
  // The name also becomes part of the test's name, so it may hold only letters and digits and has
  // to be unique within its table.
  const char* name;
  const char* start = "";
  // width is the number of visible columns, maxLength the limit for the text; they differ mainly
  // in scrolling cases.
  uint8_t width, maxLength;
  const char* keys;
  const char* text;
  // Counted from 1, so a cursor behind a three-character text is at 4.
  uint8_t position;
  const char* exit = "";  // the exit flags set, by name
  // How many refused keys have to sound the error tone.
  size_t tones = 0;
  // Runs before the edit to change the shared options; by default it changes nothing.
  std::function<void()> options = [] {};
};

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// Joins the names of the set flags with spaces in a fixed order, so one comparison also catches a
// flag that should not be set. No flag gives an empty string.
std::string ExitFlagNames() {
  const EditExitFlagsRecord& e = *EditExitFlags;
  std::string names;
  const std::pair<uint8_t, const char*> flags[] = {
      {e.ExitEsc, "Esc"},         {e.ExitUp, "Up"}, {e.ExitDown, "Down"}, {e.ExitTab, "Tab"},
      {e.ExitBackTab, "BackTab"}, {e.ExitF1, "F1"}, {e.ExitF2, "F2"},     {e.ExitF10, "F10"}};
  for (const auto& [set, name] : flags)
    if (set) names += names.empty() ? name : std::string(" ") + name;
  return names;
}

class EditFieldTest : public DialogTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditFieldTest, LeavesTextPositionAndExitFlags) {
  const EditCase& c = GetParam();
  // Options go in before the call, since EditField takes them from the shared record and not from
  // its parameters.
  c.options();
  CountedString<100> text;
  // Converting first makes an umlaut one byte and one position: the five letters of Grüße leave
  // the cursor at 6.
  text.Assign(Utf8ToCp437(c.start));
  ASSERT_TRUE(PushKeys(c.keys));
  const size_t tonesBefore = ErrorTones();
  EditField(text, c.maxLength, c.width, 10, 5);
  EXPECT_EQ(Text(text.Text()), c.text);
  EXPECT_EQ(EditState->Position, c.position);
  EXPECT_EQ(ExitFlagNames(), c.exit);
  EXPECT_EQ(ErrorTones() - tonesBefore, c.tones);
  // Without scrolling, the field pads the string's storage with spaces up to its width, although
  // Length() excludes them. At() is used here to look behind the counted text.
  if (!EditOptions->ScrollMode) {
    for (size_t i = text.Length() + 1; i <= c.width; ++i) EXPECT_EQ(text.At(i), ' ') << i;
  }
  // A field that ended too early would leave keys in the queue, even if the text happened to be
  // right.
  EXPECT_FALSE(KeyWaiting()) << "every key was read";
}

// Ends the edit without ENTER once the cursor moves behind the last column.
const auto AutoAdvance = [] { EditOptions->AutoAdvance = 1; };
const auto Digits = [] { SetDigitChars(); };

// At the last column of a full field the cursor stays put and typing overwrites: with width 2,
// "123" stores 1, then 2, then replaces the 2 and leaves "13" at position 2. AutoAdvance instead
// leaves with position 3. Zero filling happens on leaving, so "7" becomes "007" while the position
// stays 2. An exit key that isn't allowed counts as invalid and sounds the tone, as with SHIFT+TAB
// before the permitted F2. Backspace at position 1 is accepted silently.
const EditCase PlainEdits[] = {
    {.name = "ThirdKeyOverwritesOnTheLastColumn",
     .width = 2,
     .maxLength = 2,
     .keys = "123{ENTER}",
     .text = "13",
     .position = 2},
    {.name = "InsertInsideTheText",
     .start = "ABCD",
     .width = 6,
     .maxLength = 6,
     .keys = "{RIGHT}x{ENTER}",
     .text = "AxBCD",
     .position = 3},
    {.name = "InsertOnAFullFieldOverwrites",
     .start = "ABCD",
     .width = 4,
     .maxLength = 4,
     .keys = "{RIGHT}x{ENTER}",
     .text = "AxCD",
     .position = 3},
    {.name = "InsertKeyOverwrites",
     .start = "ABC",
     .width = 6,
     .maxLength = 6,
     .keys = "{INS}xy{ENTER}",
     .text = "xyC",
     .position = 3},
    {.name = "EndOnAFullFieldStaysOnTheLastCharacter",
     .start = "ABCD",
     .width = 4,
     .maxLength = 4,
     .keys = "{END}{ENTER}",
     .text = "ABCD",
     .position = 4},
    {.name = "CtrlFOnAFullField",
     .start = "ABCD",
     .width = 4,
     .maxLength = 4,
     .keys = "{CTRL+F}{ENTER}",
     .text = "ABCD",
     .position = 4},
    {.name = "EndBehindAShortText",
     .start = "AB",
     .width = 6,
     .maxLength = 6,
     .keys = "{END}c{ENTER}",
     .text = "ABc",
     .position = 4},
    {.name = "BackspaceAtPositionOneIsValid",
     .start = "AB",
     .width = 6,
     .maxLength = 6,
     .keys = "{BKSP}{ENTER}",
     .text = "AB",
     .position = 1},
    {.name = "BackspaceDeletesLeft",
     .start = "ABC",
     .width = 6,
     .maxLength = 6,
     .keys = "{END}{BKSP}{ENTER}",
     .text = "AB",
     .position = 3},
    {.name = "DeleteUnderTheCursor",
     .start = "ABC",
     .width = 6,
     .maxLength = 6,
     .keys = "{RIGHT}{DEL}{ENTER}",
     .text = "AC",
     .position = 2},
    {.name = "CtrlYCutsTheRest",
     .start = "ABCDE",
     .width = 6,
     .maxLength = 6,
     .keys = "{RIGHT}{RIGHT}{CTRL+Y}{ENTER}",
     .text = "AB",
     .position = 3},
    {.name = "HomeAndCtrlA",
     .start = "ABC",
     .width = 6,
     .maxLength = 6,
     .keys = "{END}{HOME}x{END}{CTRL+A}y{ENTER}",
     .text = "yxABC",
     .position = 2},
    {.name = "RightStopsBehindTheText",
     .start = "AB",
     .width = 6,
     .maxLength = 6,
     .keys = "{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}",
     .text = "AB",
     .position = 3},
    {.name = "LeftStopsAtTheStart",
     .start = "AB",
     .width = 6,
     .maxLength = 6,
     .keys = "{RIGHT}{LEFT}{LEFT}{ENTER}",
     .text = "AB",
     .position = 1},
    {.name = "EscapeKeepsTheEditedText",
     .start = "AB",
     .width = 6,
     .maxLength = 6,
     .keys = "{END}C{ESC}",
     .text = "ABC",
     .position = 4,
     .exit = "Esc"},
    {.name = "StartTextLongerThanTheFieldIsCut",
     .start = "ABCDEFG",
     .width = 4,
     .maxLength = 10,
     .keys = "{ENTER}",
     .text = "ABCD",
     .position = 1},
    {.name = "UmlautsAreText",
     .width = 6,
     .maxLength = 6,
     .keys = "Grüße{ENTER}",
     .text = "Grüße",
     .position = 6},
    {.name = "TabRefusedWithTheTone",
     .width = 4,
     .maxLength = 4,
     .keys = "{TAB}{F10}{ENTER}",
     .text = "",
     .position = 1,
     .tones = 2},
    {.name = "ControlKeysRefused",
     .width = 4,
     .maxLength = 4,
     .keys = "{CTRL+B}{PGUP}~{ENTER}",
     .text = "",
     .position = 1,
     .tones = 3},
    {.name = "DigitsOnlyRefuseALetterWithTheTone",
     .width = 2,
     .maxLength = 2,
     .keys = "5x{ENTER}",
     .text = "5",
     .position = 2,
     .tones = 1,
     .options = Digits},
    {.name = "AutoAdvanceEndsBehindTheField",
     .width = 2,
     .maxLength = 2,
     .keys = "12",
     .text = "12",
     .position = 3,
     .options = AutoAdvance},
    {.name = "AutoAdvanceRightEndsToo",
     .start = "AB",
     .width = 2,
     .maxLength = 2,
     .keys = "{RIGHT}{RIGHT}",
     .text = "AB",
     .position = 3,
     .options = AutoAdvance},
    {.name = "UpperCase",
     .width = 6,
     .maxLength = 6,
     .keys = "aüx{ENTER}",
     .text = "AÜX",
     .position = 4,
     .options = [] { EditOptions->UpperCase = 1; }},
    {.name = "ZeroFill",
     .width = 3,
     .maxLength = 3,
     .keys = "7{ENTER}",
     .text = "007",
     .position = 2,
     .options = [] { EditOptions->ZeroFill = 1; }},
    {.name = "AllowedExitKeysEnd",
     .start = "A",
     .width = 4,
     .maxLength = 4,
     .keys = "{UP}",
     .text = "A",
     .position = 1,
     .exit = "Up",
     .options = [] { EditOptions->AllowUp = 1; }},
    {.name = "AllowedTab",
     .start = "A",
     .width = 4,
     .maxLength = 4,
     .keys = "{TAB}",
     .text = "A",
     .position = 1,
     .exit = "Tab",
     .options = [] { EditOptions->AllowTab = 1; }},
    {.name = "AllowedF2AndBackTab",
     .start = "A",
     .width = 4,
     .maxLength = 4,
     .keys = "{SHIFT+TAB}{F2}",
     .text = "A",
     .position = 1,
     .exit = "F2",
     .tones = 1,
     .options = [] { EditOptions->AllowF2 = 1; }},
    {.name = "RefusedSilentlyWithoutBeep",
     .start = "A",
     .width = 4,
     .maxLength = 4,
     .keys = "{DOWN}{F1}{TAB}x{ENTER}",
     .text = "xA",
     .position = 2,
     .options = [] { EditOptions->BeepOnInvalid = 0; }},
};

INSTANTIATE_TEST_SUITE_P(Plain, EditFieldTest, ::testing::ValuesIn(PlainEdits),
                         [](const auto& info) { return std::string(info.param.name); });

const auto Scrolling = [] { EditOptions->ScrollMode = 1; };

// Here the limit is maxLength, not the field width. In the backspace case END puts the cursor at 9
// with 5 to 9 visible; five steps left scroll to 4, the first visible column, where backspace does
// nothing although text lies to its left. From the last column it deletes as usual. A start text
// longer than the field stays whole, whereas the plain table cuts it. Deleting b from "abcdef" and
// cutting from position 3 leaves "ac".
const EditCase ScrollingEdits[] = {
    {.name = "TypingScrollsPastTheField",
     .width = 5,
     .maxLength = 10,
     .keys = "abcdefg{ENTER}",
     .text = "abcdefg",
     .position = 8,
     .options = Scrolling},
    {.name = "InsertStopsAtTheMaximumLength",
     .start = "abcdef",
     .width = 5,
     .maxLength = 6,
     .keys = "x{ENTER}",
     .text = "xbcdef",
     .position = 2,
     .options = Scrolling},
    {.name = "BackspaceInTheFirstColumnDoesNothing",
     .start = "abcdefgh",
     .width = 5,
     .maxLength = 10,
     .keys = "{END}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{BKSP}{ENTER}",
     .text = "abcdefgh",
     .position = 4,
     .options = Scrolling},
    {.name = "BackspaceWhileScrolledKeepsTheColumn",
     .start = "abcdefgh",
     .width = 5,
     .maxLength = 10,
     .keys = "{END}{BKSP}{BKSP}{ENTER}",
     .text = "abcdef",
     .position = 7,
     .options = Scrolling},
    {.name = "EndOnAFullTextStaysOnTheLastCharacter",
     .start = "abcdef",
     .width = 4,
     .maxLength = 6,
     .keys = "{END}{ENTER}",
     .text = "abcdef",
     .position = 6,
     .options = Scrolling},
    {.name = "RightStopsAtTheMaximum",
     .start = "abc",
     .width = 5,
     .maxLength = 3,
     .keys = "{RIGHT}{RIGHT}{RIGHT}{RIGHT}{ENTER}",
     .text = "abc",
     .position = 3,
     .options = Scrolling},
    {.name = "StartTextLongerThanTheFieldStaysWhole",
     .start = "abcdefgh",
     .width = 4,
     .maxLength = 20,
     .keys = "{END}i{ENTER}",
     .text = "abcdefghi",
     .position = 10,
     .options = Scrolling},
    {.name = "EscapeKeepsTheEditedText",
     .start = "ab",
     .width = 5,
     .maxLength = 10,
     .keys = "{END}c{ESC}",
     .text = "abc",
     .position = 4,
     .exit = "Esc",
     .options = Scrolling},
    {.name = "DeleteAndCtrlY",
     .start = "abcdef",
     .width = 4,
     .maxLength = 10,
     .keys = "{RIGHT}{DEL}{RIGHT}{CTRL+Y}{ENTER}",
     .text = "ac",
     .position = 3,
     .options = Scrolling},
};

// The prefix keeps these tests apart from the plain ones, as EscapeKeepsTheEditedText appears in
// both tables.
INSTANTIATE_TEST_SUITE_P(Scrolling, EditFieldTest, ::testing::ValuesIn(ScrollingEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// The field covers columns 10 to 14, with the markers directly outside it in columns 9 and 15.
TEST_F(DialogTest, ScrollingMarkersShowTheHiddenParts) {
  EditOptions->ScrollMode = 1;
  CountedString<20> text;
  text.Assign("abcdefgh");
  atFirstKey = [] {
    EXPECT_EQ(CharAt(15, 5), 0x10) << "► behind the field at the start";
    EXPECT_EQ(CharAt(9, 5), ' ');
    EXPECT_EQ(Row(10, 5, 5), "abcde");
  };
  ASSERT_TRUE(PushKeys("{END}{ENTER}"));
  EditField(text, 20, 5, 10, 5);
  EXPECT_EQ(CharAt(9, 5), ' ') << "markers blanked at the end";
  EXPECT_EQ(CharAt(15, 5), ' ');

  // In the middle of a long text both markers show.
  text.Assign("abcdefghijkl");
  // END puts the cursor at 13 behind the twelve letters, and seven steps left bring it to 6. The
  // window has then scrolled to positions 6 to 10, "fghij", with text hidden on both sides.
  ASSERT_TRUE(PushKeys("{END}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}{LEFT}"));
  // Without this flag the test would pass even if position 6 were never reached, because the
  // watcher would then check nothing.
  bool checked = false;
  const auto watch = [&] {
    if (EditState->Position != 6) return;
    checked = true;
    EXPECT_EQ(CharAt(9, 5), 0x11);
    EXPECT_EQ(CharAt(15, 5), 0x10);
    EXPECT_EQ(Row(10, 5, 5), "fghij");
  };
  // Static so that the hook lambda can use it without a capture; only a captureless lambda
  // converts to a function pointer.
  static std::function<void()> everyKey;
  everyKey = watch;
  Screen->ReadKeyHook = +[] {
    everyKey();
    return ReadKey();
  };
  // Queued behind the movement keys, so the watcher sees the final position when ENTER is about to
  // be read.
  ASSERT_TRUE(PushKeys("{ENTER}"));
  EditField(text, 20, 5, 10, 5);
  EXPECT_TRUE(checked);
  // The stored watcher refers to checked, a local that ends with this test.
  everyKey = nullptr;
}

TEST_F(DialogTest, TheCursorShowsOnlyWhileEditingInsertAndOverwriteShapes) {
  // The edit has to put back this hidden cursor, which the last check relies on.
  CursorHidden();
  CountedString<10> text{};
  std::vector<BiosCursor> shapes;
  static std::vector<BiosCursor>* seen;
  seen = &shapes;
  Screen->ReadKeyHook = +[] {
    // Records the cursor before each key is read, so entry 0 shows the state before INS, entry 1
    // the one after it and entry 2 the one after the letter.
    seen->push_back(BiosReadCursor(0));
    return ReadKey();
  };
  ASSERT_TRUE(PushKeys("{INS}a{ENTER}"));
  EditField(text, 10, 10, 3, 4);
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].FirstLine, 6) << "insert: an underline";
  EXPECT_EQ(shapes[1].FirstLine, 0) << "overwrite: a block";
  EXPECT_EQ(shapes[1].LastLine, 7);
  // The field starts at column 3, and one typed letter moves the cursor to 4.
  EXPECT_EQ(shapes[2].Column, 4);
  EXPECT_EQ(shapes[2].Row, 4);
  const BiosCursor after = BiosReadCursor(0);
  // A first line greater than the last is how a hidden cursor shows up in the BIOS values.
  EXPECT_GT(after.FirstLine, after.LastLine) << "hidden again";
}

TEST_F(DialogTest, ColoredFieldTakesOneCellOnEachSideAndGivesThemBack) {
  FillScreen(' ', 0x4F);
  SetColor(0x4F);
  CountedString<10> text{};
  // A field of width 6 at column 5 covers 5 to 10, so its colour has to reach from 4 to 11 and
  // stop before 3 and 12.
  atFirstKey = [] {
    EXPECT_EQ(AttrAt(4, 7), 0x1F);
    EXPECT_EQ(AttrAt(11, 7), 0x1F);
    EXPECT_EQ(AttrAt(3, 7), 0x4F);
    EXPECT_EQ(AttrAt(12, 7), 0x4F);
    EXPECT_EQ(CurrentColor(), 0x1F);
  };
  ASSERT_TRUE(PushKeys("ok{ENTER}"));
  EditFieldColored(text, 6, 6, 5, 7, 0x1F);
  EXPECT_EQ(text, "ok");
  for (unsigned x = 4; x <= 11; ++x) EXPECT_EQ(AttrAt(x, 7), 0x4F) << x;
  // The caller's colour has to come back as well as the cells, or later output would use the
  // field's colour.
  EXPECT_EQ(CurrentColor(), 0x4F);
}

TEST_F(DialogTest, OptionsAndCharacterSetStartAsDocumented) {
  // Moves several options away from their defaults first, so the reset has something to undo.
  EditOptions->ZeroFill = EditOptions->AllowUp = 1;
  EditOptions->BeepOnInvalid = 0;
  ResetEditOptions();
  const EditOptionsRecord& o = *EditOptions;
  EXPECT_EQ(o.BeepOnInvalid, 1);
  // The fields are unsigned, so a sum of zero means that each one is zero.
  EXPECT_EQ(o.ZeroFill + o.AutoAdvance + o.UpperCase + o.ScrollMode + o.AllowUp + o.AllowDown +
                o.AllowTab + o.AllowBackTab + o.AllowF1 + o.AllowF2 + o.AllowF10,
            0);
  SetStandardChars();
  std::string allowed;
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop would
  // never end.
  for (unsigned c = 0; c < 256; ++c)
    if (AllowedChars->Contains(uint8_t(c))) allowed.push_back(char(c));
  std::string expected;
  // The range stops at z, so characters such as the tilde are refused, as the control-key case
  // above expects.
  for (char c = ' '; c <= 'z'; ++c) expected.push_back(c);
  // Listed in ascending order, because the loop above collects the allowed characters by rising
  // code.
  expected += "\x81\x84\x8E\x94\x99\x9A\xE1";
  EXPECT_EQ(allowed, expected);
}

}  // namespace
