// The application's screen as libvterm's state layer and the host's own grid keep it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vterm.h>

#include "platform/cp437.h"
#include "platform/vt/shadow.h"

namespace {

using namespace platform::vt;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen.Open(25, 80)); }
  void Write(const std::string& bytes) { screen.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  // Row r as text: the characters of the cells, right halves of wide ones left out, trailing
  // blanks cut.
  std::string Row(int r) const {
    std::string out;
    for (int c = 0; c < screen.Cols(); ++c) {
      const Cell& cell = screen.Row(r)[c];
      if (cell.width == 0) continue;
      char buf[8];
      out.append(buf, platform::EncodeUtf8(cell.ch, buf));
    }
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  const Cell& At(int r, int c) const { return screen.Row(r)[c]; }

  AppScreen screen;
};

TEST_F(ScreenTest, ColoursAndAttributesAsGiven) {
  Write("\x1b[1;31mA\x1b[0;4;38;5;200mB\x1b[48;2;1;2;3mC\x1b[39;49;7;9mD\x1b[m\x1b[95;3mE");
  EXPECT_EQ(At(0, 0).fg, colour::Indexed(1));
  EXPECT_EQ(At(0, 0).attrs, attr::Bold);
  EXPECT_EQ(At(0, 1).fg, colour::Indexed(200));
  EXPECT_EQ(At(0, 1).bg, colour::Default);
  EXPECT_EQ(At(0, 1).attrs, attr::Underline);
  EXPECT_EQ(At(0, 2).bg, colour::Rgb(1, 2, 3));
  EXPECT_EQ(At(0, 3).fg, colour::Default);
  EXPECT_EQ(At(0, 3).bg, colour::Default);
  EXPECT_EQ(At(0, 3).attrs, attr::Underline | attr::Reverse | attr::Strike);
  EXPECT_EQ(At(0, 4).fg, colour::Indexed(13));
  EXPECT_EQ(At(0, 4).attrs, attr::Italic);
}

TEST_F(ScreenTest, WideCharactersKeepBothHalvesOrNeither) {
  Write(
      "ab\xe4\xb8\xad"
      "c");  // ab中c
  EXPECT_EQ(At(0, 2).width, 2);
  EXPECT_EQ(At(0, 3).width, 0);
  EXPECT_EQ(Row(0),
            "ab\xe4\xb8\xad"
            "c");
  EXPECT_EQ(screen.CursorCol(), 5);
  Write("\x1b[1;4HX");  // over the right half: the left half goes too
  EXPECT_EQ(Row(0), "ab Xc");
  EXPECT_EQ(At(0, 2).width, 1);
  Write("\r\n\xe4\xb8\xad\x1b[2;1HY");  // over the left half: the right half goes
  EXPECT_EQ(Row(1), "Y");
  EXPECT_EQ(At(1, 1).width, 1);
  Write("\x1b[3;1H\xe4\xb8\xad\x1b[3;2H\x1b[K");  // an erase from the right half
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(At(2, 0).width, 1);
  // A screen one column wide has no room for one even after the wrap: its cell holds a
  // blank (a wide character in a cell of one column would be drawn over two), and still does
  // once the screen is wide again.
  screen.Resize(25, 1);
  Write("\x1b[5;1H\xe4\xb8\xad\xcc\x81");  // wrapped to the next line first
  EXPECT_EQ(screen.CursorRow(), 5);
  screen.Resize(25, 80);
  for (int r = 0; r < 25; ++r) {
    EXPECT_NE(At(r, 0).ch, U'\u4e2d') << r;
    EXPECT_EQ(At(r, 0).mark, 0u) << r;
  }
}

TEST_F(ScreenTest, CharacterSplitBetweenReadsArrivesWhole) {
  Write("x\xe4\xb8");
  Write(
      "\xad"
      "y\xc3");
  Write("\xa9");
  EXPECT_EQ(Row(0),
            "x\xe4\xb8\xad"
            "y\xc3\xa9");
}

// libvterm keeps 16 parameters of a control sequence and crashes on more; a sequence with
// more is dropped whole, and what follows it is shown as usual.
TEST_F(ScreenTest, ControlSequenceWithTooManyParametersIsDropped) {
  const std::string many = std::string(40, ';');
  // clang-format off
  const struct {
    std::string bytes;
    std::string row0;
  } cases[] = {
      {"\x1b[" + many + "mAB", "AB"},
      {"\x1b[1:2:3:4:5:6:7:8:9:1:2:3:4:5:6:7:8:9mAB", "AB"},
      {"\x1b[?" + std::string(20, ':') + "hAB", "AB"},
      {"A\x1b[" + many + "\rBC", "C"},  // a control inside still acts; B is the final byte
      {"AB\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;5HX", "XB"},  // 16 parameters still fit
  };
  // clang-format on
  for (const auto& c : cases) {
    for (size_t chunk : {c.bytes.size(), size_t{1}}) {
      ASSERT_TRUE(screen.Open(25, 80));
      for (size_t i = 0; i < c.bytes.size(); i += chunk) Write(c.bytes.substr(i, chunk));
      EXPECT_EQ(Row(0), c.row0) << testing::PrintToString(c.bytes) << " in pieces of " << chunk;
    }
  }
}

TEST_F(ScreenTest, CharacterAcrossTheCutOfALongReadArrivesWhole) {
  // One read longer than the pieces libvterm takes it in, begun in ASCII, with the lead byte of
  // a euro sign the last byte of the first piece.
  std::string text = "xyz";
  for (int i = 0; i < 1365; ++i) text += "\xe2\x82\xac";
  Write(text);
  std::string shown;
  for (int r = 0; r < 18; ++r) shown += Row(r);
  EXPECT_EQ(shown, text);
}

TEST_F(ScreenTest, ScrollingMovesRowsAndClearsTheNewRowInThePensColour) {
  for (int i = 1; i <= 30; ++i) Write("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(Row(0), "line 7");
  EXPECT_EQ(Row(23), "line 30");
  EXPECT_EQ(Row(24), "");
  Write("\x1b[44m\n");
  EXPECT_EQ(Row(23), "");
  EXPECT_EQ(At(24, 79).bg, colour::Indexed(4));  // the erase takes the pen's background
  EXPECT_EQ(At(23, 0).bg, colour::Default);
}

TEST_F(ScreenTest, ScrollRegionAndReverseScroll) {
  for (int i = 0; i < 25; ++i) Write("\x1b[" + std::to_string(i + 1) + ";1Hrow " + std::to_string(i));
  Write("\x1b[5;10r\x1b[10;1H\n");  // scroll rows 5-10 up by one
  EXPECT_EQ(Row(3), "row 3");
  EXPECT_EQ(Row(4), "row 5");
  EXPECT_EQ(Row(8), "row 9");
  EXPECT_EQ(Row(9), "");
  EXPECT_EQ(Row(10), "row 10");
  Write("\x1b[5;1H\x1bM");  // reverse index at the top of the region
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(Row(5), "row 5");
  EXPECT_EQ(Row(10), "row 10");
}

TEST_F(ScreenTest, InsertAndDeleteCharactersWithinTheRow) {
  Write("abcdef\x1b[1;2H\x1b[2P");
  EXPECT_EQ(Row(0), "adef");
  Write("\x1b[2@");
  EXPECT_EQ(Row(0), "a  def");
  Write("\x1b[1;1H\xe4\xb8\xad\xe4\xb8\xad\x1b[1;2H\x1b[1P");  // a delete that splits a wide character
  EXPECT_EQ(At(0, 0).width, 1);
  EXPECT_NE(At(0, 0).ch, 0u);
}

TEST_F(ScreenTest, AlternateScreenKeepsTheMainOne) {
  Write("main text");
  Write("\x1b[?1049h");
  EXPECT_TRUE(screen.AltScreen());
  EXPECT_EQ(Row(0), "");
  Write("\x1b[5;5Halt text");
  EXPECT_EQ(Row(4), "    alt text");
  Write("\x1b[?1049l");
  EXPECT_FALSE(screen.AltScreen());
  EXPECT_EQ(Row(0), "main text");
  EXPECT_EQ(Row(4), "");
  EXPECT_EQ(screen.CursorRow(), 0);
  EXPECT_EQ(screen.CursorCol(), 9);
}

TEST_F(ScreenTest, CursorVisibilityAndReverseVideo) {
  Write("\x1b[?25l\x1b[?5h");
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_TRUE(screen.ReverseScreen());
  Write("\x1b[?25h\x1b[?5l");
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_FALSE(screen.ReverseScreen());
}

// The shadow only watches: queries leave it as they found it, and it has nowhere to answer.
TEST_F(ScreenTest, QueriesChangeNothing) {
  Write("\x1b[3;7H\x1b[6n\x1b[c\x1b[>c\x1b]11;?\x07\x1b[?u\x1b[?1036$p");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorCol(), 6);
  EXPECT_EQ(Row(2), "");
}

TEST_F(ScreenTest, InputModesFollowedAcrossReads) {
  Write("\x1b[?1h\x1b=\x1b[?2004h\x1b[?1000;1006h");
  InputModes m = screen.Modes();
  EXPECT_TRUE(m.applicationCursor);
  EXPECT_TRUE(m.applicationKeypad);
  EXPECT_TRUE(m.bracketedPaste);
  EXPECT_EQ(m.mouse, 2);
  EXPECT_EQ(m.mouseEncoding, 2);
  Write("text\x1b[?10");
  Write("02h\x1b");
  Write(">");
  m = screen.Modes();
  EXPECT_EQ(m.mouse, 2 | 4);
  EXPECT_FALSE(m.applicationKeypad);
  Write("\x1b[!p");
  EXPECT_FALSE(screen.Modes().applicationCursor);
  EXPECT_TRUE(screen.Modes().bracketedPaste);
  Write(
      "\x1b"
      "c");
  EXPECT_EQ(screen.Modes(), InputModes{});
  Write("\x1b[1;1H\x1b[?1h");  // a plain CSI before it changes nothing
  EXPECT_TRUE(screen.Modes().applicationCursor);
}

TEST_F(ScreenTest, ShrinkingKeepsTheCursorsLineInView) {
  Write("\x1b[25;1Hprompt$ ");
  screen.Resize(10, 40);
  EXPECT_EQ(screen.Rows(), 10);
  EXPECT_EQ(screen.Cols(), 40);
  EXPECT_EQ(screen.CursorRow(), 9);
  EXPECT_EQ(Row(9), "prompt$");
  Write("more");
  EXPECT_EQ(Row(9), "prompt$ more");
  screen.Resize(25, 100);
  EXPECT_EQ(Row(9), "prompt$ more");
  Write("\x1b[25;100HZ");
  EXPECT_EQ(At(24, 99).ch, U'Z');
}

// libvterm's REP repeats the last character by its width: with none drawn yet it would repeat
// for ever, and the whole terminal would hang on one "\e[b" from a program.
TEST_F(ScreenTest, RepeatWithNothingToRepeatIsCancelled) {
  Write("\x1b[b\x1b[5bx");
  EXPECT_EQ(Row(0), "x");
  Write("\x1b[3b");
  EXPECT_EQ(Row(0), "xxxx");
}

TEST_F(ScreenTest, ControlCharactersNeverReachACell) {
  Write("\x1b(0qx\x1b(B");  // line drawing set: libvterm maps it to box characters
  EXPECT_EQ(At(0, 0).ch, U'\u2500');
  Write(
      "\xc2\x85"
      "A");  // a C1 control in UTF-8
  for (int c = 0; c < 80; ++c) EXPECT_GE(At(0, c).ch >= 0x20 || At(0, c).width == 0, true);
}

}  // namespace

