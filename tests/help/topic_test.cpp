// The topic page: its layout, scrolling, related topics and "None", colour codes, and what
// every way out of the viewer leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "help/help.h"
#include "platform/memory.h"
#include "viewer_fixture.h"

namespace {

using namespace helptest;

// A topic of n lines "line 1".."line n".
Topic LinesTopic(const std::string& name, int n, std::vector<std::string> related = {}) {
  Topic t{name, std::move(related), {}};
  // Each line's text ends in its own 1-based number, and FirstLine reads that number back from a
  // shot to tell how far the page has scrolled.
  for (int i = 1; i <= n; ++i) t.lines.push_back("line " + std::to_string(i));
  return t;
}

// Runs a single topic page without the index around it, so what ShowTopic leaves in CurrentTopic,
// HelpKey and SelectedTopic can be checked before the viewer acts on it. Open, from the base
// class, still runs the whole viewer.
class TopicPage : public Viewer {
 protected:
  // One topic page, over a freshly drawn frame, as the viewer runs it.
  void Show(const std::string& name, const std::string& script) {
    // The whole script is queued before the page runs. It must end with a key that leaves the page
    // and hold nothing after it, since the checks at the end want no key left over and none
    // missing.
    Keys(script);
    popup::FrameWriting = true;
    popup::SelectAttr();
    // Bit 7 of a text attribute is blink; without it cleared cells stay still. B1h, for example,
    // gives 31h.
    help::ClearAttr = static_cast<uint8_t>(popup::FrameAttr & 0x7F);
    help::DrawHelpFrame();
    // A failed ASSERT returns from Show only, and the calling test goes on after it.
    ASSERT_TRUE(help::OpenTopicFile());
    // ShowTopic takes no argument: the topic to show is passed in SelectedTopic, so it must be set
    // before the call.
    help::SelectedTopic.Assign(
        core::Chars(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int16_t>(name.size())));
    help::ShowTopic();
    help::CloseTopicFile();
    EXPECT_EQ(headless::KeysPending(), 0);
    EXPECT_EQ(headless::KeysStarved(), 0);
  }
  // The number of the topic line on the text window's first row of a shot (0 for a blank row).
  static int FirstLine(const Shot& s) {
    const std::string row = At(s, 10, 2, 10);
    return row.rfind("line ", 0) == 0 ? std::stoi(row.substr(5)) : 0;
  }
};

// A shot is taken at each wait for a key, so the three keys give three shots: the index, the topic
// that Enter opened, and the index again after the first Esc.
TEST_F(TopicPage, LayoutOverTheIndexFrame) {
  LoadFromMemory(Build({LinesTopic("First", 3, {"Second", "x"}), LinesTopic("Second", 1)}));
  Open("Enter Esc Esc");
  ASSERT_EQ(shots_.size(), 3u);
  const Shot& s = shots_[1];
  // The frame spans columns 9 to 70, 62 cells: two corners, 13 of title, 16 of screen name and 31
  // of rule.
  EXPECT_EQ(At(s, 9, 1, 62), "╔" + Rule(1) + "Topic - First" + Rule(27) + Rule(2) + "OMRA Help screen" + Rule(1) + "╗");
  EXPECT_EQ(At(s, 9, 2, 62), WindowRow("line 1", 60));
  // The three lines fill rows 2 to 4, so row 5 is the first blank one.
  EXPECT_EQ(At(s, 9, 5, 62), WindowRow("", 60));
  EXPECT_EQ(At(s, 9, 18, 62), "╠" + Rule(60) + "╣");  // the index's junctions are gone
  EXPECT_EQ(At(s, 9, 19, 62), WindowRow("Press : PageUp, PageDn, ↑ & ↓ to scroll - Esc for help index", 60));
  EXPECT_EQ(At(s, 9, 20, 62), WindowRow("      : Arrow keys ← & → and <return> select related topic", 60));
  // Related topics stand 20 columns apart: "Second" starts at column 10 and "x" at column 30.
  EXPECT_EQ(At(s, 9, 21, 62), WindowRow("Second              x", 60));
  EXPECT_EQ(Highlight(s), (Place{10, 21}));
  EXPECT_EQ(At(shots_[2], 13, 1, 13), "Quorvel index");
}

TEST_F(TopicPage, ScrollingKeepsTheLastPageFull) {
  LoadFromMemory(Build({LinesTopic("Long", 40)}));
  Show("Long", "PgDn PgDn Down PgUp Up Up PgUp Up Esc");
  // The window has 16 rows, so the last page of 40 lines starts at 40 - 16 + 1 = 25. PgDn goes
  // from 1 to 17, then stops at 25 instead of 33; PgUp goes back to 9, and from 7 it stops at 1.
  // Entry i is the page as it stood before key i was read, counting both from 0.
  const int expected[] = {1, 17, 25, 25, 9, 8, 7, 1, 1};
  ASSERT_EQ(shots_.size(), std::size(expected));
  for (size_t i = 0; i < shots_.size(); ++i) EXPECT_EQ(FirstLine(shots_[i]), expected[i]) << i;
  EXPECT_EQ(At(shots_[2], 10, 17, 7), "line 40");
  EXPECT_EQ(help::CurrentTopic, 0);
  EXPECT_EQ(help::HelpKey, help::key::Enter);  // so that the viewer shows the index next
}

TEST_F(TopicPage, ShortTopicDoesNotScroll) {
  LoadFromMemory(Build({LinesTopic("Short", 10)}));
  Show("Short", "Down Up PgUp PgDn Esc");
  for (const Shot& s : shots_) {
    EXPECT_EQ(FirstLine(s), 1);
    EXPECT_EQ(At(s, 10, 11, 7), "line 10");
    for (int r = 12; r <= 17; ++r) EXPECT_EQ(At(s, 10, r, 60), std::string(60, ' ')) << r;
    EXPECT_EQ(s.attr[12][10], help::ClearAttr);
  }
}

TEST_F(TopicPage, NoRelatedTopicsShowsNoneAndEnterLeadsToTheIndex) {
  LoadFromMemory(Build({LinesTopic("Alone", 2)}));
  Show("Alone", "Left Right Enter");
  for (const Shot& s : shots_) {
    EXPECT_EQ(At(s, 10, 21, 19), "None               ");
    EXPECT_EQ(Highlight(s), (Place{10, 21}));
    // Column 28 is the last of the 19 columns of the cell that starts at 10, so the highlight
    // covers the padding as well as the word.
    EXPECT_EQ(s.attr[21][28], popup::HighlightAttr);
  }
  // Enter on "None" leaves the same 0 as Esc does, which stands for no topic chosen.
  EXPECT_EQ(help::CurrentTopic, 0);
}

TEST_F(TopicPage, RightAlongFourRelatedTopics) {
  LoadFromMemory(Build({LinesTopic("Hub", 2, {"a1", "b2", "c3", "d4"}), LinesTopic("d4", 1)}));
  Show("Hub", "Right Right Right Right Left Right Enter");
  // Three related topics fit on row 21 and the fourth wraps to row 22. Right on the last one stays
  // there, and Left from it goes back to the end of row 21.
  const Place expected[] = {{10, 21}, {30, 21}, {50, 21}, {10, 22}, {10, 22}, {50, 21}, {10, 22}};
  ASSERT_EQ(shots_.size(), std::size(expected));
  for (size_t i = 0; i < shots_.size(); ++i) EXPECT_EQ(Highlight(shots_[i]), expected[i]) << i;
  // This counts along Hub's related topics, not through the index, which has only two entries
  // here.
  EXPECT_EQ(help::CurrentTopic, 4);
  EXPECT_EQ(ToString(help::SelectedTopic), "d4");
}

// The related name "loan" finds the topic LOAN whatever the case of its letters, while the title
// keeps the spelling of the related list.
TEST_F(TopicPage, RelatedTopicOpensAtItsStartUnderItsWrittenName) {
  LoadFromMemory(Build({LinesTopic("Start", 40, {"loan"}), LinesTopic("LOAN", 30, {"Start"})}));
  // Index Enter, scroll Start, open loan, scroll it, back to Start, Esc to the index, close.
  Open("Enter PgDn Enter Down Enter Esc Esc");
  ASSERT_EQ(shots_.size(), 7u);
  EXPECT_EQ(FirstLine(shots_[2]), 17);
  EXPECT_EQ(At(shots_[3], 11, 1, 20), "Topic - loan" + Rule(8));
  EXPECT_EQ(At(shots_[3], 10, 2, 6), "line 1");  // the text of LOAN
  EXPECT_EQ(FirstLine(shots_[4]), 2);
  EXPECT_EQ(At(shots_[5], 11, 1, 20), "Topic - Start" + Rule(7));
  EXPECT_EQ(FirstLine(shots_[5]), 1);  // a topic opened again starts afresh
  EXPECT_EQ(At(shots_[6], 13, 1, 13), "Quorvel index");
  EXPECT_EQ(Highlight(shots_[6]), (Place{10, 2}));
}

TEST_F(TopicPage, UnknownRelatedNameOrBadPositionLeadsToTheIndex) {
  Files f = Build({LinesTopic("Start", 2, {"Nowhere", "Broken"}), LinesTopic("Broken", 1)});
  // Overwrites the name, its line end and the two characters that follow with text of equal
  // length, so Broken's position starts with -1 and the rest of the index does not shift.
  f.index.replace(f.index.find("Broken\r\n"), 8 + 2, "Broken\r\n-1");
  LoadFromMemory(f);
  // The first Enter opens Start, the second follows Nowhere and lands in the index. The third
  // opens Start again, then Right and Enter follow Broken. The shots at 2 and 5 are therefore the
  // index after each failure.
  Open("Enter Enter Enter Right Enter Esc");
  ASSERT_EQ(shots_.size(), 6u);
  EXPECT_EQ(At(shots_[2], 13, 1, 13), "Quorvel index");  // after Nowhere
  EXPECT_EQ(At(shots_[5], 13, 1, 13), "Quorvel index");  // after Broken
}

// ---- Colour codes --------------------------------------------------------------------------
TEST_F(TopicPage, ColourCodes) {
  // A code is a number between two carets, decimal or hexadecimal after $, and takes up no cell.
  // One that is empty, malformed or outside a byte leaves the text after it in the line's starting
  // attribute: in "^ 14^x^^y" the y is back at 30h. A caret without a partner shows as a blank in
  // the current colour.
  struct Case {
    std::string line;
    std::string shown;  // from column 10
    std::string attrs;  // one letter a cell: s the line's start, else a hex digit pair's key
    uint8_t after;      // CurrentAttr when the line is done
  };
  // Attribute letters: s = 30h (the start), e = 0Eh (14), y = 1Eh ($1E), z = 00h.
  // clang-format off
  const Case cases[] = {
      {"ABCDE^14^rest", "ABCDErest", "ssssseeee", 14},
      {"ab^300^cd", "abcd", "ssss", 0x30},
      {"ab^1x^cd", "abcd", "ssss", 0x30},
      {"ab^$1E^cd", "abcd", "ssyy", 0x1E},
      {"^ 14^x^^y", "xy", "es", 0x30},
      {"^-1^x", "x", "s", 0x30},
      {"^0^x", "x", "z", 0},
      {"a^b", "a b", "sss", 0x30},
      {"^14^a^b", "a b", "eee", 14},
      {"x^14^", "x", "s", 14},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A fresh background for each case keeps the cells of an earlier, longer line from being
    // mistaken for this one's. 1Ah is none of the attributes in the table, so an untouched cell
    // can be told apart.
    headless::LoadScreen(Application(), 0x1A);
    popup::CurrentAttr = 0x30;
    help::WriteMarkedLine(
        core::Chars(reinterpret_cast<const uint8_t*>(c.line.data()), static_cast<int16_t>(c.line.size())), 5);
    EXPECT_EQ(headless::ScreenRow(5).substr(9, c.shown.size()), c.shown) << c.line;
    EXPECT_EQ(headless::CellAttr(10 + static_cast<int>(c.shown.size()), 5), 0x1A) << c.line;  // nothing beyond
    for (size_t i = 0; i < c.attrs.size(); ++i) {
      const uint8_t want = c.attrs[i] == 's' ? 0x30 : c.attrs[i] == 'e' ? 14 : c.attrs[i] == 'y' ? 0x1E : 0;
      EXPECT_EQ(headless::CellAttr(10 + static_cast<int>(i), 5), want) << c.line << " cell " << i;
    }
    EXPECT_EQ(popup::CurrentAttr, c.after) << c.line;
  }
}

// WriteMarkedLine itself leaves CurrentAttr at the last code's colour, as the table above shows,
// so the page has to set the attribute anew for each line.
TEST_F(TopicPage, ColourEndsWithItsLine) {
  LoadFromMemory(Build({{"Colours", {}, {"^14^yellow", "plain"}}}));
  Show("Colours", "Esc");
  EXPECT_EQ(shots_[0].attr[2][10], 14);
  EXPECT_EQ(shots_[0].attr[3][10], popup::FrameAttr);
  EXPECT_EQ(At(shots_[0], 10, 2, 7), "yellow ");
}

// ---- Every way out -------------------------------------------------------------------------
struct ExitCase {
  const char* what;
  std::string keys;
  bool contextNumber;  // "2" typed in the display before F10
};

class ViewerExit : public Viewer, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ViewerExit, PutsEverythingBack) {
  const ExitCase& c = GetParam();
  // Ten blanks from column 64 put the 2 at column 74, under the cursor that SetUp placed at (74,
  // 12). It has to be written before the copy of video memory is taken, as it belongs to the
  // screen that must come back.
  if (c.contextNumber) popup::WriteAt("          2", 64, 12);
  LoadFromMemory(Build({LinesTopic("One", 30, {"Two"}), LinesTopic("Two", 3)}));
  popup::FrameAttr = 0xB1;
  core::OpLabel.Assign("Pmt");
  uint8_t before[platform::VideoBytes];
  // Copies characters and attributes alike, so a shadow or colour left behind fails the comparison
  // even where the text is right.
  std::memcpy(before, platform::memory::Video, sizeof before);
  Open(c.keys);
  EXPECT_EQ(std::memcmp(before, platform::memory::Video, sizeof before), 0);
  EXPECT_EQ(headless::CursorColumn(), 74);
  EXPECT_EQ(headless::CursorRow(), 12);
  EXPECT_EQ(core::CommandCode, core::code::HelpClosed);
  EXPECT_FALSE(popup::FrameWriting);
  EXPECT_FALSE(popup::HighlightWriting);
  EXPECT_EQ(popup::CurrentAttr, popup::NormalAttr);
  EXPECT_EQ(ToString(core::OpLabel), "Pmt");
  EXPECT_EQ(help::ClearAttr, 0x31);  // kept after the viewer is left
  EXPECT_EQ(headless::BellCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Exits, ViewerExit,
                         ::testing::Values(ExitCase{"Esc", "Esc", false}, ExitCase{"F1", "F1", false},
                                           ExitCase{"via a topic", "Enter PgDn Right Enter Esc Esc", false},
                                           ExitCase{"from the context topic", "Esc Esc", true}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, which rules out descriptions with spaces.
                           return "Case" + std::to_string(info.index);
                         });

// The index is loaded while both files exist and the topic file is removed afterwards, so the
// failure comes only when the viewer opens. OpenHelp is called directly because Open insists that
// every queued key is read, and here the Esc must stay in the queue.
TEST_F(Viewer, TopicFileGoneWhenTheViewerOpens) {
  const auto dir = WriteFiles(Build(Numbered(3)));
  headless::SetCurrentDirectory(dir.string());
  help::LoadHelpIndex();
  std::filesystem::remove(dir / "Quorvel.HFT");
  const std::string before = headless::ScreenText();
  Keys("Esc");
  core::CommandCode = core::code::Help;
  help::OpenHelp();
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_EQ(headless::ScreenText(), before);
  EXPECT_EQ(headless::KeysPending(), 1);  // the viewer read no key
  EXPECT_EQ(core::CommandCode, core::code::HelpClosed);
  EXPECT_FALSE(popup::FrameWriting);
  EXPECT_EQ(popup::CurrentAttr, popup::NormalAttr);
}

TEST_F(Viewer, NoHelpOnlyBeeps) {
  headless::SetCurrentDirectory(TempDir().string());
  help::LoadHelpIndex();
  const std::string before = headless::ScreenText();
  core::CommandCode = core::code::Help;
  help::OpenHelp();
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_EQ(headless::ScreenText(), before);
  // With no index loaded the command stays Help, whereas a topic file that cannot be opened ends
  // in HelpClosed.
  EXPECT_EQ(core::CommandCode, core::code::Help);
  EXPECT_TRUE(shots_.empty());
}

}  // namespace
