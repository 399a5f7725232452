// The calculator's window onto the application's screen: where it goes, and what crosses it
// each way (characters in code page 437, colours as the 16 attribute colours).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/overlay/window.h"

namespace {

using namespace platform::vt;
using namespace platform::overlay;

TEST(Window, BottomRowsLeftColumnsMovedJustEnoughForTheCursor) {
  // clang-format off
  const struct {
    int rows, cols, cursorRow, cursorCol, top, left;
  } cases[] = {
      {25, 80, 24, 0, 0, 0},     // exactly the calculator's size
      {25, 80, 0, 79, 0, 0},
      {40, 80, 39, 10, 15, 0},   // the bottom 25 rows
      {40, 80, 20, 10, 15, 0},   // the cursor already inside
      {40, 80, 3, 10, 3, 0},     // up just enough to hold the cursor's row
      {40, 132, 30, 79, 15, 0},  // columns 1-80
      {40, 132, 30, 80, 15, 1},  // right just enough for the cursor's column
      {40, 132, 30, 131, 15, 52},
      {24, 80, 23, 0, -1, 0},    // 24 rows: the window's top row is above the screen
      {16, 100, 0, 99, -9, 20},  // its bottom 16 rows, from the header down
      {20, 60, 19, 59, -5, 0},   // too narrow: cut at the right
  };
  // clang-format on
  for (const auto& c : cases) {
    const WindowPlace p = PlaceWindow(c.rows, c.cols, c.cursorRow, c.cursorCol);
    EXPECT_EQ(p.top, c.top) << c.rows << "x" << c.cols << " at " << c.cursorRow << "," << c.cursorCol;
    EXPECT_EQ(p.left, c.left) << c.rows << "x" << c.cols << " at " << c.cursorRow << "," << c.cursorCol;
  }
  EXPECT_TRUE(platform::geometry::Fits(25, 80));
  EXPECT_TRUE(platform::geometry::Fits(24, 80));
  EXPECT_TRUE(platform::geometry::Fits(16, 200));
  EXPECT_FALSE(platform::geometry::Fits(15, 200));
  EXPECT_FALSE(platform::geometry::Fits(60, 79));
}

Cell Make(char32_t ch, uint32_t fg = colour::Default, uint32_t bg = colour::Default, uint16_t attrs = 0) {
  return Cell{ch, 0, fg, bg, attrs, 1, 0};
}

TEST(Window, CharactersIntoCodePage437) {
  EXPECT_EQ(CellToCp437(Make(U'A')), 'A');
  EXPECT_EQ(CellToCp437(Make(U'\u2554')), 0xC9);  // ╔
  EXPECT_EQ(CellToCp437(Make(U'\u00e9')), 0x82);  // é
  EXPECT_EQ(CellToCp437(Make(U'\u263a')), 0x01);  // ☺
  EXPECT_EQ(CellToCp437(Make(U'\u20ac')), '?');   // € is not there
  Cell wide = Make(U'\u4e2d');
  wide.width = 2;
  EXPECT_EQ(CellToCp437(wide), '?');
  Cell right = Make(0);
  right.width = 0;
  EXPECT_EQ(CellToCp437(right), ' ');
}

TEST(Window, ColoursIntoTheNearestAttributeColours) {
  // clang-format off
  const struct {
    Cell cell;
    uint8_t attribute;
  } cases[] = {
      {Make(U'x'), 0x07},                                                   // default: light grey on black
      {Make(U'x', colour::Indexed(1), colour::Indexed(4)), 0x14},           // red on blue
      {Make(U'x', colour::Indexed(11), colour::Indexed(6)), 0x3E},          // yellow on cyan
      {Make(U'x', colour::Indexed(15), colour::Indexed(12)), 0x1F},         // a bright background darkens
      {Make(U'x', colour::Indexed(2), colour::Default, attr::Bold), 0x0A},  // bold brightens
      {Make(U'x', colour::Default, colour::Default, attr::Reverse), 0x70},
      {Make(U'x', colour::Indexed(9), colour::Indexed(0), attr::Reverse), 0x40},
      {Make(U'x', colour::Default, colour::Default, attr::Blink), 0x87},
      {Make(U'x', colour::Rgb(250, 250, 80), colour::Rgb(0, 0, 160)), 0x1E},  // direct colours
      {Make(U'x', colour::Indexed(196), colour::Indexed(22)), 0x24},          // the 256-colour cube
      {Make(U'x', colour::Indexed(240), colour::Indexed(232)), 0x08},         // the grey ramp
  };
  // clang-format on
  for (const auto& c : cases)
    EXPECT_EQ(CellToAttribute(c.cell), c.attribute) << std::hex << c.cell.fg << " " << c.cell.bg;
}

TEST(Window, VideoCellsAsTheRealTerminalShowsThem) {
  Cell c = VideoCell(0xC9, 0x1E, 256);
  EXPECT_EQ(c.ch, U'\u2554');
  EXPECT_EQ(c.fg, colour::Indexed(11));  // yellow: the palette's bright yellow
  EXPECT_EQ(c.bg, colour::Indexed(4));   // blue
  EXPECT_EQ(c.attrs, 0);
  c = VideoCell(0, 0x9F, 16);
  EXPECT_EQ(c.ch, U' ');
  EXPECT_EQ(c.attrs, attr::Blink);
  c = VideoCell('A', 0x0E, 8);  // only 8 colours: bright shows as bold
  EXPECT_EQ(c.fg, colour::Indexed(3));
  EXPECT_EQ(c.attrs, attr::Bold);
  // A monochrome terminal: the monochrome adapter's attributes.
  EXPECT_EQ(VideoCell('A', 0x70, 0).attrs, attr::Reverse);
  EXPECT_EQ(VideoCell('A', 0x01, 0).attrs, attr::Underline);
  EXPECT_EQ(VideoCell('A', 0x0F, 0).attrs, attr::Bold);
  EXPECT_EQ(VideoCell('A', 0x07, 0).fg, colour::Default);
}

// With direct colour the PC's colours themselves, whatever the palette's theme: bright white
// on blue is #FFFFFF on #0000AA, brown #AA5500, and no bold stands in for brightness.
TEST(Window, VideoCellsInThePcsOwnColoursWhereTheTerminalHasDirectColour) {
  // clang-format off
  const struct {
    uint8_t attribute;
    uint32_t fg, bg;
  } cases[] = {
      {0x1F, colour::Rgb(255, 255, 255), colour::Rgb(0, 0, 170)},
      {0x30, colour::Rgb(0, 0, 0), colour::Rgb(0, 170, 170)},
      {0x06, colour::Rgb(170, 85, 0), colour::Rgb(0, 0, 0)},
      {0x78, colour::Rgb(85, 85, 85), colour::Rgb(170, 170, 170)},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Cell cell = VideoCell('A', c.attribute, DirectColours);
    EXPECT_EQ(cell.fg, c.fg) << std::hex << int{c.attribute};
    EXPECT_EQ(cell.bg, c.bg) << std::hex << int{c.attribute};
    EXPECT_EQ(cell.attrs, 0) << std::hex << int{c.attribute};
  }
  EXPECT_EQ(VideoCell('A', 0x9E, DirectColours).attrs, attr::Blink);
  // Read back, a direct-colour cell gives the attribute it came from.
  for (int a = 0; a < 256; ++a)
    EXPECT_EQ(CellToAttribute(VideoCell('x', static_cast<uint8_t>(a), DirectColours)), a) << a;
}

// Every attribute byte shown on a colour terminal and read back gives the same byte, blink bit
// and all: what the calculator writes is what it would read from the screen.
TEST(Window, AttributesSurviveTheRoundTrip) {
  for (int a = 0; a < 256; ++a) {
    const Cell c = VideoCell('x', static_cast<uint8_t>(a), 256);
    EXPECT_EQ(CellToAttribute(c), a) << a;
  }
}

class ComposeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.Open(30, 90));
    std::string text = "\x1b[44m";
    for (int r = 0; r < 30; ++r) text += "\x1b[" + std::to_string(r + 1) + ";1H" + std::string(90, 'a' + r % 26);
    text += "\x1b[30;5H";
    app.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  AppScreen app;
};

