// What a terminal of its size and kind is shown: which of the calculator's rows (the panel's
// while the calculator runs, the help screen's while it is up, told apart from the calculator's
// own copies of the screen), and the notice where it is too small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/overlay/notice.h"
#include "platform/overlay/view.h"

namespace {

using namespace platform;
using namespace platform::vt;
using namespace platform::overlay;

// The calculator's rows (1-25) on the terminal's first and last rows.
TEST(View, TheWindowsRowsForEachHeight) {
  // clang-format off
  const struct {
    int rows;
    int panelFirst, panelLast;  // calculator rows shown while the calculator runs
    int helpFirst, helpLast;    // and while the help screen is up
  } cases[] = {
      {16, 10, 25, 1, 16},  // the header (row 10) and the panel
      {17, 9, 25, 1, 17},  {20, 6, 25, 1, 20},  {23, 3, 25, 1, 23},
      {24, 2, 25, 1, 24},  // the tape one entry short; the whole help screen
      {25, 1, 25, 1, 25},  // the calculator's own size
      {31, 1, 25, 1, 25},  // the bottom 25 of 31 either way
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const bool help : {false, true}) {
      const WindowPlace p = ShownWindow(c.rows, 80, c.rows - 1, 0, help);
      const int first = 1 + std::max(0, -p.top);
      const int last = std::min(25, c.rows - p.top);
      EXPECT_EQ(first, help ? c.helpFirst : c.panelFirst) << c.rows << " rows, help " << help;
      EXPECT_EQ(last, help ? c.helpLast : c.panelLast) << c.rows << " rows, help " << help;
      if (c.rows >= 25) {
        EXPECT_EQ(p.top, c.rows - 25) << c.rows;
      }
    }
  }
}

class HelpScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory::ResetMemory();
    memory::ForgetScreenSaves();
    std::memset(memory::Video, 'p', 4000);
  }
  void Save(uint8_t* copy) { CopyFromMemory(ColourVideoSegment, 0, copy, VideoBytes); }
  void Restore(const uint8_t* copy) { CopyToMemory(ColourVideoSegment, 0, copy, VideoBytes); }
  void Draw(uint8_t c) { std::memset(memory::Video, c, 160); }
  uint8_t popup[VideoBytes], help[VideoBytes];
};

TEST_F(HelpScreenTest, UpFromTheViewersCopyUntilItIsPutBack) {
  Save(popup);
  Draw('P');
  EXPECT_FALSE(HelpScreenUp(memory::Video));  // the panel alone
  Save(help);
  EXPECT_FALSE(HelpScreenUp(memory::Video));  // copied, nothing drawn yet
  Draw('H');
  EXPECT_TRUE(HelpScreenUp(memory::Video));
  Restore(help);
  EXPECT_FALSE(HelpScreenUp(memory::Video));
  EXPECT_EQ(memory::ScreenSaveDepth(), 1);
  Restore(popup);
  EXPECT_EQ(memory::ScreenSaveDepth(), 0);
}

// A viewer that found no text left without putting its copy back: the panel is still what is
// up, and the pop-up's own restore ends both copies; the next help opens anew.
TEST_F(HelpScreenTest, AViewerThatLeftWithoutItsCopyIsNoHelpScreen) {
  Save(popup);
  Draw('P');
  Save(help);
  EXPECT_FALSE(HelpScreenUp(memory::Video));
  Save(help);
  EXPECT_EQ(memory::ScreenSaveDepth(), 2);
  Draw('H');
  EXPECT_TRUE(HelpScreenUp(memory::Video));
  Restore(popup);
  EXPECT_EQ(memory::ScreenSaveDepth(), 0);
  EXPECT_FALSE(HelpScreenUp(memory::Video));
}

// Copies of less than the screen, or of the data area, are not the screen's.
TEST_F(HelpScreenTest, OnlyWholeScreenCopiesCount) {
  uint8_t part[160];
  CopyFromMemory(ColourVideoSegment, 0, part, sizeof part);
  CopyFromMemory(BiosDataSegment, 0, popup, BiosDataBytes);
  CopyFromMemory(ColourVideoSegment, 160, popup, 3840);
  EXPECT_EQ(memory::ScreenSaveDepth(), 0);
  Save(popup);
  Save(help);
  uint8_t other[VideoBytes] = {};
  Restore(other);  // not a copy it holds
  EXPECT_EQ(memory::ScreenSaveDepth(), 2);
}

TEST(SizeNotice, SaysTheSizeNeededAndTheSizeThereIs) {
  char text[96];
  EXPECT_EQ(SizeNotice(12, 60, text, sizeof text), 41u);
  EXPECT_STREQ(text, "Quorvel needs 80x16; this window is 60x12");
  char small[8];
  EXPECT_EQ(SizeNotice(12, 60, small, sizeof small), 7u);  // cut, and ended
  EXPECT_STREQ(small, "Quorvel");

  Cell frame[5 * 30];
  for (Cell& c : frame) c = Cell{U'x', 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(PutNotice("0123456789", frame, 5, 30), 2);
  EXPECT_EQ(frame[2 * 30 + 9].ch, U' ');
  EXPECT_EQ(frame[2 * 30 + 10].ch, U'0');
  EXPECT_EQ(frame[2 * 30 + 10].attrs, attr::Reverse);
  EXPECT_EQ(frame[2 * 30 + 19].ch, U'9');
  EXPECT_EQ(frame[2 * 30 + 20].ch, U' ');
  EXPECT_EQ(frame[1 * 30 + 10].ch, U'x');              // the other rows left be
  EXPECT_EQ(PutNotice("0123456789", frame, 1, 4), 0);  // narrower than the text: cut
  EXPECT_EQ(frame[3].ch, U'3');
}

}  // namespace
