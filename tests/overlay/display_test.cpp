// Drawing on the real terminal. The bytes the display sends are played into a second
// emulator (libvterm's full screen layer, as a stand-in for the user's terminal), which must
// then show exactly the frame, cell for cell, whatever frames came before.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/overlay/display.h"
#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"

namespace {

using namespace platform::vt;
using namespace platform::overlay;

// The user's terminal.
class Terminal {
 public:
  Terminal(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  void Feed(const std::string& bytes) {
    platform::vt::WriteToVterm(vt_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  VTermScreenCell CellAt(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  // The pen the terminal would fill new cells with is the default one.
  bool PenAtRest() const {
    VTermState* state = vterm_obtain_state(vt_);
    VTermValue fg, bg, bold, reverse;
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
    return VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color) && !bold.boolean &&
           !reverse.boolean;
  }
  VTermPos Cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

uint32_t Colour(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return colour::Default;
  if (VTERM_COLOR_IS_INDEXED(&c)) return colour::Indexed(c.indexed.idx);
  return colour::Rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

class DisplayTest : public ::testing::Test {
 public:
  static constexpr int Rows = 12, Cols = 30;

 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadCaps(caps, "xterm-256color", nullptr));
    caps.direct = true;
    Start();
  }
  void Start() {
    display.Init(
        &caps, [](const char* b, size_t n, void* user) { static_cast<std::string*>(user)->append(b, n); }, &out);
    display.Begin(Rows, Cols);
  }
  // Draws the frame and plays the bytes into the terminal; returns how many bytes it took.
  size_t Draw(const std::vector<Cell>& frame, int cursorRow = 0, int cursorCol = 0, bool visible = true,
              InputModes modes = {}) {
    out.clear();
    display.Frame(frame.data(), cursorRow, cursorCol, visible, modes);
    terminal.Feed(out);
    return out.size();
  }
  void ExpectShown(const std::vector<Cell>& frame) {
    for (int r = 0; r < Rows; ++r)
      for (int c = 0; c < Cols; ++c) {
        const Cell& want = frame[r * Cols + c];
        if (want.width == 0) continue;
        const VTermScreenCell got = terminal.CellAt(r, c);
        ASSERT_EQ(got.chars[0] ? got.chars[0] : U' ', want.ch) << "at " << r << "," << c;  // erased: 0
        ASSERT_EQ(got.chars[0] ? got.chars[1] : 0, want.mark) << "at " << r << "," << c;
        ASSERT_EQ(got.width, want.width) << "at " << r << "," << c;
        ASSERT_EQ(Colour(got.fg, true), want.fg) << "at " << r << "," << c;
        ASSERT_EQ(Colour(got.bg, false), want.bg) << "at " << r << "," << c;
        ASSERT_EQ(got.attrs.bold != 0, (want.attrs & attr::Bold) != 0) << "at " << r << "," << c;
        ASSERT_EQ(got.attrs.underline != 0, (want.attrs & attr::Underline) != 0) << "at " << r << "," << c;
        ASSERT_EQ(got.attrs.italic != 0, (want.attrs & attr::Italic) != 0) << "at " << r << "," << c;
        ASSERT_EQ(got.attrs.reverse != 0, (want.attrs & attr::Reverse) != 0) << "at " << r << "," << c;
        ASSERT_EQ(got.attrs.blink != 0, (want.attrs & attr::Blink) != 0) << "at " << r << "," << c;
        ASSERT_EQ(got.attrs.strike != 0, (want.attrs & attr::Strike) != 0) << "at " << r << "," << c;
      }
  }

  Caps caps;
  Display display;
  std::string out;
  Terminal terminal{Rows, Cols};
};

std::vector<Cell> Blank() { return std::vector<Cell>(DisplayTest::Rows * DisplayTest::Cols, BlankCell); }

// Random frames that change a little, or a lot, from one to the next: characters narrow, wide
// and combined, every attribute, colours of each kind.
TEST_F(DisplayTest, EveryFrameShowsExactlyAsComposed) {
  std::mt19937 rng(42);
  const char32_t chars[] = {U'a', U'Z', U'1', U' ', U'\u2550', U'\u00e9', U'\u4e2d', U'\uff21', U'\u263a'};
  const uint32_t colours[] = {colour::Default, colour::Indexed(1), colour::Indexed(12), colour::Indexed(200),
                              colour::Rgb(10, 200, 30)};
  const uint16_t attrs[] = {0, attr::Bold, attr::Underline | attr::Italic, attr::Reverse, attr::Blink | attr::Strike};
  std::vector<Cell> frame = Blank();
  for (int step = 0; step < 60; ++step) {
    const int changes = step % 10 == 0 ? Rows * Cols : static_cast<int>(rng() % 40);
    for (int k = 0; k < changes; ++k) {
      const int r = static_cast<int>(rng() % Rows), c = static_cast<int>(rng() % Cols);
      Cell cell{chars[rng() % 9],
                rng() % 7 == 0 ? U'\u0301' : 0,
                colours[rng() % 5],
                colours[rng() % 5],
                attrs[rng() % 5],
                1,
                0};
      if (cell.ch == U'\u4e2d' || cell.ch == U'\uff21') cell.width = 2;
      if (cell.width == 2 && c + 1 >= Cols) cell.width = 1, cell.ch = U'w';
      if (c + cell.width >= Cols) cell.mark = 0;  // not drawn there: see below
      Cell* row = &frame[r * Cols];
      // Keep the frame whole: no half of a wide character alone.
      if (row[c].width == 0) row[c - 1] = BlankCell;
      if (row[c].width == 2) row[c + 1] = BlankCell;
      row[c] = cell;
      if (cell.width == 2) {
        if (row[c + 1].width == 2) row[c + 2] = BlankCell;
        row[c + 1] = Cell{0, 0, cell.fg, cell.bg, cell.attrs, 0, 0};
      }
    }
    const int cr = static_cast<int>(rng() % Rows), cc = static_cast<int>(rng() % Cols);
    Draw(frame, cr, cc);
    ExpectShown(frame);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "step " << step << " bytes " << testing::PrintToString(out.substr(0, 300));
      return;
    }
    EXPECT_EQ(terminal.Cursor().row, cr);
    EXPECT_EQ(terminal.Cursor().col, cc);
    // What a resize lays out while the frame stands is filled in the pen left at rest.
    EXPECT_TRUE(terminal.PenAtRest()) << "step " << step;
  }
}

// Some terminals take a combining character after the last column for a character of its own
// and wrap: there the base character is drawn alone, and the rest of the screen stays put.
TEST_F(DisplayTest, CombiningCharacterInTheLastColumnIsLeftOff) {
  std::vector<Cell> frame = Blank();
  frame[0].ch = U'T';
  frame[Rows * Cols - 1] = Cell{U'e', U'\u0301', colour::Default, colour::Default, 0, 1, 0};
  Draw(frame);
  EXPECT_EQ(terminal.CellAt(Rows - 1, Cols - 1).chars[0], U'e');
  EXPECT_EQ(terminal.CellAt(0, 0).chars[0], U'T');
  EXPECT_EQ(Draw(frame), 0u);  // and not tried again and again
}

TEST_F(DisplayTest, OnlyWhatChangedIsSent) {
  std::vector<Cell> frame = Blank();
  for (int c = 0; c < Cols; ++c) frame[3 * Cols + c].ch = U'x';
  Draw(frame, 3, 0);
  EXPECT_EQ(Draw(frame, 3, 0), 0u);  // nothing changed: not a byte
  frame[5 * Cols + 7].ch = U'q';
  const size_t n = Draw(frame, 3, 0);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, 20u);  // a cursor move, the character, and the cursor back
  ExpectShown(frame);
}

TEST_F(DisplayTest, RowEndingInBlanksIsErasedInOneGo) {
  std::vector<Cell> frame = Blank();
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Cols; ++c) frame[r * Cols + c].ch = U'#';
  Draw(frame);
  for (int c = 4; c < Cols; ++c) frame[2 * Cols + c] = BlankCell;
  EXPECT_LT(Draw(frame), 20u);
  ExpectShown(frame);
}

TEST_F(DisplayTest, InputModesMirroredAndGivenBack) {
  const std::vector<Cell> frame = Blank();
  InputModes modes;
  modes.applicationCursor = true;
  modes.bracketedPaste = true;
  modes.mouse = 2;
  modes.mouseEncoding = 2;
  Draw(frame, 0, 0, true, modes);
  EXPECT_NE(out.find("\x1b[?1h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1000h"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1006h"), std::string::npos);
  modes.mouse = 0;
  Draw(frame, 0, 0, true, modes);
  EXPECT_EQ(out, "\x1b[?1000l");
}

TEST_F(DisplayTest, CursorHiddenAndShown) {
  const std::vector<Cell> frame = Blank();
  Draw(frame, 1, 1, false);
  EXPECT_NE(out.find(caps.hideCursor), std::string::npos);
  Draw(frame, 1, 1, true);
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
  Draw(frame, Rows + 3, 0, true);  // outside the screen: hidden
  EXPECT_NE(out.find(caps.hideCursor), std::string::npos);
}

TEST_F(DisplayTest, ColoursBroughtDownToWhatTheTerminalHas) {
  caps.direct = false;
  std::vector<Cell> frame = Blank();
  frame[0] = Cell{U'a', 0, colour::Rgb(255, 0, 0), colour::Default, 0, 1, 0};
  frame[1] = Cell{U'b', 0, colour::Indexed(9), colour::Indexed(200), 0, 1, 0};
  Draw(frame);
  EXPECT_EQ(Colour(terminal.CellAt(0, 0).fg, true), colour::Indexed(196));  // 256 colours
  AnsiCaps(caps);                                                           // 8 colours only
  Start();
  frame[2].ch = U'c';  // any change
  display.Invalidate();
  Draw(frame);
  EXPECT_EQ(Colour(terminal.CellAt(0, 0).fg, true), colour::Indexed(1));
  EXPECT_EQ(Colour(terminal.CellAt(0, 1).fg, true), colour::Indexed(1));
  EXPECT_EQ(Colour(terminal.CellAt(0, 1).bg, false), colour::Indexed(5));
  caps.colours = 0;  // monochrome: attributes only
  display.Invalidate();
  Draw(frame);
  EXPECT_EQ(Colour(terminal.CellAt(0, 0).fg, true), colour::Default);
}

TEST_F(DisplayTest, ResizeRedrawsFromAClearScreen) {
  std::vector<Cell> frame = Blank();
  frame[0].ch = U'k';
  Draw(frame);
  terminal.Feed("\x1b[2J");  // what a terminal may do to its contents on a resize
  display.Resize(Rows, Cols);
  Draw(frame);
  ExpectShown(frame);
}

}  // namespace

namespace {

// Terminfo's padding is a delay for tputs, never bytes for the terminal.
TEST(TerminfoPadding, TakenOutOfCapabilities) {
  // clang-format off
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x1b[%i%p1%d;%p2%dH$<5>", "\x1b[%i%p1%d;%p2%dH"},
      {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
      {"$<2*/>\x1b[K", "\x1b[K"},
      {"$<1.5>x$<3*>", "x"},
      {"$5 and $<x>", "$5 and $<x>"},  // not padding: kept
      {"$<", "$<"},
  };
  // clang-format on
  for (const auto& c : cases) {
    char out[64];
    ASSERT_NE(WithoutPadding(c.in, out, sizeof out), 0u) << c.in;
    EXPECT_STREQ(out, c.out);
  }
  char small[4];
  EXPECT_EQ(WithoutPadding("abcdef", small, sizeof small), 0u);  // does not fit
  Caps caps;
  ASSERT_TRUE(LoadCaps(caps, "vt100", nullptr));
  for (const char* cap : {caps.sgr0, caps.bold, caps.reverse, caps.clearLine, caps.clear, caps.cup})
    EXPECT_EQ(std::strstr(cap, "$<"), nullptr) << cap;
}

}  // namespace
