// Screen access on the headless machine: attributes, direct writes and where they land, the
// cursor, the bell, key delivery and the screen copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "popup/popup.h"

namespace {

using namespace popup;
namespace headless = platform::headless;

// These tests run the popup's screen and key routines on a simulated machine and then read the
// result back from its video bytes, cursor, bell and key counters. Each test starts from a reset
// machine on which ScreenSetup has derived the attributes from the equipment word, and from a
// blank screen with attribute 07, so a cell that still holds 07 was not written. The popup's flags
// and attributes are globals shared by the tests, so the flags are cleared after each one. Columns
// and rows count from 1, while offsets into a row's string count from 0.
class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    ScreenSetup();
    InitFrameChars();
    headless::LoadScreen("", 0x07);
  }
  void TearDown() override {
    // The flags outlive the fixture object, so a test that stops early with a flag set would
    // otherwise pass it on to the next one.
    FrameWriting = HighlightWriting = false;
    // A count above 0 means some read wanted a key that the test's script did not supply.
    EXPECT_EQ(headless::KeysStarved(), 0);
  }
};

// A 90-character text of distinct letters.
std::string LongText() {
  std::string s;
  // The alphabet starts again at index 26; neighbouring letters still differ, so text that lands
  // one cell off is noticed.
  for (int i = 0; i < 90; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// The length is narrowed to 16 bits, so the text must be shorter than 32768 characters. The
// pointer leads into the caller's string, which the tests keep in a local variable.
core::Chars View(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), static_cast<int16_t>(s.size())};
}

// Both bits set, as in 0x0030 and 0x4031, select the monochrome segment B000; one bit alone or
// neither gives B800.
TEST_F(ScreenTest, EquipmentBitsChooseTheAdapter) {
  // clang-format off
  const struct {
    uint16_t equipment;
    uint16_t segment;
    char kind;
    uint8_t normal, frame, highlight;
  } cases[] = {
      {0x0030, 0xB000, 'M', 0x02, 0x70, 0x01}, {0x0020, 0xB800, 'C', 0x17, 0x30, 0x07},
      {0x0010, 0xB800, 'C', 0x17, 0x30, 0x07}, {0x0000, 0xB800, 'C', 0x17, 0x30, 0x07},
      {0xFFCF, 0xB800, 'C', 0x17, 0x30, 0x07},  // only bits 4 and 5 count
      {0x4031, 0xB000, 'M', 0x02, 0x70, 0x01},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.equipment);
    headless::SetEquipment(c.equipment);
    // Wrong values are put in first, so the checks below prove that ScreenSetup itself clears the
    // flags and sets the bell character.
    FrameWriting = HighlightWriting = true;
    BellChar = 0;
    ScreenSetup();
    EXPECT_EQ(VideoBuffer.segment, c.segment);
    EXPECT_EQ(VideoBuffer.offset, 0);
    EXPECT_EQ(AdapterKind, c.kind);
    EXPECT_EQ(NormalAttr, c.normal);
    EXPECT_EQ(FrameAttr, c.frame);
    EXPECT_EQ(HighlightAttr, c.highlight);
    EXPECT_FALSE(FrameWriting);
    EXPECT_FALSE(HighlightWriting);
    EXPECT_EQ(CurrentAttr, c.normal);
    EXPECT_EQ(BellChar, 7);
  }
}