namespace {

// Plain text goes straight into the grid, the rest through libvterm: the screen must come out
// exactly as libvterm alone makes it, however the bytes are cut into reads.
TEST(ScreenFastText, SameAsLibvtermAlone) {
  // clang-format off
  const char* cases[] = {
      "plain words on a line\r\nand another one\r\n",
      "\x1b[4hinserted text\x1b[4l over old text",        // insert mode
      "\x1b(0qqqqqqqqq\x1b(B plain again",                 // line drawing in G0
      "\x1b)0\x0eqqqqqqqq\x0f back in G0",                 // shifted to G1
      "\x1b*0\x1bNqqqqqqqq single shift",                  // a single shift, then plain
      "\x1b]0;a title that is no text\x07visible text",    // a string's contents
      "\x1bPsome device control\x1b\\visible text",
      "\x1b_APC is text to libvterm\x1b\\",                // not a string there
      "\x1b[1\"qprotected text here\x1b[0\"q",            // selective erase protection
      "\x1b[?69h\x1b[5;20s\x1b[1;5Hwithin margins text",  // left and right margins
      "\x1b#6double width line text",                      // line attributes
      "ab\xd4\x7f\x7f\xca" "TTTTTT",                       // UTF-8 broken by DEL
      "``?\xf9\x01]]]]]]]]]]]]",                           // broken UTF-8, a control, text
      "\xd4\xa9TTTTA\xd4\x7f\x7f\xca" "TTTTT",
      "\x8aO\x00\x00\x1bO\xc2\x10\xa9\x00\xd4\x7f\x7f\x1bO\xc2\x10nnnnnnnnnnnn",
      "\x1b[78Glong text that wraps at the edge of the screen",
      "text\x1b[2D\xcc\x81 combining after a run",
      "\x1b" "c\x1b[b after a reset",
      "abcdefgh\r\x1b[4:hXYZWVU no insert mode",          // parts of a parameter: no mode change
      "\x1b[31ma\x1b[32mb\x1b[33mc\x1b[3b\x1b[34md\xcc\x81",  // a pen on every character, a repeat, a mark
      "\x1b[31mab\x1b[1mcd\x1b[m\x1b[77Gef\x1b[32mgh\x1b[mij",  // short runs up to the edge
      // Colour on every character, taken a pen and a few characters at a time: up to the
      // edge and round it, over wide characters, before a wide one, a mark and a repeat, with
      // pens too long to remember and with more parameters than a terminal keeps.
      "\x1b[70G\x1b[31ma\x1b[32mb\x1b[33mc\x1b[34md\x1b[35me\x1b[36mf\x1b[37mg\x1b[31mh\x1b[32mi\x1b[33mj"
      "\x1b[34mk\x1b[35ml\x1b[36mm\x1b[m",
      "\xe6\xbc\xa2\xe5\xad\x97\xe6\xbc\xa2\r\x1b[31ma\x1b[32mbc\x1b[33md\x1b[34me\x1b[m",
      "\x1b[31ma\x1b[32m\xe6\xbc\xa2\x1b[33mb\x1b[34mc\xcc\x81\x1b[35md\x1b[2b\x1b[m",
      "\x1b[38;2;100;150;200;48;2;10;20;30ma\x1b[38;2;1;2;3;48;2;4;5;6;4;58;2;7;8;9mb\x1b[1mc\x1b[m",
      "\x1b[1;2;3;4;5;6;7;8;9;1;2;3;4;5;6;7;8ma\x1b[31mb\x1b[32mc\x1b[m",
      "\x1b[0;1;38;5;208mab\x1b[0;1;38;5;208mcd\x1b[0;1;38;5;208mef\x1b[m",  // the same pen again
      // A cursor restored above the margins in origin mode (nothing saved; saved before the
      // margins were set), and text after it.
      "\x1b[3r\x1b[?6h\x1b" "87yK?6",
      "\x1b[?6h\x1b" "7\x1b[3r\x1b" "8abcdefgh",
      "\x1b[3;5r\x1b[?6h\x1b[9;1H\x1b" "7\x1b[r\x1b[?6l\x1b[20;1H\x1b[3;5r\x1b" "8abcdefgh",
  };
  // clang-format on
  // Runs longer than a row, which go row by row: wrapping, scrolling at the bottom, within a
  // scroll region, without autowrap, and ending at and just past the last column.
  const std::string line(300, 'x'), row(80, 'y');
  // clang-format off
  const std::string longRuns[] = {
      line,
      "\x1b[6;1H" + line,
      "\x1b[2;4r\x1b[4;10H" + line + "z",
      "\x1b[?7l" + line + "\x1b[?7h" + line,
      row + "tail",
      row.substr(0, 79) + "\r\nnext",
      "\x1b[5;76H" + row + row + row,
      "\x1b[75G" + std::string(6, 'a') + "\xcc\x81",
      "\x1b[5;80Hq" + line,
  };
  // clang-format on
  std::vector<std::string> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(longRuns), std::end(longRuns));
  for (const std::string& bytes : all) {
    for (size_t chunk : {bytes.size(), size_t{1}, size_t{3}, size_t{7}, size_t{81}}) {
      AppScreen fast, slow;
      ASSERT_TRUE(fast.Open(6, 80));
      ASSERT_TRUE(slow.Open(6, 80));
      slow.SetFastText(false);
      for (size_t i = 0; i < bytes.size(); i += chunk) {
        const size_t n = std::min(chunk, bytes.size() - i);
        fast.Write(reinterpret_cast<const uint8_t*>(bytes.data() + i), n);
        slow.Write(reinterpret_cast<const uint8_t*>(bytes.data() + i), n);
      }
      for (int r = 0; r < 6; ++r)
        EXPECT_EQ(std::memcmp(fast.Row(r), slow.Row(r), 80 * sizeof(Cell)), 0)
            << testing::PrintToString(bytes) << " in pieces of " << chunk << ", row " << r;
      EXPECT_EQ(fast.CursorCol(), slow.CursorCol()) << testing::PrintToString(bytes);
      EXPECT_EQ(fast.CursorRow(), slow.CursorRow()) << testing::PrintToString(bytes);
      EXPECT_EQ(fast.WrapPending(), slow.WrapPending()) << testing::PrintToString(bytes);
    }
  }
}

}  // namespace

