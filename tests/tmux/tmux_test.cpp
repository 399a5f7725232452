// The kit over tmux, its pure parts: the words it gives tmux's parser and formats, where the
// pop-up goes and which rows it shows, and the values the binding passes to the pop-up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/overlay/window.h"
#include "platform/tmux/binding.h"
#include "platform/tmux/geometry.h"
#include "platform/tmux/popup.h"
#include "platform/tmux/quote.h"
#include "platform/tmux/run.h"

namespace {

using namespace platform::tmux;

TEST(TmuxQuote, WordsAndFormatsKeepEveryCharacter) {
  // clang-format off
  const struct {
    const char* text;
    const char* word;
    const char* literal;
  } cases[] = {
      {"/usr/bin/quorvel", "'/usr/bin/quorvel'", "/usr/bin/quorvel"},
      {"", "''", ""},
      {"a b'c\"d$e;f#g", "'a b'\\''c\"d$e;f#g'", "a b'c\"d$e;f##g"},
      {"#{pane_id}", "'#{pane_id}'", "##{pane_id}"},
      {"''", "''\\'''\\'''", "''"},
      {"~/x {y} \\z", "'~/x {y} \\z'", "~/x {y} \\z"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteWord(c.text), c.word) << c.text;
    EXPECT_EQ(LiteralFormat(c.text), c.literal) << c.text;
  }
  EXPECT_EQ(ExpandedWord("x#'"), "'x##'\\'''");
}

TEST(TmuxQuote, AnArgumentEndingInASemicolonStaysOneArgument) {
  const std::vector<std::string> words =
      CommandWords({"display-message", "a;", ";", "send-keys", "-l", "x;y", "\\;", ";;"});
  const std::vector<std::string> want = {"display-message", "a\\;", ";", "send-keys", "-l", "x;y", "\\\\;", ";\\;"};
  EXPECT_EQ(words, want);
}

TEST(TmuxGeometry, AWholeClientPaneGetsTheHostsWindow) {
  // Where the pane is the client, the pop-up is the host's window: same rows, same columns.
  const struct {
    int rows, cols, cursorRow, cursorCol;
  } cases[] = {{25, 80, 24, 0},   {40, 80, 39, 10},   {40, 80, 3, 10},
               {40, 132, 30, 80}, {40, 132, 30, 131}, {60, 200, 0, 0}};
  for (const auto& c : cases) {
    const PopupPlace p = PlacePopup({c.cols, c.rows, 0, 0, c.cols, c.rows, c.cursorCol, c.cursorRow});
    const platform::overlay::WindowPlace w = platform::overlay::PlaceWindow(c.rows, c.cols, c.cursorRow, c.cursorCol);
    EXPECT_EQ(p.rows, 25);
    EXPECT_EQ(p.top, w.top) << c.rows << "x" << c.cols << " at " << c.cursorRow << "," << c.cursorCol;
    EXPECT_EQ(p.left, w.left);
    EXPECT_EQ(p.windowTop, w.top);
    EXPECT_EQ(p.windowLeft, w.left);
  }
}

TEST(TmuxGeometry, SmallPanesAndShortClients) {
  // clang-format off
  const struct {
    const char* what;
    PopupInput in;
    int left, top, rows, windowLeft, windowTop;
  } cases[] = {
      // A 30x8 pane at the bottom right of 100x30: kept inside the client, over its neighbours.
      {"small at the bottom right", {100, 30, 70, 22, 30, 8, 4, 0}, 20, 5, 25, -50, -17},
      // A 30x8 pane at the top left: the pop-up starts at the client's top.
      {"small at the top left", {100, 30, 0, 0, 30, 8, 0, 7}, 0, 0, 25, 0, 0},
      // A pane below a status line at the top, its cursor high: moved up only to the cursor.
      {"below a status line", {100, 40, 0, 1, 100, 39, 5, 2}, 0, 3, 25, 0, 2},
      // A 20-row client: 20 rows of the calculator's bottom, the window above the pop-up.
      {"short client", {80, 20, 0, 0, 80, 20, 0, 19}, 0, 0, 20, 0, -5},
      {"16 rows", {90, 16, 0, 0, 90, 16, 85, 3}, 6, 0, 16, 6, -9},
  };
  // clang-format on
  for (const auto& c : cases) {
    const PopupPlace p = PlacePopup(c.in);
    EXPECT_EQ(p.left, c.left) << c.what;
    EXPECT_EQ(p.top, c.top) << c.what;
    EXPECT_EQ(p.rows, c.rows) << c.what;
    EXPECT_EQ(p.windowLeft, c.windowLeft) << c.what;
    EXPECT_EQ(p.windowTop, c.windowTop) << c.what;
    // The cursor's cell is always among the rows the pop-up shows.
    const int row = c.in.cursorRow - p.windowTop, col = c.in.cursorCol - p.windowLeft;
    EXPECT_GE(row, platform::geometry::Rows - p.rows) << c.what;
    EXPECT_LT(row, platform::geometry::Rows) << c.what;
    EXPECT_GE(col, 0) << c.what;
    EXPECT_LT(col, platform::geometry::Columns) << c.what;
  }
  EXPECT_FALSE(platform::geometry::Fits(30, 79));
  EXPECT_FALSE(platform::geometry::Fits(15, 80));
  EXPECT_TRUE(platform::geometry::Fits(16, 80));
}

TEST(TmuxGeometry, ShortPopupShowsThePanelRowsOrTheHelpScreensRows) {
  struct Case {
    int rows;
    bool helpUp;
    int top;
  };
  for (const Case c : {Case{25, false, 0}, Case{16, false, 9}, Case{20, false, 5}, Case{24, false, 1},
                       Case{25, true, 0}, Case{20, true, 0}, Case{16, true, 0}})
    EXPECT_EQ(platform::geometry::ShownTop(c.rows, c.helpUp), c.top) << c.rows << " " << c.helpUp;
}

TEST(TmuxBinding, ThePopupCommandQuotesThePathAndOptionsForBothReadings) {
  const Binding b = MakeBinding("/a b'c/$x;#q", "/start #dir", {"/H:$1E", "/S"});
  // Once for run-shell -C's expansion (# doubled), once for its parser (single quotes), once
  // more for if-shell's parser around the whole command.
  const std::string path = "'\\''/a b'\\''\\'\\'''\\''c/$x;##q'\\''";
  EXPECT_NE(b.popup.find(path), std::string::npos) << b.popup;
  EXPECT_NE(b.popup.find("'\\''/start ##dir'\\'' --"), std::string::npos) << b.popup;
  EXPECT_NE(b.popup.find("'\\''/H:$1E'\\'' '\\''/S'\\''"), std::string::npos) << b.popup;
  EXPECT_EQ(b.popup.rfind("run-shell -C '", 0), 0u);
  EXPECT_NE(b.popup.find(PopupArgument), std::string::npos);
  EXPECT_NE(b.notice.find("Quorvel needs 80x16"), std::string::npos);
  EXPECT_EQ(MakeIdentity("quorvel 1.0", "/p q", "/d", {"/S"}), "quorvel 1.0 program='/p q' help='/d' options='/S'");
}

TEST(TmuxBinding, PopupValuesAreCheckedAndPlacedOnTheClient) {
  const auto parse = [](std::vector<std::string> words, PopupArgs& args) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::string why;
    return ParsePopupArgs(argv.data(), static_cast<int>(argv.size()), args, why);
  };
  //                          pane   client       cw     ch    pl    pt   ox  oy  st   pw    ph    cx    cy   dir   --
  const std::vector<std::string> good = {"%3", "/dev/pts/4", "100", "30", "10", "2",  "",  "",
                                         "1",  "50",         "20",  "7",  "30", "/d", "--"};
  PopupArgs args;
  ASSERT_TRUE(parse(good, args));
  EXPECT_EQ(args.pane, "%3");
  EXPECT_EQ(args.client, "/dev/pts/4");
  EXPECT_EQ(args.startDirectory, "/d");
  EXPECT_EQ(args.input.paneLeft, 10);
  EXPECT_EQ(args.input.paneTop, 3);     // below a status line at the top
  EXPECT_EQ(args.input.cursorRow, 19);  // a cursor beyond the pane is held inside it
  for (size_t i : {0u, 2u, 3u, 9u, 14u}) {
    std::vector<std::string> bad = good;
    bad[i] = i == 0 ? "3" : i == 14 ? "x" : "-1";
    EXPECT_FALSE(parse(bad, args)) << i;
  }
  std::vector<std::string> small = good;
  small[2] = "79";
  EXPECT_FALSE(parse(small, args));
  EXPECT_FALSE(parse(std::vector<std::string>(good.begin(), good.end() - 1), args));
}