TEST_F(ScreenTest, FrameCharsAreTheDoubleLineSet) {
  const uint8_t expected[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
  EXPECT_EQ(std::memcmp(FrameChars, expected, 6), 0);
}

TEST_F(ScreenTest, WriteAtTakesTheAttributeOfTheFlags) {
  NormalAttr = 0x1A;
  FrameAttr = 0x2B;
  HighlightAttr = 0x3C;
  const struct {
    bool frame, highlight;
    // The last case has both flags set and expects 0x3C: highlight wins over frame.
    uint8_t attr;
  } cases[] = {{false, false, 0x1A}, {true, false, 0x2B}, {false, true, 0x3C}, {true, true, 0x3C}};
  int16_t row = 1;
  for (const auto& c : cases) {
    FrameWriting = c.frame;
    HighlightWriting = c.highlight;
    WriteAt("ab", 5, row);
    EXPECT_EQ(CurrentAttr, c.attr);
    EXPECT_EQ(headless::CellChar(5, row), 'a');
    EXPECT_EQ(headless::CellAttr(5, row), c.attr) << c.frame << c.highlight;
    EXPECT_EQ(headless::CellAttr(6, row), c.attr);
    // The two-letter text ends at column 6, so column 7 must keep the attribute of the blank
    // screen.
    EXPECT_EQ(headless::CellAttr(7, row), 0x07);
    ++row;
  }
}

TEST_F(ScreenTest, WriteAtCurrentKeepsTheLastSelection) {
  FrameWriting = true;
  SelectAttr();
  // Clearing the flag does not touch CurrentAttr, so "x" is still written in the frame attribute
  // until WriteAt selects again.
  FrameWriting = false;
  WriteAtCurrent("x", 1, 1);
  EXPECT_EQ(headless::CellAttr(1, 1), FrameAttr);
  WriteAt("y", 2, 1);
  EXPECT_EQ(headless::CellAttr(2, 1), NormalAttr);

  CurrentAttr = 0x4E;  // set by a caller of its own, as topic colour codes do
  WriteAtCurrent("z", 3, 1);
  EXPECT_EQ(headless::CellAttr(3, 1), 0x4E);
}

TEST_F(ScreenTest, EmptyWriteChangesNoCellButSelects) {
  uint8_t before[platform::VideoBytes];
  std::memcpy(before, platform::memory::Video, sizeof before);
  HighlightWriting = true;
  WriteAt("", 10, 10);
  EXPECT_EQ(CurrentAttr, HighlightAttr);
  EXPECT_EQ(std::memcmp(before, platform::memory::Video, sizeof before), 0);
}

TEST_F(ScreenTest, TextPastColumn80GoesOnAtTheNextRow) {
  WriteAt("12345", 78, 3);
  // Offset 77 is column 78. Three characters fill columns 78 to 80, and the fourth takes column 1
  // of row 4.
  EXPECT_EQ(headless::ScreenRow(3).substr(77), "123");
  EXPECT_EQ(headless::ScreenRow(4).substr(0, 3), "45 ");
  EXPECT_EQ(headless::CellAttr(2, 4), NormalAttr);
}

TEST_F(ScreenTest, LongTextIsCutTo80) {
  const std::string text = LongText();
  WriteAt(View(text), 1, 5);
  EXPECT_EQ(headless::ScreenRow(5), text.substr(0, 80));
  // The 81st letter would have landed here, so a blank shows that the cut comes before the wrap to
  // the next row.
  EXPECT_EQ(headless::CellChar(1, 6), ' ');
  EXPECT_EQ(headless::CellAttr(1, 6), 0x07);
}

TEST_F(ScreenTest, WritesStopAtTheEndOfVideoMemory) {
  uint8_t bios[platform::BiosDataBytes];
  std::memcpy(bios, platform::memory::BiosData, sizeof bios);
  const std::string text = LongText();

  // Row 26 holds the 96 bytes after the screen: 48 cells, then the buffer ends.
  WriteAt(View(text), 1, 26);
  for (int i = 0; i < 48; ++i) {
    EXPECT_EQ(platform::memory::Video[4000 + 2 * i], static_cast<uint8_t>(text[i]));
    EXPECT_EQ(platform::memory::Video[4001 + 2 * i], NormalAttr);
  }
  // Positions far outside the screen, including the 16-bit extremes, write nothing anywhere.
  uint8_t video[platform::VideoBytes];
  std::memcpy(video, platform::memory::Video, sizeof video);
  const int16_t places[][2] = {{1, 27},        {81, 26},         {-100, 1},       {1, -5},
                               {32767, 32767}, {-32768, -32768}, {32767, -32768}, {-32768, 32767}};
  for (const auto& p : places) WriteAt(View(text), p[0], p[1]);
  EXPECT_EQ(std::memcmp(video, platform::memory::Video, sizeof video), 0);
  EXPECT_EQ(std::memcmp(bios, platform::memory::BiosData, sizeof bios), 0);

  // A text that starts before the buffer shows only its cells that fall inside it.
  WriteAt("abcde", -1, 1);
  EXPECT_EQ(headless::ScreenRow(1).substr(0, 4), "cde ");
}

TEST_F(ScreenTest, PlaceCursorIgnoresPositionsOffTheScreen) {
  // clang-format off
  const struct {
    int16_t column, row;
    int expectColumn, expectRow;
  } cases[] = {
      {1, 1, 1, 1},     {80, 25, 80, 25}, {81, 5, 7, 7},  {0, 5, 7, 7},
      {5, 26, 7, 7},    {5, 0, 7, 7},     {-1, 5, 7, 7},  {256 + 5, 3, 5, 3},  // only the low byte counts
  };
  // clang-format on
  for (const auto& c : cases) {
    // The cursor is parked at 7,7 first, so a refused move shows as 7,7. Column -1 has the low
    // byte 255 and is refused, while 261 has the low byte 5 and is taken.
    headless::PlaceCursor1(7, 7);
    PlaceCursor(c.column, c.row);
    EXPECT_EQ(headless::CursorColumn(), c.expectColumn) << c.column << "," << c.row;
    EXPECT_EQ(headless::CursorRow(), c.expectRow) << c.column << "," << c.row;
    int16_t column = 0, row = 0;
    ReadCursor(column, row);
    EXPECT_EQ(column, c.expectColumn);
    EXPECT_EQ(row, c.expectRow);
  }
}

TEST_F(ScreenTest, BeepRingsOnceAndPauses) {
  Beep(1);
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_EQ(headless::DelayCount(), 1);
  EXPECT_EQ(headless::DelayTotalMs(), 1u);
  // The bell must ring without leaving a character on the screen.
  EXPECT_EQ(headless::ScreenRow(1), std::string(80, ' '));
}

struct KeyCase {
  const char* script;  // what the user types
  uint8_t keyChar, scanChar;
  bool stillWaiting;  // a character is left for the next read
};

TEST_F(ScreenTest, WaitKeyDeliversKeysAsCharacters) {
  // clang-format off
  const KeyCase cases[] = {
      {"F10", 27, 0x44, false},       {"F1", 27, 0x3B, false},      {"Backspace", 8, 0, false},
      {"Esc", 27, 0, false},          {"a", 'a', 0, false},         {"M-c", 27, 0x2E, false},
      {"Esc &x", 27, 'x', false},     // Esc with a key typed ahead reads as an extended key
      {"a &b", 'a', 0, true},         // the key behind an ordinary key waits
      {"Esc &F1", 27, 27, true},      // the 27 of F1's pair; its scan code stays
  };
  // clang-format on
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.script);
    headless::Reset();
    ScreenSetup();
    ASSERT_TRUE(headless::QueueKeys(c.script));
    // The filler 0xEE shows that WaitKey writes both variables, also when the scan code is 0.
    KeyChar = ScanChar = 0xEE;
    WaitKey(64, 12);
    EXPECT_EQ(KeyChar, c.keyChar);
    EXPECT_EQ(ScanChar, c.scanChar);
    EXPECT_EQ(KeyWaiting(), c.stillWaiting);
    // WaitKey is given column 64 and leaves the cursor ten columns further on, at 74.
    EXPECT_EQ(headless::CursorColumn(), 74);
    EXPECT_EQ(headless::CursorRow(), 12);
    if (c.stillWaiting) WaitKey(64, 12);  // leave nothing kept for the next case
  }
}

