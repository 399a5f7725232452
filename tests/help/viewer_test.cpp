// The help viewer's frame, the index page with its paging, the highlighted cell's keys and
// the topic that a number at the cursor opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "help/help.h"
#include "viewer_fixture.h"

namespace {

using namespace helptest;

// ---- The frame and the index page ---------------------------------------------------------
TEST_F(Viewer, IndexPageAsTheUserSeesIt) {
  popup::FrameAttr = 0xB0;  // blinking black on cyan: cleared cells must not blink
  LoadFromMemory(Build(Numbered(20)));
  Open("Esc");
  ASSERT_EQ(shots_.size(), 1u);
  const Shot& s = shots_[0];
  // The frame covers columns 9 to 70, so 8 characters of the application's row remain to its left
  // and 10 to its right.
  const std::string app1 = Application().substr(0, 80);
  EXPECT_EQ(s.rows[1], app1.substr(0, 8) + "╔" + Rule(3) + "Quorvel index" + Rule(3) + "╤" + Rule(19) + "╤" + Rule(3) +
                           "OMRA Help screen" + Rule(1) + "╗" + app1.substr(70));
  // Names run down the columns, 16 to each: T1 to T16 fill the first, T17 to T20 take rows 2 to 5
  // of the second, and the third is empty.
  EXPECT_EQ(At(s, 9, 2, 62), "║T1                 │T17                │" + std::string(20, ' ') + "║");
  EXPECT_EQ(At(s, 9, 5, 62), "║T4                 │T20                │" + std::string(20, ' ') + "║");
  EXPECT_EQ(At(s, 9, 18, 62), "╠" + Rule(19) + "╧" + Rule(19) + "╧" + Rule(20) + "╣");
  EXPECT_EQ(At(s, 9, 19, 62), WindowRow("Press : Arrow keys ↑,↓,← and → to highlight the topic", 60));
  EXPECT_EQ(At(s, 9, 20, 62), WindowRow("      : When highlight is on topic press <return> to view", 60));
  EXPECT_EQ(At(s, 9, 21, 62), WindowRow("      : Esc to exit from the help screen", 60));
  EXPECT_EQ(At(s, 9, 22, 62), WindowRow("", 60));
  EXPECT_EQ(At(s, 9, 23, 62), "╚" + Rule(60) + "╝");
  EXPECT_EQ(Highlight(s), (Place{10, 2}));
  EXPECT_EQ(s.attr[2][28], popup::HighlightAttr);  // the cell is 19 wide
  // Column 29 is the divider between the first two columns, and the highlight must stop short of
  // it.
  EXPECT_EQ(s.attr[2][29], 0xB0);
  EXPECT_EQ(s.attr[3][10], 0xB0);  // a name is written in FrameAttr
  EXPECT_EQ(s.attr[3][20], 0x30);  // the blanks around it in ClearAttr
  EXPECT_EQ(help::ClearAttr, 0x30);
  // The shadow: columns 71-72 of rows 2-24 and row 24 from column 11, characters kept.
  for (int r = 2; r <= 24; ++r) EXPECT_EQ(s.attr[r][71] | s.attr[r][72] << 8, 0x0808) << r;
  // The shadow is the frame moved two columns right and one row down, so its bottom row starts at
  // column 11. The cells just outside it, (10, 24) and (71, 1), keep the application's attribute.
  EXPECT_EQ(s.attr[24][11], 0x08);
  EXPECT_EQ(s.attr[24][10], 0x1A);
  EXPECT_EQ(s.attr[1][71], 0x1A);
  // A row of Application is 80 letters and a line end, 81 bytes, so this offset is row 24, column
  // 71.
  EXPECT_EQ(At(s, 71, 24, 2), Application().substr(23 * 81 + 70, 2));
}

TEST_F(Viewer, MonochromeShadowIsAttribute7) {
  popup::AdapterKind = 'M';
  LoadFromMemory(Build(Numbered(3)));
  Open("Esc");
  EXPECT_EQ(shots_[0].attr[10][72], 0x07);
  EXPECT_EQ(shots_[0].attr[24][40], 0x07);
}

TEST_F(Viewer, FramedWindowOutsideItsLimitsDrawsNothing) {
  const std::string before = headless::ScreenText();
  // Top, bottom, left and right of the interior; the border lies one cell further out. Each set
  // breaks a single limit: right 79, top 1, bottom 25, left 1. A right of 79 is refused although
  // its border would still fit in column 80.
  const int16_t bounds[][4] = {{2, 17, 10, 79}, {1, 17, 10, 69}, {2, 25, 10, 69}, {2, 17, 1, 69}};
  for (const auto& b : bounds) help::DrawFramedWindow(b[0], b[1], b[2], b[3]);
  EXPECT_EQ(headless::ScreenText(), before);
  help::DrawFramedWindow(2, 24, 2, 78);  // the largest allowed
  // 201 and 188 are the double-line top left and bottom right corners in code page 437. They stand
  // one cell outside the interior (2, 24, 2, 78).
  EXPECT_EQ(headless::CellChar(1, 1), 201);
  EXPECT_EQ(headless::CellChar(79, 25), 188);
}

struct IndexCase {
  const char* what;
  int topics;
  std::string keys;
  int chosen;       // CurrentTopic after Enter
  Place lastCell;   // where the highlight stood at the last key
  int firstOnPage;  // the name at (10,2) then
};

class IndexMoves : public Viewer, public ::testing::WithParamInterface<IndexCase> {};

// Index returns CurrentTopic. Its last shot is taken while the closing Enter is awaited, so it
// shows where the keys of the case left the highlight and the page.
TEST_P(IndexMoves, HighlightAndPage) {
  const IndexCase& c = GetParam();
  LoadFromMemory(Build(Numbered(c.topics)));
  EXPECT_EQ(Index(c.keys + " Enter"), c.chosen);
  EXPECT_EQ(ToString(help::SelectedTopic), "T" + std::to_string(c.chosen));
  const Shot& last = shots_.back();
  EXPECT_EQ(Highlight(last), c.lastCell);
  // Padding and then cutting to three characters makes "T1 " differ from "T17", which a bare
  // prefix would not.
  EXPECT_EQ(At(last, 10, 2, 3), ("T" + std::to_string(c.firstOnPage) + "  ").substr(0, 3));
}

// A page holds three columns of 16 entries, and Left and Right move by 16. With 20 topics, Right
// from T10 would reach 26 and stops at 20, in column 30, row 5. With 60, two Rights and 15 Downs
// reach T48, the page's last cell; one more Down gives T49 and moves the page by one column, to
// start at T17. Left from T20 on that page gives T4 and moves it back to T1.
INSTANTIATE_TEST_SUITE_P(
    Index, IndexMoves,
    ::testing::Values(
        IndexCase{"right beyond the count stops at the last", 20, Repeat("Down", 9) + "Right", 20, {30, 5}, 1},
        IndexCase{"down from the page's last cell moves it a column",
                  60,
                  "Right Right " + Repeat("Down", 15) + "Down",
                  49,
                  {50, 2},
                  17},
        IndexCase{"left out of the page moves it back",
                  60,
                  "Right Right " + Repeat("Down", 16) + "Left Left Down Down Down Left",
                  4,
                  {10, 5},
                  1},
        IndexCase{"left out of a later page moves it back one column",
                  80,
                  "Right Right " + Repeat("Down", 16) + "Right Left Left Left",
                  17,
                  {10, 2},
                  17},
        IndexCase{"up on the first entry stays", 5, "Up", 1, {10, 2}, 1},
        IndexCase{"left in the first column goes to entry 1", 30, "Down Down Down Left", 1, {10, 2}, 1},
        IndexCase{"page keys do nothing", 30, "Down PgDn PgUp", 2, {10, 3}, 1}),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return "Case" + std::to_string(info.index); });