TEST_F(ComposeTest, UnwrittenVideoShowsTheApplicationsOwnCells) {
  const WindowPlace place = PlaceWindow(app.Rows(), app.Cols(), app.CursorRow(), app.CursorCol());
  EXPECT_EQ(place.top, 5);
  EXPECT_EQ(place.left, 0);
  uint8_t video[4000], written[2000] = {};
  CopyWindowToVideo(app, place, video);
  EXPECT_EQ(video[0], 'f');
  EXPECT_EQ(video[1], 0x17);
  video[(24 * 80 + 3) * 2] = 'Z';  // the calculator writes one cell, bottom row, column 4
  video[(24 * 80 + 3) * 2 + 1] = 0x30;
  written[24 * 80 + 3] = 1;
  written[24 * 80 + 5] = 1;  // and one more with what the application's cell came in as
  std::vector<Cell> frame(30 * 90);
  const Overlay overlay{place, video, written, 256};
  ComposeFrame(app, &overlay, frame.data(), 30, 90);
  const Cell& cell = frame[29 * 90 + 3];
  EXPECT_EQ(cell.ch, U'Z');
  EXPECT_EQ(cell.bg, colour::Indexed(6));
  const Cell& beside = frame[29 * 90 + 4];  // not written: the application's cell, exactly
  EXPECT_TRUE(SameCell(beside, app.Row(29)[4]));
  EXPECT_TRUE(SameCell(frame[0], app.Row(0)[0]));
  // Written with the very character and attribute it had: the calculator's all the same, in
  // the calculator's pen rather than the application's.
  const Cell& same = frame[29 * 90 + 5];
  EXPECT_EQ(same.ch, U'd');
  EXPECT_EQ(same.pen, HostPen);
  EXPECT_NE(app.Row(29)[5].pen, HostPen);
  EXPECT_FALSE(SameCell(same, app.Row(29)[5]));
}

TEST_F(ComposeTest, WideCharacterCutByTheWindowLosesItsOtherHalf) {
  const std::string wide = "\x1b[m\x1b[30;80H\xe4\xb8\xad";  // columns 80 and 81: across the edge
  app.Write(reinterpret_cast<const uint8_t*>(wide.data()), wide.size());
  const WindowPlace place{5, 0};
  uint8_t video[4000], written[2000] = {};
  CopyWindowToVideo(app, place, video);
  video[(24 * 80 + 79) * 2] = '#';
  written[24 * 80 + 79] = 1;
  std::vector<Cell> frame(30 * 90);
  const Overlay overlay{place, video, written, 256};
  ComposeFrame(app, &overlay, frame.data(), 30, 90);
  EXPECT_EQ(frame[29 * 90 + 79].ch, U'#');
  EXPECT_EQ(frame[29 * 90 + 80].width, 1);
  EXPECT_EQ(frame[29 * 90 + 80].ch, U' ');
}

TEST_F(ComposeTest, FrameOfAnotherSizeCutsAndPads) {
  std::vector<Cell> frame(20 * 100);
  ComposeFrame(app, nullptr, frame.data(), 20, 100);
  EXPECT_EQ(frame[0].ch, U'a');
  EXPECT_EQ(frame[95].ch, U' ');
  EXPECT_EQ(frame[95].bg, colour::Default);
}

}  // namespace