// A key word of 0000 is what the BIOS stores for Ctrl-Break; it must arrive as one plain character
// with nothing kept behind it.
TEST_F(ScreenTest, CtrlBreakIsCharacter3) {
  headless::QueueKey(0x0000);
  WaitKey(1, 1);
  EXPECT_EQ(KeyChar, 3);
  EXPECT_EQ(ScanChar, 0);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(ScreenTest, KeptScanCodeIsReadByTheNextWait) {
  ASSERT_TRUE(headless::QueueKeys("Esc &F1 &z"));
  WaitKey(64, 12);
  EXPECT_EQ(KeyChar, 27);
  // The first wait pairs Esc with the 27 that opens F1, which leaves 0x3B over for the second
  // wait.
  EXPECT_EQ(ScanChar, 27);
  WaitKey(64, 12);
  EXPECT_EQ(KeyChar, 0x3B);  // the kept scan code comes before the BIOS's next key
  EXPECT_EQ(ScanChar, 0);
  WaitKey(64, 12);
  EXPECT_EQ(KeyChar, 'z');
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(ScreenTest, KeyWaitingReadsNothing) {
  ASSERT_TRUE(headless::QueueKeys("~F2"));  // arrives at the next key test
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());
  // Two tests in a row leave the one key word in the ring.
  EXPECT_EQ(headless::KeyboardBuffer().size(), 1u);
  WaitKey(1, 1);
  EXPECT_EQ(KeyChar, 27);
  EXPECT_EQ(ScanChar, 0x3C);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(ScreenTest, WaitKeyBlocksInTheMachineInsteadOfPolling) {
  ASSERT_TRUE(headless::QueueKeys("q"));  // arrives only when the machine is waited on
  WaitKey(1, 1);
  EXPECT_EQ(KeyChar, 'q');
  // A polling loop would test the keyboard far more often than three times.
  EXPECT_LE(headless::KeyTests(), 3);
}

TEST_F(ScreenTest, UpCaseTextTouchesOnlyAsciiLetters) {
  // The characters '`' and '{' stand just outside 'a' to 'z' and catch a range that is one too
  // wide; bytes above 7F must stay as they are.
  const uint8_t source[] = {'a', 'z', 'A', '0', '{', '`', 0x82, 0x84, 'm'};
  core::Line text(core::Chars(source, sizeof source));
  UpCaseText(text);
  const uint8_t expected[] = {'A', 'Z', 'A', '0', '{', '`', 0x82, 0x84, 'M'};
  EXPECT_TRUE(text == core::Chars(expected, sizeof expected));
}

TEST_F(ScreenTest, RestoreScreenPutsBackEveryByte) {
  for (int i = 0; i < platform::VideoBytes; ++i) platform::memory::Video[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  uint8_t before[platform::VideoBytes];
  std::memcpy(before, platform::memory::Video, sizeof before);

  SaveScreen();
  const std::string text = LongText();
  for (int16_t row = 1; row <= 26; ++row) WriteAt(View(text), 1, row);
  FrameWriting = true;
  WriteAt("+-+", 40, 12);
  FrameWriting = false;
  ASSERT_NE(std::memcmp(before, platform::memory::Video, sizeof before), 0);
  RestoreScreen();
  EXPECT_EQ(std::memcmp(before, platform::memory::Video, sizeof before), 0);
}

}  // namespace
