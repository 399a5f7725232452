// The pen each cell of the shadow keeps: the pen the terminal-state tracker follows, as the
// cell was written, carried by scrolls, inserts and deletes, and for erased cells the pen an
// erase leaves (the background alone); all the code points of a cell; and the application's
// screen drawn again from the shadow into a fresh one coming out the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/overlay/display.h"
#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"

namespace {

using namespace platform::vt;
using namespace platform::overlay;

std::string PenBytes(const Pen& pen) {
  char bytes[256];
  ByteOut out{bytes, sizeof bytes};
  PutPen(pen, out);
  return std::string(bytes, out.length);
}

void Write(AppScreen& screen, const std::string& bytes) {
  screen.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

struct Expect {
  int row, col;
  char32_t ch;
  const char* pen;  // as PutPen writes it
  bool erased;
};

// Each case: what the application writes, then the cells it leaves, by their pens.
TEST(ShadowPens, GridFollowsTheTrackerThroughScrollsInsertsDeletesAndErases) {
  // clang-format off
  const struct {
    const char* what;
    const char* bytes;
    std::vector<Expect> cells;
  } cases[] = {
      {"pen changed inside a run", "\x1b[31mab\x1b[38:2::1:2:3mcd\x1b[m",
       {{0, 1, U'b', "\x1b[0;31m", false}, {0, 2, U'c', "\x1b[0m\x1b[38:2::1:2:3m", false}}},
      {"a long run straight into the grid", "\x1b[4:3;58;5;9;38;5;1mabcdefghijklmnop",
       {{0, 0, U'a', "\x1b[0;4:3;38;5;1;58;5;9m", false}, {0, 9, U'j', "\x1b[0;4:3;38;5;1;58;5;9m", false}}},
      {"written blanks are not erased", "\x1b[44m   ", {{0, 1, U' ', "\x1b[0;44m", false}}},
      {"scrolled up, the new row erased with the background", "\x1b[2;1H\x1b[1;31mA\x1b[4;48:5:20m\x1b[25;1H\n",
       {{0, 0, U'A', "\x1b[0;1;31m", false}, {24, 0, U' ', "\x1b[0;48:5:20m", true}, {24, 79, U' ', "\x1b[0;48:5:20m", true}}},
      {"reverse index at the top", "\x1b[1;1H\x1b[32mB\x1b[45m\x1bM",
       {{1, 0, U'B', "\x1b[0;32m", false}, {0, 0, U' ', "\x1b[0;45m", true}}},
      {"scroll region", "\x1b[5;1H\x1b[33mC\x1b[3;6r\x1b[46m\x1b[6;1H\n\x1b[r",
       {{3, 0, U'C', "\x1b[0;33m", false}, {5, 0, U' ', "\x1b[0;46m", true}, {24, 0, U' ', "\x1b[0m", true}}},
      {"inserted line", "\x1b[3;1H\x1b[33mC\x1b[3;1H\x1b[1;46m\x1b[L",
       {{3, 0, U'C', "\x1b[0;33m", false}, {2, 0, U' ', "\x1b[0;46m", true}}},
      {"deleted line", "\x1b[3;1H\x1b[33mC\x1b[4;1H\x1b[34mD\x1b[3;1H\x1b[7;41m\x1b[M",
       {{2, 0, U'D', "\x1b[0;34m", false}, {24, 5, U' ', "\x1b[0;41m", true}}},
      {"inserted characters", "\x1b[1;1H\x1b[35mXY\x1b[1;1H\x1b[42m\x1b[2@",
       {{0, 0, U' ', "\x1b[0;42m", true}, {0, 1, U' ', "\x1b[0;42m", true}, {0, 2, U'X', "\x1b[0;35m", false}}},
      {"deleted characters", "\x1b[1;1H\x1b[35mXYZ\x1b[1;1H\x1b[43m\x1b[P",
       {{0, 0, U'Y', "\x1b[0;35m", false}, {0, 79, U' ', "\x1b[0;43m", true}}},
      {"erase in line takes the background only", "\x1b[1;31mabcdef\x1b[1;3H\x1b[4;9;44m\x1b[K",
       {{0, 1, U'b', "\x1b[0;1;31m", false}, {0, 2, U' ', "\x1b[0;44m", true}, {0, 79, U' ', "\x1b[0;44m", true}}},
      {"erased characters", "abcdef\x1b[1;2H\x1b[48;2;9;8;7m\x1b[2X",
       {{0, 0, U'a', "\x1b[0m", false}, {0, 1, U' ', "\x1b[0m\x1b[48;2;9;8;7m", true}, {0, 3, U'd', "\x1b[0m", false}}},
      {"erased display, colon form kept", "xyz\x1b[48:2::1:2:3m\x1b[2J",
       {{0, 0, U' ', "\x1b[0m\x1b[48:2::1:2:3m", true}, {24, 79, U' ', "\x1b[0m\x1b[48:2::1:2:3m", true}}},
      {"saved and restored pen", "\x1b[31m\x1b" "7\x1b[32m\x1b" "8Q", {{0, 0, U'Q', "\x1b[0;31m", false}}},
      {"the normal screen's pens kept under the alternate one", "\x1b[36mM\x1b[?1049h\x1b[37mA\x1b[?1049l",
       {{0, 0, U'M', "\x1b[0;36m", false}, {0, 1, U' ', "\x1b[0m", true}}},
      {"a reset", "\x1b[31mab\x1b" "cz", {{0, 0, U'z', "\x1b[0m", false}, {0, 1, U' ', "\x1b[0m", true}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    AppScreen screen;
    ASSERT_TRUE(screen.Open(25, 80));
    Write(screen, c.bytes);
    for (const Expect& e : c.cells) {
      const Cell& cell = screen.Row(e.row)[e.col];
      EXPECT_EQ(cell.ch, e.ch) << c.what << " at " << e.row << "," << e.col;
      EXPECT_EQ(PenBytes(screen.PenOf(cell.pen)), e.pen) << c.what << " at " << e.row << "," << e.col;
      EXPECT_EQ(cell.erased != 0, e.erased) << c.what << " at " << e.row << "," << e.col;
    }
  }
}

TEST(ShadowPens, EveryCodePointOfACellIsKept) {
  AppScreen screen;
  ASSERT_TRUE(screen.Open(25, 80));
  Write(screen, "e\u0301\u0323 1\uFE0F\u20E3 \U0001F468\u200D\U0001F469 a\u0308");
  const auto points = [&](int col) {
    char32_t cps[1 + MaxMarks];
    const int n = screen.CodePoints(screen.Row(0)[col], cps);
    return std::u32string(cps, static_cast<size_t>(n));
  };
  EXPECT_EQ(points(0), U"e\u0301\u0323");
  EXPECT_EQ(points(2), U"1\uFE0F\u20E3");
  EXPECT_EQ(points(4), U"\U0001F468\u200D");  // libvterm's own cell for each part of a joined emoji
  EXPECT_EQ(points(6), U"\U0001F469");
  EXPECT_EQ(points(9), U"a\u0308");
  EXPECT_EQ(screen.Row(0)[9].mark, U'\u0308');  // one mark needs no table
}

// Where the terminal homes the cursor on the switch to its alternate screen (kitty), a program
// that writes there before it moves the cursor lands on the top row in the shadow as well.
TEST(ShadowPens, AlternateScreenHomedWhereTheTerminalHomesIt) {
  for (const bool homes : {false, true}) {
    AppScreen screen;
    ASSERT_TRUE(screen.Open(25, 80));
    screen.SetAltScreenHomes(homes);
    Write(screen, "a\r\nb\r\nc\r\n\x1b[?1049hX");
    EXPECT_EQ(screen.Row(homes ? 0 : 3)[0].ch, U'X') << homes;
    Write(screen, "\x1b[?1049l");
    EXPECT_EQ(screen.CursorRow(), 3) << homes;  // 1049 gives the saved cursor back either way
    Write(screen, "\x1b[?1047hY");
    EXPECT_EQ(screen.Row(homes ? 0 : 3)[0].ch, U'Y') << homes;
  }
}

// A screenful of distinct direct colours over and over: the pen table drops what no cell holds
// and stays small, and every cell keeps its own pen.
TEST(ShadowPens, TableDropsPensNoCellHolds) {
  AppScreen screen;
  ASSERT_TRUE(screen.Open(25, 80));
  const size_t empty = screen.Bytes();
  std::string text;
  for (int n = 0; n < 200000; ++n)
    text += "\x1b[38;2;" + std::to_string(n % 256) + ";" + std::to_string(n / 256 % 256) + ";" +
            std::to_string(n / 65536) + "m#";
  Write(screen, text);
  EXPECT_LT(screen.Bytes(), empty + 2 * 1024 * 1024);
  const int n = 199999;  // the last character, in the last column
  ASSERT_TRUE(screen.WrapPending());
  const Cell& last = screen.Row(screen.CursorRow())[79];
  EXPECT_EQ(PenBytes(screen.PenOf(last.pen)), "\x1b[0m\x1b[38;2;" + std::to_string(n % 256) + ";" +
                                                  std::to_string(n / 256 % 256) + ";" + std::to_string(n / 65536) +
                                                  "m");
}

// A few hundred sequences that together make tens of thousands of pens: the sequences stay
// remembered with the place of the pen each gave last, while the pen table drops and reuses
// places; every cell still gets the pen it was written with, as following every sequence
// byte by byte gives it.
TEST(ShadowPens, RememberedPensStayExactAcrossTheTablesCollections) {
  AppScreen fast, slow;
  ASSERT_TRUE(fast.Open(25, 80));
  ASSERT_TRUE(slow.Open(25, 80));
  slow.SetFastText(false);
  for (int round = 0; round < 3; ++round) {
    std::string text;
    for (int n = 0; n < 65536; ++n) {
      const int f = (n * 7 + round) % 256, b = n / 256;
      text += "\x1b[38;5;" + std::to_string(f) + "m" + static_cast<char>('a' + n % 26);
      text += "\x1b[48;5;" + std::to_string(b) + "m" + static_cast<char>('A' + n % 26);
      if (n % 500 == 0) text += "\x1b[0;1m*";  // a whole pen, found again and again
      // A sequence that gives the default pen one time and another pen the next, which is gone
      // from the screen (and so from the table) by then.
      if (n % 4000 == 250) text += "\x1b[0;9m\x1b[39;49m-";
      if (n % 4000 == 2250) text += "\x1b[0m\x1b[39;49m-";
      if (n % 400 == 399) {  // ten lines: every cell is looked at before it scrolls away
        Write(fast, text);
        Write(slow, text);
        text.clear();
        for (int r = 0; r < 25; ++r)
          for (int c = 0; c < 80; ++c) {
            const Pen& got = fast.PenOf(fast.Row(r)[c].pen);
            const Pen& want = slow.PenOf(slow.Row(r)[c].pen);
            ASSERT_TRUE(got == want) << PenBytes(got) << " for " << PenBytes(want) << ", round " << round << ", " << n
                                     << ": " << r << "," << c;
          }
      }
    }
  }
}

// A place remembered in the table is checked before it is taken again: once its pen is
// dropped, the place holds nothing, not even the default pen that fills it until it is reused.
TEST(ShadowPens, DroppedPlaceHoldsNothing) {
  Interned<Pen> table;
  Pen red;
  red.fg = colour::Indexed(1);
  const uint32_t at = table.Add(red);
  ASSERT_NE(at, 0u);
  EXPECT_TRUE(table.Holds(at, red));
  EXPECT_TRUE(table.Holds(0, Pen{}));
  table.Keep(std::vector<uint8_t>(table.Size(), 0));
  EXPECT_FALSE(table.Holds(at, red));
  EXPECT_FALSE(table.Holds(at, Pen{}));
  EXPECT_TRUE(table.Holds(0, Pen{}));
  EXPECT_FALSE(table.Holds(at + 1000, Pen{}));
}

// The application's screen drawn from the shadow into a fresh shadow, as the pop-up's redraw
// draws it on the terminal: the same cells with the same pens and code points, erased cells
// erased again, written blanks written.
TEST(ShadowPens, RedrawnIntoAFreshShadowComesOutTheSame) {
  AppScreen app, copy;
  ASSERT_TRUE(app.Open(25, 80));
  ASSERT_TRUE(copy.Open(25, 80));
  Write(app,
        "\x1b[?1049h\x1b[2J\x1b[3mstandout\x1b[m \x1b[38:2::10:200:30mgreen\x1b[m\r\n"
        "\x1b[48;2;0;100;50mbg\x1b[m \x1b[38;5;208m208\x1b[m \x1b[1;2mbold dim\x1b[m \x1b[8mhidden\x1b[m\r\n"
        "\x1b[4:3;58:5:196mcurly\x1b[m \x1b[53mover\x1b[m e\u0301\u0323 \u4e2d\u6587 \U0001F468\u200D\U0001F469\r\n"
        "erased to the end\x1b[41m\x1b[K\x1b[m\r\nmiddle\x1b[44m\x1b[5X\x1b[m\x1b[5C after\r\n"
        "\x1b[44m   \x1b[m written blanks\x1b[25;80H\x1b[35mZ");
  std::string bytes;
  Caps caps;
  AnsiCaps(caps);
  Display display;
  display.Init(
      &caps, [](const char* b, size_t n, void* user) { static_cast<std::string*>(user)->append(b, n); }, &bytes);
  display.SetSource(&app);
  display.Begin(25, 80);
  std::vector<Cell> frame(25 * 80);
  ComposeFrame(app, nullptr, frame.data(), 25, 80);
  display.Frame(frame.data(), 0, 0, true, InputModes{});
  Write(copy, "\x1b[?1049h" + bytes);
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c) {
      const Cell& want = app.Row(r)[c];
      const Cell& got = copy.Row(r)[c];
      ASSERT_EQ(got.ch, want.ch) << r << "," << c;
      ASSERT_EQ(got.width, want.width) << r << "," << c;
      ASSERT_EQ(got.erased, want.erased) << r << "," << c;
      ASSERT_EQ(PenBytes(copy.PenOf(got.pen)), PenBytes(app.PenOf(want.pen))) << r << "," << c;
      char32_t a[1 + MaxMarks], b[1 + MaxMarks];
      const int n = app.CodePoints(want, a);
      ASSERT_EQ(copy.CodePoints(got, b), n) << r << "," << c;
      ASSERT_EQ(std::u32string(a, n), std::u32string(b, n)) << r << "," << c;
    }
  // Nothing went through terminfo's colours: the application's forms, as written.
  EXPECT_NE(bytes.find("38:2::10:200:30"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[0;41m\x1b[K"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[0;44m\x1b[5X"), std::string::npos);
}

}  // namespace