// Once the page starts at T17, its third column starts at T49 and T60 falls on row 13. Row 14 of
// that column held T45 before the move, so a name not cleared would show there.
TEST_F(Viewer, MovedPageShowsItsEntriesOnly) {
  LoadFromMemory(Build(Numbered(60)));
  Index("Right Right " + Repeat("Down", 16) + "Esc");
  const Shot& s = shots_.back();
  EXPECT_EQ(At(s, 10, 2, 3), "T17");
  EXPECT_EQ(At(s, 50, 13, 3), "T60");
  EXPECT_EQ(At(s, 50, 14, 19), std::string(19, ' '));
}

// F1 is reported in HelpKey as Esc, so code that looks at it afterwards has one closing key to
// handle. CurrentTopic is 0 even though the highlight had moved to the second entry.
TEST_F(Viewer, EscAndF1CloseTheIndex) {
  LoadFromMemory(Build(Numbered(5)));
  for (const char* key : {"Esc", "F1"}) {
    EXPECT_EQ(Index(std::string("Down ") + key), 0) << key;
    EXPECT_EQ(help::HelpKey, help::key::Esc) << key;
  }
}

// ---- The highlighted cell's keys ----------------------------------------------------------
TEST_F(Viewer, KeysTheCellIgnoresAndTheOnesTypedBehindEsc) {
  // An & in the script puts the key directly behind the Esc, and the pair is then read as one key.
  // H is 48h, the scan code of Up, hence that result. z matches no help key, so its Esc is dropped
  // with it and the cell waits on until the second Esc, which stands alone.
  struct Case {
    std::string keys;
    int16_t result;
  };
  // clang-format off
  const Case cases[] = {
      {"x Space F2 Home Enter", help::key::Enter},  // only help keys count
      {"Esc &Enter", help::key::Enter},             // Enter typed behind Esc
      {"Esc &H", help::key::Up},                    // read as the scan code of Up
      {"Esc &z Esc", help::key::Esc},
      {"PgDn", help::key::PgDn},
  };
  // clang-format on
  for (const Case& c : cases) {
    Keys(c.keys);
    // HighlightCell is called here without the viewer around it, so the flag that the viewer sets
    // before drawing is set by hand for each case.
    popup::FrameWriting = true;
    EXPECT_EQ(help::HighlightCell("cell", 30, 5), c.result) << c.keys;
    EXPECT_EQ(headless::KeysPending(), 0) << c.keys;
    EXPECT_EQ(headless::CursorColumn(), 30);
    EXPECT_EQ(headless::CellAttr(30, 5), popup::FrameAttr);  // left in the frame's colour
    // The cell is 19 columns wide, 30 to 48, so this and the check above cover both of its ends.
    EXPECT_EQ(headless::CellAttr(48, 5), popup::FrameAttr);
  }
  EXPECT_EQ(headless::KeysStarved(), 0);
}

