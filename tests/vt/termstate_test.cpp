// The real terminal's state as the application's output leaves it, and the bytes that put it
// back after the pop-up: what the application set must come back exactly, as xterm took it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vt/sgrmemo.h"
#include "platform/vt/shadow.h"
#include "platform/vt/termstate.h"

namespace {

using namespace platform::vt;

TermState After(const std::string& output) {
  AppScreen screen;
  EXPECT_TRUE(screen.Open(25, 80));
  screen.Write(reinterpret_cast<const uint8_t*>(output.data()), output.size());
  return screen.Term();
}

std::string PenBytes(const Pen& pen) {
  char bytes[256];
  ByteOut out{bytes, sizeof bytes};
  PutPen(pen, out);
  return std::string(bytes, out.length);
}

// The pens the old redrawing host lost or turned into something else, and their kin: each is
// written back as the application wrote it, colour forms included (tmux keeps a 256-colour 1
// apart from SGR 31, and a terminal that reads only one form got that one).
TEST(TermState, PenAsTheApplicationSetIt) {
  // clang-format off
  const struct {
    const char* sgr;
    const char* written;  // the pen as put back
  } cases[] = {
      {"\x1b[58;5;196m", "\x1b[0;58;5;196m"},  // an underline colour, not blink
      {"\x1b[58:5:196m", "\x1b[0;58:5:196m"},
      {"\x1b[4;58;2;0;255;0m", "\x1b[0;4m\x1b[58;2;0;255;0m"},
      {"\x1b[4:3;58:2::0:255:0m", "\x1b[0;4:3m\x1b[58:2::0:255:0m"},
      {"\x1b[38:2::10:200:30m", "\x1b[0m\x1b[38:2::10:200:30m"},  // colon truecolour, with the colour space
      {"\x1b[38:2:1:10:200:30m", "\x1b[0m\x1b[38:2::10:200:30m"},  // its id is not kept
      {"\x1b[38:2:0:255:0m", "\x1b[0m\x1b[38:2:0:255:0m"},       // and without it
      {"\x1b[48;2;0;100;50m", "\x1b[0m\x1b[48;2;0;100;50m"},     // truecolour whatever COLORTERM says
      {"\x1b[38;2;255;255;255;48;2;51;51;51m", "\x1b[0m\x1b[38;2;255;255;255m\x1b[48;2;51;51;51m"},
      {"\x1b[38;5;208m", "\x1b[0;38;5;208m"},  // 256 colours whatever terminfo says
      {"\x1b[38;5;1;48:5:9m", "\x1b[0;38;5;1;48:5:9m"},  // the 16 in the 256-colour form stay in it
      {"\x1b[38;5;1m\x1b[31m", "\x1b[0;31m"},
      {"\x1b[3m", "\x1b[0;3m"},                       // standout as screen's terminfo has it
      {"\x1b[2;8;53m", "\x1b[0;2;8;53m"},               // dim, conceal, overline
      {"\x1b[1;2m", "\x1b[0;1;2m"},                     // bold and dim
      {"\x1b[4:3m", "\x1b[0;4:3m"},                     // curly underline
      {"\x1b[4:2m", "\x1b[0;4:2m"},                     // double
      {"\x1b[4:4m", "\x1b[0;4:4m"},                     // dotted
      {"\x1b[21m", "\x1b[0;4:2m"},                      // double underline
      {"\x1b[1;2m\x1b[22m", "\x1b[0m"},                 // 22 ends bold and dim alike
      {"\x1b[31;42;95m", "\x1b[0;95;42m"},
      {"\x1b[38;5;100;48;5;7m", "\x1b[0;38;5;100;48;5;7m"},
      {"\x1b[38;5;100;39m", "\x1b[0m"},
      {"\x1b[1;31m\x1b[m", "\x1b[0m"},
      {"\x1b[1;31m\x1b[0;3m", "\x1b[0;3m"},
      {"\x1b[4:0m", "\x1b[0m"},
      {"\x1b[38;5m\x1b[1m", "\x1b[0;1m"},  // an extended colour cut short changes no colour
      {"\x1b[7;3:1m", "\x1b[0;7m"},        // parts on an attribute that has none: skipped
      {"\x1b[1;5;7;9m", "\x1b[0;1;5;7;9m"},
      // More than a terminal keeps in one sequence: the colours go on in sequences of their own,
      // and a direct colour always has one of its own (mlterm misreads two in one).
      {"\x1b[1;2;3;5;7;9;53;4:3m\x1b[38:2::1:2:3;48;2;4;5;6m\x1b[58:5:7m",
       "\x1b[0;1;2;3;5;7;9;53;4:3m\x1b[38:2::1:2:3m\x1b[48;2;4;5;6m\x1b[58:5:7m"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const Pen pen = After(c.sgr).pen;
    EXPECT_EQ(PenBytes(pen), c.written) << testing::PrintToString(std::string(c.sgr));
    EXPECT_EQ(After(PenBytes(pen)).pen, pen) << testing::PrintToString(std::string(c.sgr));
  }
}

// What an SGR sequence does is the same for every pen, so that the shadow works it out once
// (two masks) and remembers it: for sequences of every shape, well-formed and not, and pens of
// every kind, the masks and the memo give the pen that following the sequence gives.
TEST(TermState, SgrMasksAndTheirMemoDoWhatTheSequenceDoes) {
  // clang-format off
  std::vector<std::string> sequences = {
      "", "0", "1;31", "38;5", "38;5;", "38;2;1;2", "38;2;1;2;3", "38:2:1:2:3", "38:2::1:2:3", "38:2:9:1:2:3",
      "48:5:300", "58;5;7;4:3", "4:7", "4:", ":4", "::::", ";;;", "7;3:1", "22;23;24;25;27;28;29;39;49;55;59",
      "1;2;3;5;6;7;8;9;21;53", "38;5;1;48;5;2;58;5;3", "38:5:1:2:3:4:5:6:7:8", "99999999999;1", "0;38;2;255;255;255"};
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // clang-format on
  const char alphabet[] = "0123456789:;;;3845";
  for (int k = 0; k < 3000; ++k) {
    std::string s;
    const int length = static_cast<int>(next() % 40);
    for (int i = 0; i < length; ++i) s += alphabet[next() % (sizeof alphabet - 1)];
    sequences.push_back(s);
  }
  std::vector<Pen> pens = {Pen{}, After("\x1b[1;2;3;4:3;5;7;8;9;53;38:2::1:2:3;48;5;200;58:5:9m").pen};
  for (int k = 0; k < 20; ++k) {
    Pen p;
    p.flags = static_cast<uint16_t>(next() & 0x1FF);
    p.underline = static_cast<uint8_t>(next() % 6);
    p.forms = static_cast<uint8_t>(next() & 0x3F);
    p.fg = colour::Rgb(static_cast<uint8_t>(next()), 2, 3);
    p.bg = colour::Indexed(static_cast<uint8_t>(next()));
    p.ul = next() % 2 ? colour::Default : colour::Indexed(static_cast<uint8_t>(next()));
    pens.push_back(p);
  }
  SgrMemo memo;
  memo.Open();
  for (int round = 0; round < 2; ++round) {  // the second time round, found in the memo
    for (const std::string& s : sequences) {
      // What lies after the parameters in the buffer is no part of them.
      const std::string buffer = s + "m" + std::string(next() % 40, static_cast<char>('0' + next() % 12));
      const auto* params = reinterpret_cast<const uint8_t*>(buffer.data());
      const PenMasks masks = SgrMasks(params, s.size());
      const PenMasks found = memo.Find(params, s.size(), buffer.size()).masks;
      for (const Pen& before : pens) {
        TermState t;
        t.pen = before;
        t.Csi(0, params, s.size(), nullptr, 0, 'm');
        ASSERT_EQ(Apply(before, masks), t.pen) << s;
        ASSERT_EQ(Apply(before, found), t.pen) << s << " in the memo";
      }
    }
  }
}

// DECSC keeps the pen, the character sets and origin mode; DECRC, SCORC and leaving 1049
// bring them back, one saved cursor for each screen.
TEST(TermState, SavedCursor) {
  TermState t = After(
      "\x1b[31m\x1b(0\x1b[?6h\x1b"
      "7\x1b[m\x1b(B\x1b[?6l\x1b"
      "8");
  EXPECT_EQ(t.pen.fg, colour::Indexed(1));
  EXPECT_STREQ(t.charsets.g[0], "(0");
  EXPECT_TRUE(t.origin);
  t = After("\x1b[32m\x1b[s\x1b[m\x1b[u");
  EXPECT_EQ(t.pen.fg, colour::Indexed(2));
  t = After(
      "\x1b[33m\x1b[?1049h\x1b[34m\x1b"
      "7\x1b[m\x1b[?1049l");
  EXPECT_EQ(t.pen.fg, colour::Indexed(3));
  EXPECT_FALSE(t.alt);
  t = After(
      "\x1b[31m\x1b"
      "8");  // nothing saved: the defaults
  EXPECT_EQ(t.pen, Pen{});
}

// The saved cursor's place, where each way of saving it left the cursor; and the DECSC that
// saves it all again after the pop-up's switch of screens saved its own over it: the place
// (cut to the screen), modes that move the cursor set first, the pen and sets, and the
// terminal left as plain as it was for the application's state to follow.
TEST(TermState, SavedCursorSavedAgain) {
  // clang-format off
  const struct {
    const char* output;
    int slot;
    const char* bytes;
  } cases[] = {
      {"", 0, "\x1b[1;1H\x1b[0m\x1b" "7"},  // nothing saved: home and the plain pen
      {"\x1b[5;10H\x1b" "7\x1b[20;1H", 0, "\x1b[5;10H\x1b[0m\x1b" "7"},
      {"\x1b[5;10H\x1b[s\x1b[H", 0, "\x1b[5;10H\x1b[0m\x1b" "7"},  // SCOSC
      {"\x1b[7;3H\x1b[?1048h\x1b[H", 0, "\x1b[7;3H\x1b[0m\x1b" "7"},
      {"\x1b[1;31;48;2;1;2;3m\x1b[3;4H\x1b" "7\x1b[m", 0, "\x1b[3;4H\x1b[0;1;31m\x1b[48;2;1;2;3m\x1b" "7"},
      // Origin mode in a region: the place is the whole screen's.
      {"\x1b[5;20r\x1b[?6h\x1b[2;3H\x1b" "7\x1b[?6l\x1b[r", 0,
       "\x1b[?6h\x1b[6;3H\x1b[0m\x1b" "7\x1b[?6l"},
      {"\x1b[?7l\x1b[2;2H\x1b" "7\x1b[?7h", 0, "\x1b[?7l\x1b[2;2H\x1b[0m\x1b" "7\x1b[?7h"},
      {"\x1b(0\x0e\x1b)0\x1b[4;4H\x1b" "7\x1b(B\x0f", 0,
       "\x1b[4;4H\x1b(B\x1b)B\x1b*B\x1b+B\x0f\x1b(0\x1b)0\x0e\x1b[0m\x1b" "7\x1b(B\x1b)B\x1b*B\x1b+B\x0f"},
      // The last column, as far as the cursor goes there.
      {"\x1b[25;80H\x1b" "7", 0, "\x1b[25;80H\x1b[0m\x1b" "7"},
      // 1049 saves the normal screen's; the alternate screen's own is apart.
      {"\x1b[9;9H\x1b[?1049h\x1b[3;3H\x1b" "7\x1b[?1049l", 0, "\x1b[9;9H\x1b[0m\x1b" "7"},
      {"\x1b[9;9H\x1b[?1049h\x1b[3;3H\x1b" "7\x1b[?1049l", 1, "\x1b[3;3H\x1b[0m\x1b" "7"},
  };
  // clang-format on
  for (const auto& c : cases) {
    const TermState t = After(c.output);
    char bytes[256];
    ByteOut out{bytes, sizeof bytes};
    PutSavedCursor(t, c.slot, 25, 80, out);
    EXPECT_EQ(std::string(bytes, out.length), c.bytes) << testing::PrintToString(std::string(c.output));
  }
  // A screen smaller than the place saved: the nearest cell on it.
  char bytes[64];
  ByteOut out{bytes, sizeof bytes};
  PutSavedCursor(After("\x1b[25;80H\x1b"
                       "7"),
                 0, 20, 60, out);
  EXPECT_EQ(std::string(bytes, out.length),
            "\x1b[20;60H\x1b[0m\x1b"
            "7");
}

TEST(TermState, ModesMarginsAndResets) {
  TermState t = After("\x1b[3;20r\x1b[?69h\x1b[5;60s\x1b[4h\x1b[?7l\x1b)0\x0e\x1b[>4;2m");
  EXPECT_EQ(t.top, 3);
  EXPECT_EQ(t.bottom, 20);
  EXPECT_EQ(t.left, 5);
  EXPECT_EQ(t.right, 60);
  EXPECT_TRUE(t.insert);
  EXPECT_FALSE(t.autowrap);
  EXPECT_STREQ(t.charsets.g[1], ")0");
  EXPECT_EQ(t.charsets.shift, 1);
  EXPECT_EQ(t.modifyOtherKeys, 2);
  EXPECT_EQ(After("\x1b[3;20r\x1b[5;5r").top, 3);  // a region of one line is ignored
  t = After("\x1b[3;20r\x1b[31m\x1b[4h\x1b[!p");   // DECSTR
  EXPECT_EQ(t.top, 0);
  EXPECT_EQ(t.pen, Pen{});
  EXPECT_FALSE(t.insert);
  t = After(
      "\x1b[3;20r\x1b(0\x1b[?7l\x1b"
      "c");  // RIS
  EXPECT_EQ(t.top, 0);
  EXPECT_TRUE(t.autowrap);
  EXPECT_STREQ(t.charsets.g[0], "(B");
  AppScreen screen;  // a new size puts the margins back to the edges, as xterm does
  ASSERT_TRUE(screen.Open(25, 80));
  screen.Write(reinterpret_cast<const uint8_t*>("\x1b[3;20r"), 7);
  screen.Resize(30, 80);
  EXPECT_EQ(screen.Term().top, 0);
}

TEST(TermState, KittyFlagsStackForEachScreen) {
  TermState t = After("\x1b[>1u\x1b[>3u");
  EXPECT_EQ(t.kittyFlags[0], 3);
  EXPECT_EQ(t.kittyDepth[0], 2);
  t = After("\x1b[>1u\x1b[>3u\x1b[<u");
  EXPECT_EQ(t.kittyFlags[0], 1);
  t = After("\x1b[>1u\x1b[>3u\x1b[<5u");
  EXPECT_EQ(t.kittyFlags[0], 0);
  EXPECT_EQ(t.kittyDepth[0], 0);
  t = After("\x1b[=5u\x1b[=2;2u\x1b[=1;3u");
  EXPECT_EQ(t.kittyFlags[0], 6);
  t = After("\x1b[>1u\x1b[?1049h\x1b[>8u");
  EXPECT_EQ(t.kittyFlags[0], 1);
  EXPECT_EQ(t.kittyFlags[1], 8);
  EXPECT_TRUE(t.kittyUsed);
  EXPECT_FALSE(After("\x1b[?u").kittyUsed);  // a query
}

// The pop-up's modes and the way back: everything changed for the pop-up is set again, the
// cursor is addressed within the region in origin mode, and the pen is last.
TEST(TermState, PopupModesAndBack) {
  const TermState t = After("\x1b[3;20r\x1b[?6h\x1b(0\x1b[4h\x1b[?7l\x1b[1;31m\x1b[>4;2m");
  char bytes[512];
  ByteOut out{bytes, sizeof bytes};
  PutPopupModes(t, out);
  EXPECT_EQ(std::string(bytes, out.length), "\x1b(B\x1b[r\x1b[?6l\x1b[?7h\x1b[4l\x1b[>4;0m");
  out.length = 0;
  PutApplicationModes(t, 9, 4, 25, out);
  EXPECT_EQ(std::string(bytes, out.length), "\x1b[>4;2m\x1b[4h\x1b[?7l\x1b[3;20r\x1b[?6h\x1b[8;5H\x1b(0\x1b[0;1;31m");
  out.length = 0;
  PutPopupModes(TermState{}, out);
  EXPECT_EQ(out.length, 0u);  // a plain terminal needs nothing
  out.length = 0;
  PutExitModes(t, out);
  EXPECT_EQ(std::string(bytes, out.length),
            "\x1b[>4m\x1b[4l\x1b[?7h\x1b(B\x1b)B\x1b*B\x1b+B\x0f\x1b"
            "7\x1b[?69l\x1b[r\x1b"
            "8");
}

}  // namespace