namespace {

// A terminal without an alternate screen (GNU screen's default): the application's switches
// change nothing, not even the cursor's save and restore of 1049, so that what the shadow holds
// is what that terminal shows. A full reset keeps it so.
TEST_F(ScreenTest, NoAlternateScreenWhereTheTerminalHasNone) {
  screen.SetAltScreen(false);
  Write("before\x1b[5;5H\x1b[?1049h\x1b[10;10HX\x1b[?1049l");
  EXPECT_FALSE(screen.AltScreen());
  EXPECT_FALSE(screen.Term().alt);
  EXPECT_EQ(Row(0), "before");
  EXPECT_EQ(Row(9), "         X");
  EXPECT_EQ(screen.CursorRow(), 9);
  EXPECT_EQ(screen.CursorCol(), 10);
  Write(
      "\x1b[?1047hY\x1b[?47h\x1b"
      "c\x1b[?1049h");
  EXPECT_FALSE(screen.AltScreen());
  EXPECT_FALSE(screen.Term().alt);
  // DECSC is the application's own still.
  Write(
      "\x1b[3;3H\x1b"
      "7\x1b[?1049h\x1b[?1049l\x1b[20;1H\x1b"
      "8");
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorCol(), 2);
}

// rxvt-unicode's alternate screen keeps a cursor of its own: each switch there starts where the
// last one left it (the top left at first) and each leaving puts back the normal screen's, with
// 1047 and 1049 alike (and 47, which the shadow does not take). less on a short file writes its first line straight
// after the switch, so a shadow that kept the one cursor drew every line rows below where the terminal had it.
TEST_F(ScreenTest, AlternateScreenOwnCursorWhereTheTerminalKeepsOne) {
  screen.SetAltScreenOwnCursor(true);
  // clang-format off
  struct Case {
    const char* mode;
    int normalRow, normalCol;  // the cursor on the normal screen at the switch, and after leaving
    int altRow, altCol;        // where the switch puts it: where the last one left it there
    int leftRow, leftCol;      // where it is left on the alternate screen
  } cases[] = {
      {"1049", 4, 6, 0, 0, 10, 3},  // at first at the top left
      {"1047", 9, 2, 10, 3, 7, 7},
      {"1047", 2, 0, 7, 7, 24, 79},  // left in the last column, waiting to wrap
      {"1049", 0, 0, 24, 79, 3, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH\x1b[?%sh", c.normalRow + 1, c.normalCol + 1, c.mode);
    Write(bytes);
    EXPECT_TRUE(screen.AltScreen()) << c.mode;
    EXPECT_EQ(screen.CursorRow(), c.altRow) << c.mode;
    EXPECT_EQ(screen.CursorCol(), c.altCol) << c.mode;
    std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dHx\x1b[%d;%dH\x1b[?%sl", c.leftRow + 1, c.leftCol + 1, c.leftRow + 1,
                  c.leftCol + 1, c.mode);
    Write(bytes);
    EXPECT_FALSE(screen.AltScreen()) << c.mode;
    EXPECT_EQ(screen.CursorRow(), c.normalRow) << c.mode;
    EXPECT_EQ(screen.CursorCol(), c.normalCol) << c.mode;
  }
  // Written straight after the switch, as less writes a short file: at the top, not at row 5.
  Write("\x1b[5;1H\x1b[?1049h\x1b[Hline 1\r\n\x1b[?1049l\x1b[5;1H\x1b[?1049h\rnext");
  EXPECT_EQ(Row(1), "next");
  EXPECT_EQ(Row(4), "");
  // Kept within the screen when it shrinks.
  Write("\x1b[20;70H\x1b[?1049l");
  screen.Resize(10, 40);
  Write("\x1b[?1049h");
  EXPECT_EQ(screen.CursorRow(), 9);
  EXPECT_EQ(screen.CursorCol(), 39);
}

// GNU screen with `altscreen on` homes the cursor on each switch to its alternate screen and
// puts it back on the way out, with 1047 and 1049 alike.
TEST_F(ScreenTest, CursorHomedOnTheSwitchWhereTheTerminalHomesIt) {
  screen.SetHomesOnSwitch(true);
  for (const char* mode : {"1049", "1047"}) {
    Write(std::string("\x1b[5;7H\x1b[?") + mode + "hA");
    EXPECT_TRUE(screen.AltScreen()) << mode;
    EXPECT_EQ(Row(0), "A") << mode;
    EXPECT_EQ(screen.CursorRow(), 0) << mode;
    EXPECT_EQ(screen.CursorCol(), 1) << mode;
    Write(std::string("\x1b[?") + mode + "l");
    EXPECT_FALSE(screen.AltScreen()) << mode;
    EXPECT_EQ(screen.CursorRow(), 4) << mode;
    EXPECT_EQ(screen.CursorCol(), 6) << mode;
  }
  Write("\x1b[?1049h\x1b[?1049h");  // already there: no second home and save
  Write("\x1b[3;3H\x1b[?1049h\x1b[?1049l");
  EXPECT_EQ(screen.CursorRow(), 4);
}

}  // namespace

namespace {

// A plain libvterm given the bytes in one write: row 0 as text and the cursor.
struct Plain {
  std::string row0;
  int row, col;
};
Plain PlainLibvterm(const std::string& bytes) {
  VTerm* vt = vterm_new(25, 80);
  vterm_set_utf8(vt, 1);
  VTermScreen* vs = vterm_obtain_screen(vt);
  vterm_screen_reset(vs, 1);
  WriteToVterm(vt, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Plain p;
  for (int c = 0; c < 80; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(vs, VTermPos{0, c}, &cell);
    if (cell.width == 0) continue;
    char buf[8];
    p.row0.append(buf, platform::EncodeUtf8(cell.chars[0] ? cell.chars[0] : U' ', buf));
  }
  p.row0 = p.row0.substr(0, p.row0.find_last_not_of(' ') + 1);
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  p.row = pos.row, p.col = pos.col;
  vterm_free(vt);
  return p;
}

// UTF-8 cut short by the lead byte of the next character (or by text) shows U+FFFD at once, on
// the terminal and in libvterm given the bytes in one go; the shadow, which holds back a
// character still incomplete at the end of a read, agrees, whichever way the reads cut the
// bytes: at the hot key (between two reads) the pop-up takes its cursor for the terminal's.
TEST_F(ScreenTest, CutCharacterShownAsTheTerminalShowsIt) {
  // clang-format off
  const struct {
    std::vector<std::string> reads;
    int col;  // the cursor after the reads
  } cases[] = {
      {{"A\xe4\xdf"}, 2},             // A, U+FFFD; 0xDF waits
      {{"A\xe4\xdf", "\x80"}, 3},     // and then U+07C0
      {{"A\xe4", "B"}, 3},            // cut by text in the next read
      {{"A\xe4\x80", "\xdf\x80"}, 3},  // two bytes of three, cut by the next read
      {{"A\xe4\xe4\xdf", "\x80"}, 4},  // two cut in a row
      {{"\xe4\xdf", "\x80Z"}, 3},      // no text before them
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const bool fast : {true, false}) {
      ASSERT_TRUE(screen.Open(25, 80));
      screen.SetFastText(fast);
      std::string all;
      for (const std::string& read : c.reads) {
        Write(read);
        all += read;
      }
      const Plain plain = PlainLibvterm(all);
      const std::string shown = testing::PrintToString(all);
      EXPECT_EQ(screen.CursorCol(), c.col) << shown;
      EXPECT_EQ(plain.col, c.col) << shown;
      EXPECT_EQ(Row(0), plain.row0) << shown;
    }
  }
}

// The cursor restored as xterm restores it: with its origin mode, bounded to the margins in
// origin mode, from the save of the screen on show (none after a reset), and by SCORC too.
// libvterm alone keeps its origin mode and leaves a restored cursor above the margins.
TEST_F(ScreenTest, CursorRestoredAsTheTerminalRestoresIt) {
  // clang-format off
  const struct {
    const char* bytes;
    int textRow;  // where "abc" after them lands
  } cases[] = {
      {"\x1b[3r\x1b[?6h\x1b" "8abc", 0},                 // nothing saved: origin mode off
      {"\x1b[?6h\x1b" "7\x1b[3r\x1b" "8abc", 2},          // saved in origin mode above the margins
      {"\x1b[3r\x1b[?6h\x1b" "7\x1b[?6l\x1b" "8\x1b[Habc", 2},  // origin mode back on
      {"\x1b[?6h\x1b" "7\x1b[?6l\x1b[3r\x1b[?1048l\x1b[Habc", 2},
      {"\x1b[5;1H\x1b" "7\x1b[?1047h\x1b[9;1H\x1b" "7\x1b[?1047l\x1b" "8abc", 4},  // each screen its own
      {"\x1b[5;1H\x1b" "7\x1b" "c\x1b[9;1H\x1b" "8abc", 0},    // forgotten at a reset
      {"\x1b[7;1H\x1b[s\x1b[H\x1b[uabc", 6},                  // SCORC
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const bool fast : {true, false}) {
      ASSERT_TRUE(screen.Open(25, 80));
      Write(
          "\x1b"
          "c");
      screen.SetFastText(fast);
      Write(c.bytes);
      EXPECT_EQ(screen.CursorRow(), c.textRow) << testing::PrintToString(c.bytes);
      EXPECT_EQ(Row(c.textRow).substr(0, 3), "abc") << testing::PrintToString(c.bytes);
    }
  }
}

// xterm's DECSC and DECRC leave the cursor's visibility be (libvterm's save and restore it):
// the pop-up gives the screen back with the cursor shown or hidden as the terminal has it.
TEST_F(ScreenTest, CursorVisibilityIsNotRestored) {
  // clang-format off
  const struct {
    const char* bytes;
    bool visible;
  } cases[] = {
      {"\x1b" "8abc", true},                       // nothing saved
      {"\x1b[?25l\x1b" "7\x1b[?25habc\x1b" "8", true},
      {"\x1b" "7\x1b[?25l\x1b" "8", false},
      {"\x1b[?25l\x1b[?1049h\x1b[?25h\x1b[?1049l", true},
      {"\x1b[?25l\x1b[?1048h\x1b[?25h\x1b[?1048l", true},
      {"\x1b[?25l\x1b" "c", true},  // a reset, hard or soft, shows it
      {"\x1b[?25l\x1b[!p", true},
      {"\x1b[?25;1049l", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    ASSERT_TRUE(screen.Open(25, 80));
    Write(
        "\x1b"
        "c");
    Write(c.bytes);
    EXPECT_EQ(screen.CursorVisible(), c.visible) << testing::PrintToString(c.bytes);
  }
}

}  // namespace

namespace {

// libvterm takes a scroll region of one line, which xterm and the tracker ignore; a resize
// below it left libvterm a region of negative height, and the next line feed had it move a
// negative length of memory.
TEST_F(ScreenTest, OneLineRegionLeftBehindByAResize) {
  for (const char* setup : {"\x1b[9;9r", "\x1b[9;9r\x1b[?6h\x1b[5H"}) {
    ASSERT_TRUE(screen.Open(25, 80));
    Write(setup);
    screen.Resize(1, 1);
    Write("\n\n\x1bMx\n");
    screen.Resize(25, 80);
    Write("\x1b[Hok\n\n");
    EXPECT_EQ(Row(0), "ok") << testing::PrintToString(setup);
  }
}

}  // namespace

// A terminal whose growth takes lines back out of its scrollback (GNU screen): the shadow keeps
// the lines that went off the top of the normal screen, and takes back as many as the growth
// has room for, wherever the cursor is, the cursor moving down with the lines.
TEST_F(ScreenTest, GrowthTakesBackTheLinesThatWentOffTheTop) {
  struct Case {
    const char* what;
    bool keeps;
    const char* output;  // after a clear, on 24 rows of 80
    int rows, cols;      // grown to
    int top;             // the number on the top row after the growth (0: a blank row)
    int cursorRow;
  };
  const Case cases[] = {
      {"numbers to the bottom", true, "", 30, 100, 12, 29},
      {"none kept", false, "", 30, 100, 18, 23},
      {"fewer kept than the growth", true, "", 60, 80, 1, 40},
      {"the cursor at the top", true, "\x1b[H", 30, 80, 12, 6},
      {"scrolled within a region", true, "\x1b[1;10r\x1b[10;1H\n\n\x1b[r\x1b[24;1H", 30, 80, 12, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(screen.Open(24, 80));
    ASSERT_TRUE(screen.SetKeepsHistory(c.keeps));
    std::string numbers = "\x1b[2J\x1b[H";
    for (int n = 1; n <= 40; ++n) numbers += std::to_string(n) + "\r\n";
    Write(numbers + "\x1b[31m$\x1b[m " + c.output);
    const int before = screen.CursorRow();
    screen.Resize(c.rows, c.cols);
    EXPECT_EQ(Row(0), c.top ? std::to_string(c.top) : "");
    EXPECT_EQ(screen.CursorRow(), c.cursorRow);
    const int prompt = c.cursorRow - before + 23;
    EXPECT_EQ(Row(prompt), "$");
    EXPECT_EQ(At(prompt, 0).fg, colour::Indexed(1));
    EXPECT_EQ(Row(prompt - 1), "40");
  }
}

// What goes off the top on a shrink comes back on the growth after; the alternate screen keeps
// none of its lines, and takes none back. Lines kept at one width come back at another, a wide
// character at the new edge cut.
TEST_F(ScreenTest, HistoryAcrossShrinkWidthAndAlternateScreen) {
  ASSERT_TRUE(screen.Open(10, 40));
  ASSERT_TRUE(screen.SetKeepsHistory(true));
  Write("\x1b[1;20H\xe4\xb8\xad\x1b[2;1Hsecond\x1b[10;1Hlast");
  screen.Resize(4, 40);
  EXPECT_EQ(screen.HistoryLines(), 6);
  screen.Resize(4, 20);
  screen.Resize(10, 39);
  EXPECT_EQ(screen.HistoryLines(), 0);
  EXPECT_EQ(At(0, 19).ch, U' ');  // the wide character cut at 20 columns
  EXPECT_EQ(Row(1), "second");
  EXPECT_EQ(Row(9), "last");
  EXPECT_EQ(screen.CursorRow(), 9);
  Write("\r\n\r\n");
  EXPECT_EQ(screen.HistoryLines(), 2);
  Write("\x1b[?1049h");
  for (int n = 0; n < 20; ++n) Write("alt\r\n");
  screen.Resize(12, 39);
  EXPECT_EQ(screen.HistoryLines(), 2);
  EXPECT_EQ(Row(0), "alt");
  Write("\x1b[?1049l");
  EXPECT_EQ(Row(7), "last");
}