// ---- The context topic --------------------------------------------------------------------
struct ContextCase {
  std::string text;  // at (20,5)
  int cursorColumn;
  // Also decides how many Esc keys are needed: a topic opened from the cursor leads to the index
  // first, so leaving takes two.
  bool opensTopic12;
};

class ContextTopic : public Viewer, public ::testing::WithParamInterface<ContextCase> {};

TEST_P(ContextTopic, NumberAtTheCursor) {
  const ContextCase& c = GetParam();
  std::string screen = Application();
  // Offset 4 * 81 + 18 is row 5, column 19: a blank goes there, the text starts at column 20 and
  // another blank follows. The blanks part the number from the letters around it, and replacing as
  // many characters as are written keeps the later rows in place.
  screen.replace(4 * 81 + 18, c.text.size() + 2, " " + c.text + " ");
  headless::LoadScreen(screen, 0x1A);
  headless::PlaceCursor1(c.cursorColumn, 5);
  LoadFromMemory(Build(Numbered(15)));
  Open(c.opensTopic12 ? "Esc Esc" : "Esc");
  ASSERT_FALSE(shots_.empty());
  if (c.opensTopic12) {
    EXPECT_EQ(At(shots_[0], 11, 1, 11), "Topic - T12");
    EXPECT_EQ(At(shots_[0], 10, 2, 11), "Text of T12");
    EXPECT_EQ(At(shots_[1], 13, 1, 13), "Quorvel index");  // Esc on it leads to the index
    EXPECT_EQ(Highlight(shots_[1]), (Place{10, 2}));
  } else {
    EXPECT_EQ(At(shots_[0], 13, 1, 13), "Quorvel index");
  }
}

// "12" covers columns 20 and 21, and the cursor may also stand directly behind it, at 22, but not
// at 24, which is a letter past the blank. A leading plus is accepted. A point or comma inside the
// number, a minus sign, 0, and 16 with only 15 topics all lead to the index.
INSTANTIATE_TEST_SUITE_P(Context, ContextTopic,
                         ::testing::Values(ContextCase{"12", 20, true}, ContextCase{"12", 22, true},
                                           ContextCase{"+12", 21, true}, ContextCase{"12", 21, true},
                                           ContextCase{"1.2", 21, false}, ContextCase{"1,2", 22, false},
                                           ContextCase{"16", 20, false}, ContextCase{"-3", 21, false},
                                           ContextCase{"0", 20, false}, ContextCase{"12", 24, false}),
                         [](const ::testing::TestParamInfo<ContextCase>& info) {
                           return "Case" + std::to_string(info.index);
                         });

}  // namespace
