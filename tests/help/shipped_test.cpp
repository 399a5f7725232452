// The help files the build makes from help/text/quorvel.txt: every topic reads back through
// the viewer's own reader, within the page's limits, with links that lead somewhere and a
// numbered contents list that matches the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "help/help.h"
#include "popup/popup.h"
#include "viewer_fixture.h"

namespace {

using namespace helptest;

// Runs the built help files through the real loader, topic reader and viewer instead of made-up
// ones. Set-up loads the index. Tests that read topics directly then open the topic file, pass
// names to Load and look at the reader's globals, while the last test goes through the viewer's
// screens. Those globals hold one topic at a time, so each Load that finds its name replaces the
// lines and related names of the one before.
class ShippedHelp : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    // The current directory is searched before the data directory, so the files loaded are the
    // ones just built.
    headless::SetCurrentDirectory(std::string(QUORVEL_BINARY_DIR) + "/help");
    headless::ClearConsole();
    help::LoadHelpIndex();
    // A fatal failure here keeps the test body from running; with a count of 0 the loops over
    // topics would pass without checking anything.
    ASSERT_GT(help::TopicCount, 0) << "no help files in " << QUORVEL_BINARY_DIR << "/help";
  }
  // False means the name was not found; the page then still holds the previous topic's text.
  bool Load(const std::string& name) {
    help::SelectedTopic.Assign(
        core::Chars(reinterpret_cast<const uint8_t*>(name.data()), static_cast<int16_t>(name.size())));
    help::LoadTopic();
    return help::CurrentTopic != 0;
  }
  std::string TopicFile() {
    // Binary mode keeps the bytes as they are on disk, so index positions can serve as offsets
    // into the string.
    std::ifstream in(std::string(QUORVEL_BINARY_DIR) + "/help/Quorvel.HFT", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ShippedHelp, EveryTopicReadsBackWithinTheLimits) {
  EXPECT_TRUE(headless::ConsoleLines().empty());
  ASSERT_TRUE(help::OpenTopicFile());
  const std::string file = TopicFile();
  // The reader works in records of 1000 bytes, and the build fills up the last one.
  EXPECT_EQ(file.size() % 1000, 0u);
  for (int n = 1; n <= help::TopicCount; ++n) {
    const std::string name = ToString(help::HelpIndex[n].TopicName);
    ASSERT_TRUE(Load(name)) << name;
    // Of equal names, ignoring letter case, the later one is loaded: with "LOAN" as 1 and "Loan"
    // as 2, loading entry 1 gives 2.
    EXPECT_EQ(help::CurrentTopic, n) << name << " is not the only topic of its name";
    // Checked in the index entry because the reader caps its own RelatedCount, which would hide a
    // surplus.
    EXPECT_LE(help::HelpIndex[n].RelatedCount, help::MaxRelated) << name;
    EXPECT_GE(help::LineCount, 3) << name;
    std::vector<std::string> related;
    // Copied first, since following a link overwrites RelatedTopics and RelatedCount.
    for (int k = 1; k <= help::RelatedCount; ++k) related.push_back(ToString(help::RelatedTopics[k]));
    for (const std::string& r : related) EXPECT_TRUE(Load(r)) << name << " links to " << r;

    // The raw text, so that a line cut to the page's width would show.
    size_t at = static_cast<size_t>(help::HelpIndex[n].TextPosition.ToDouble()) - 1;
    const size_t end = file.find('\xFF', at);
    ASSERT_NE(end, std::string::npos) << name;
    int line = 0;
    while (at < end) {
      size_t stop = file.find('\x96', at);
      // The last line may lack its own line end; the next one found would then belong to a later
      // topic.
      if (stop == std::string::npos || stop > end) stop = end;
      const std::string text = file.substr(at, stop - at);
      ++line;
      EXPECT_LE(text.size(), line <= help::HelpIndex[n].RelatedCount ? 19u : 60u) << name << " line " << line;
      EXPECT_EQ(std::count(text.begin(), text.end(), '^') % 2, 0) << name << " line " << line;
      at = stop + 1;
    }
  }
  help::CloseTopicFile();
}

TEST_F(ShippedHelp, TopicsForEveryPartOfTheCalculator) {
  ASSERT_TRUE(help::OpenTopicFile());
  // clang-format off
  const char* names[] = {
      "Using help",        "Topic numbers",      "Keys at a glance",  "Number entry",       "Clear keys",
      "Chain arithmetic",  "Percent",            "Powers and roots",  "Memory",             "The constant",
      "Setting registers", "Compute PV",         "Compute FV",        "Compute PMT",        "Compute N",
      "Compute i%",        "Advance and Arrears", "A/B balance",      "P/I interest split", "APR",
      "The result tape",   "Trans, Esc and End", "Command line",      "Error display",      "Example: loan",
      "Example: savings",  "Example: loan rate", "Example: balance",  "Starting value",     "Keys as letters",
  };
  // clang-format on
  for (const char* name : names) EXPECT_TRUE(Load(name)) << name;
  help::CloseTopicFile();
}

TEST_F(ShippedHelp, ContentsNumbersOpenTheTopicsTheyName) {
  ASSERT_TRUE(help::OpenTopicFile());
  ASSERT_TRUE(Load("Topic numbers"));
  // A name runs until two or more blanks and a digit, or the end of the line: "1 Memory   12 Clear
  // keys" gives 1 with "Memory" and 12 with "Clear keys".
  const std::regex entry(" *([0-9]+) (.+?)(?= {2,}[0-9]|$)");
  int seen = 0;
  for (int i = 1; i <= help::LineCount; ++i) {
    const std::string line = ToString(help::TopicLines[i]);
    for (std::sregex_iterator m(line.begin(), line.end(), entry), none; m != none; ++m) {
      const int number = std::stoi((*m)[1]);
      if (number < 1 || number > help::TopicCount) continue;
      EXPECT_EQ(ToString(help::HelpIndex[number].TopicName), (*m)[2].str()) << line;
      ++seen;
    }
  }
  // Catches entries left out of the list, which the comparison above cannot see.
  EXPECT_EQ(seen, help::TopicCount);
  help::CloseTopicFile();
}

// The display topic's table of values and what they show must be the display's own work: the
// help once said the display cut where it rounds.
TEST_F(ShippedHelp, DisplayTopicShowsWhatTheDisplayShows) {
  ASSERT_TRUE(help::OpenTopicFile());
  ASSERT_TRUE(Load("The display"));
  const auto value = [](const std::string& text) {
    core::Real48 v;
    EXPECT_TRUE(core::TextToReal(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), v))
        << text;
    return v;
  };
  int rows = 0;
  for (int i = 1; i <= help::LineCount; ++i) {
    // A row of the table: a value (a number, or a fraction a/b) and the text it shows.
    const std::string line = ToString(help::TopicLines[i]);
    std::istringstream words(line);
    std::string given, expected;
    if (!(words >> given >> expected)) continue;
    if (given.find_first_not_of("-0123456789./") != std::string::npos) continue;
    if (expected.find_first_not_of("-0123456789.") != std::string::npos) continue;
    const size_t slash = given.find('/');
    core::Real48 v = value(given.substr(0, slash));
    // For "2/3" the slash is at 1, so 2 is divided by 3 in Real48 arithmetic, not in double.
    if (slash != std::string::npos) v = v / value(given.substr(slash + 1));
    core::Line shown;
    popup::FormatNumber(v, shown);
    std::string text = ToString(shown);
    text.erase(0, text.find_first_not_of(' '));
    EXPECT_EQ(text, expected) << line;
    ++rows;
  }
  // Lines that don't look like rows are skipped silently, so the count shows that the table was
  // really found.
  EXPECT_EQ(rows, 4);
  help::CloseTopicFile();
}

// Every topic, opened by its number in the display as a user would, draws and closes.
TEST_F(ShippedHelp, EachTopicOpensByItsNumber) {
  for (int n = 1; n <= help::TopicCount; ++n) {
    shots_.clear();
    popup::WriteAt("           ", 64, 12);
    const std::string number = std::to_string(n);
    // Right-aligned to end in column 74: 7 starts at 74, 12 at 73.
    popup::WriteAt(core::Chars(reinterpret_cast<const uint8_t*>(number.data()), static_cast<int16_t>(number.size())),
                   static_cast<int16_t>(75 - number.size()), 12);
    Open("Esc Esc");
    // Fatal, because both shots are indexed below: the topic first, then the index that the first
    // Esc leads back to.
    ASSERT_EQ(shots_.size(), 2u) << n;
    EXPECT_EQ(At(shots_[0], 11, 1, 8), "Topic - ") << n;
    EXPECT_EQ(At(shots_[1], 13, 1, 13), "Quorvel index") << n;
  }
}

}  // namespace