TEST(TmuxBinding, ThePopupsPlaceIsExpandedOnlyByDisplayPopup) {
  // The key's expansion sees the window before tmux sizes it for the client: the place's
  // cursor and pane height are left for display-popup (## survives run-shell -C's expansion).
  const Binding b = MakeBinding("/q", "/d", {});
  const std::string y = b.popup.substr(b.popup.find(" -y "), b.popup.find(" -- ") - b.popup.find(" -y "));
  EXPECT_NE(y.find("##{pane_height}"), std::string::npos) << y;
  EXPECT_NE(y.find("##{copy_cursor_y}"), std::string::npos) << y;
  EXPECT_EQ(y.find("#{cursor_y}"), y.find("##{cursor_y}") + 1) << y;
}

TEST(TmuxBinding, ThePaneViewIsReadFromThePopupsOwnQuery) {
  struct Case {
    const char* line;
    bool ok, copyMode;
    int scroll, paneRows, cursorRow, paneTop;
  };
  //  cw  ch  pl pt ox oy st pw  ph cx cy mode scroll
  for (const Case c : {Case{"100 30 0 0   0 100 30 4 29 0 ", true, false, 0, 30, 29, 0},
                       Case{"100 30 0 0   1 100 29 4 12 1 70", true, true, 70, 29, 12, 1},
                       Case{"100 30 0 0   0 100 30 4 40 0 5", true, false, 0, 30, 29, 0},   // no mode, no scroll
                       Case{"100 30 0 0   0 100 30 4 29 0", false, false, 0, 0, 0, 0},      // a word short
                       Case{"100 30 0 0   0 100 30 4 29 0 0 x", false, false, 0, 0, 0, 0},  // one too many
                       Case{"79 30 0 0   0 100 30 4 29 0 0", false, false, 0, 0, 0, 0},     // too narrow
                       Case{"100 30 0 0   0 100 30 4 29 0 -1", false, false, 0, 0, 0, 0}}) {
    PaneView view;
    ASSERT_EQ(ParsePaneView(c.line, view), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(view.copyMode, c.copyMode) << c.line;
    EXPECT_EQ(view.scroll, c.scroll) << c.line;
    EXPECT_EQ(view.input.paneRows, c.paneRows) << c.line;
    EXPECT_EQ(view.input.cursorRow, c.cursorRow) << c.line;
    EXPECT_EQ(view.input.paneTop, c.paneTop) << c.line;
  }
  EXPECT_EQ(GeometryFormat().find("#{pane_id}"), std::string::npos);
}

TEST(HotKeyOption, TakenOutOfTheArgumentsAndCheckedAsAKeyName) {
  struct Case {
    std::vector<std::string> words;
    int argc;          // what is left, -1 for a refusal
    const char* name;  // the key chosen then
  };
  for (const Case& c : {Case{{"q", "/S"}, 2, "M-c"}, Case{{"q", "--key", "M-k", "/S"}, 2, "M-k"},
                        Case{{"q", "/S", "--key=M-z"}, 2, "M-z"}, Case{{"q", "--key"}, -1, "M-c"},
                        Case{{"q", "--key", "F12"}, 1, "F12"}, Case{{"q", "--key", "M-C"}, -1, "M-c"},
                        Case{{"q", "--key", "M-cc"}, -1, "M-c"}, Case{{"q", "--key=C-M-c"}, 1, "C-M-c"},
                        Case{{"q", "--key", "C-S-F12"}, -1, "M-c"}}) {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char why[128] = "";
    const int argc = platform::kit::TakeHotKeyOption(static_cast<int>(c.words.size()), argv.data(), why, sizeof why);
    EXPECT_EQ(argc, c.argc) << c.words[1];
    EXPECT_STREQ(platform::kit::ChosenHotKey().name, c.name) << c.words[1];
    if (argc > 0) {
      EXPECT_EQ(argv[argc], nullptr);
      EXPECT_STRNE(argv[argc - 1], "--key");
    } else {
      EXPECT_NE(std::string(why).find("--key"), std::string::npos) << why;
    }
    char reset[] = "q", key[] = "--key=M-c";
    char* back[] = {reset, key, nullptr};
    platform::kit::TakeHotKeyOption(2, back, why, sizeof why);
  }
}

}  // namespace
