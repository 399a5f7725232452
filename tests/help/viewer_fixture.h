// The viewer on the headless machine, watched: each wait of the highlighted cell takes a
// snapshot of the screen, so a test sees the viewer as the user does when a key is awaited.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/core.h"
#include "help/help.h"
#include "help_fixture.h"
#include "platform/cp437.h"

namespace helptest {

struct Shot {
  std::string rows[26];  // 1-25, UTF-8
  uint8_t attr[26][81];
  uint8_t chars[26][81];
};

inline std::vector<Shot>* shots = nullptr;

inline void TakeShot() {
  Shot s{};
  for (int r = 1; r <= 25; ++r) {
    s.rows[r] = headless::ScreenRow(r);
    for (int c = 1; c <= 80; ++c) {
      s.attr[r][c] = headless::CellAttr(c, r);
      s.chars[r][c] = headless::CellChar(c, r);
    }
  }
  shots->push_back(s);
}

// The text of row r from column c, n characters, UTF-8.
inline std::string At(const Shot& s, int c, int r, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) {
    char buf[4];
    out.append(buf, platform::EncodeUtf8(platform::Cp437ToUnicode[s.chars[r][c + k]], buf));
  }
  return out;
}

struct Place {
  int column = 0, row = 0;
  bool operator==(const Place&) const = default;
};

// The highlighted cell: the first cell of the windows in HighlightAttr.
inline Place Highlight(const Shot& s) {
  for (int r = 2; r <= 22; ++r)
    for (int c = 10; c <= 69; ++c)
      if (s.attr[r][c] == popup::HighlightAttr) return {c, r};
  return {};
}

inline std::string Repeat(const std::string& key, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += key + " ";
  return out;
}

inline std::string Application() {
  std::string screen;
  for (int r = 1; r <= 25; ++r) {
    std::string row;
    for (int c = 0; c < 80; ++c) row += static_cast<char>('a' + (r + c) % 26);
    screen += row + "\n";
  }
  return screen;
}

class Viewer : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    headless::LoadScreen(Application(), 0x1A);
    headless::PlaceCursor1(74, 12);
    shots = &shots_;
    help::HighlightWaitHook = TakeShot;
  }
  void TearDown() override {
    shots = nullptr;
    HelpTest::TearDown();
  }

  void Keys(const std::string& script) { ASSERT_TRUE(headless::QueueKeys(script)) << script; }

  // The help command as the pop-up loop gives it; every key queued must be read.
  void Open(const std::string& script) {
    Keys(script);
    core::CommandCode = core::code::Help;
    help::OpenHelp();
    EXPECT_EQ(headless::KeysPending(), 0);
    EXPECT_EQ(headless::KeysStarved(), 0);
  }

  // The index page alone, over a freshly drawn frame, as the viewer runs it.
  int16_t Index(const std::string& script) {
    Keys(script);
    popup::FrameWriting = true;
    popup::SelectAttr();
    help::ClearAttr = static_cast<uint8_t>(popup::FrameAttr & 0x7F);
    help::DrawHelpFrame();
    help::ShowHelpIndex();
    EXPECT_EQ(headless::KeysPending(), 0);
    EXPECT_EQ(headless::KeysStarved(), 0);
    return help::CurrentTopic;
  }

  std::vector<Shot> shots_;
};

// "═" n times.
inline std::string Rule(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "═";
  return out;
}

// A key line of a window: the text padded to the interior's 60 columns, between the sides.
inline std::string WindowRow(const std::string& text, int columns) {
  std::string out = "║" + text;
  size_t shown = 0;
  for (size_t i = 0; i < text.size(); ++i) shown += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  out += std::string(columns - shown, ' ');
  return out + "║";
}

}  // namespace helptest
