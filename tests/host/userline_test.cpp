// The user's line drawn again below a message: the same cells on fresh rows, the cursor at the
// same place within them, the application's pen as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/userline.h"
#include "platform/vt/shadow.h"
#include "platform/vt/termstate.h"

namespace {

using namespace platform::vt;
using namespace platform::host;

constexpr int Rows = 10, Cols = 40;

std::string RowText(const AppScreen& s, int r) {
  std::string out;
  for (int c = 0; c < s.Cols(); ++c)
    if (s.Row(r)[c].width != 0) out += static_cast<char>(s.Row(r)[c].ch < 0x80 ? s.Row(r)[c].ch : '?');
  return out.substr(0, out.find_last_not_of(' ') + 1);
}

TEST(UserLine, DrawnAgainBelowAMessage) {
  const std::string x50(50, 'x');
  // clang-format off
  const struct {
    const char* what;
    std::string bytes;  // the application's output, on a cleared screen
    int rows;           // of the line
  } cases[] = {
      {"a prompt and a command", "$ echo abc", 1},
      {"the cursor moved back", "$ echo abc\b\b\b", 1},
      {"a coloured prompt", "\x1b[1;32muser\x1b[0m:\x1b[34m~\x1b[0m$ ls", 1},
      {"the pen left on", "$ \x1b[7;38;5;200m", 1},
      {"wrapped, the cursor on its second row", "$ " + x50, 2},
      {"wrapped, the cursor on its first row", "$ " + x50 + "\x1b[A", 2},
      {"wide characters", "$ \xe6\xbc\xa2\xe5\xad\x97 ok", 1},
      {"blanks typed after the text", "$ echo   ", 1},
      {"on the screen's last row", "\x1b[10;1H$ bottom\b\b", 1},
      {"waiting to wrap after the last column", "$ " + std::string(38, 'y'), 1},
      {"below earlier output", "one\r\ntwo\r\n$ three", 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    AppScreen s;
    ASSERT_TRUE(s.Open(Rows, Cols));
    s.Write(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    const LineRows line = UserLine(s);
    EXPECT_EQ(line.bottom - line.top + 1, c.rows) << c.what;
    EXPECT_FALSE(LineBlank(s, line)) << c.what;
    std::vector<Cell> before;
    for (int r = line.top; r <= line.bottom; ++r) before.insert(before.end(), s.Row(r), s.Row(r) + Cols);
    const int cursorInLine = s.CursorRow() - line.top, col = s.CursorCol();
    const bool waiting = s.WrapPending();
    const Pen pen = s.Term().pen;

    char bytes[4096];
    ByteOut out{bytes, sizeof bytes};
    std::string redraw;
    PutBelowLine(s, line, out);
    out.Put("MESSAGE\r\n");
    ASSERT_TRUE(PutUserLine(s, line, out)) << c.what;
    s.Write(reinterpret_cast<const uint8_t*>(bytes), out.length);

    const int top = s.CursorRow() - cursorInLine;
    ASSERT_GE(top, 1) << c.what;
    EXPECT_EQ(RowText(s, top - 1), "MESSAGE") << c.what;
    for (int r = 0; r < c.rows; ++r)
      for (int k = 0; k < Cols; ++k)
        EXPECT_TRUE(SameCell(s.Row(top + r)[k], before[static_cast<size_t>(r * Cols + k)]))
            << c.what << ": row " << r << " column " << k << " is " << RowText(s, top + r);
    EXPECT_EQ(s.CursorCol(), col) << c.what;
    EXPECT_EQ(s.WrapPending(), waiting) << c.what;
    EXPECT_TRUE(s.Term().pen == pen) << c.what;
  }
}

TEST(UserLine, NothingToDrawOrNoWayToDrawIt) {
  AppScreen s;
  ASSERT_TRUE(s.Open(Rows, Cols));
  const std::string text = "\x1b[3;1H";  // an empty row, as cat waits for a line
  s.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(LineBlank(s, UserLine(s)));

  // In the line-drawing set or inside margins the same bytes would draw other characters, or
  // elsewhere: nothing is written.
  for (const std::string state : {"\x1b(0", "\x1b[2;5r\x1b[5;1H", "\x1b[4h"}) {
    AppScreen t;
    ASSERT_TRUE(t.Open(Rows, Cols));
    const std::string bytes = "$ ls" + state;
    t.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    char buf[256];
    ByteOut out{buf, sizeof buf};
    EXPECT_FALSE(PutUserLine(t, UserLine(t), out)) << testing::PrintToString(state);
    EXPECT_EQ(out.length, 0u);
  }
  // Nor half a line where the bytes do not fit.
  AppScreen u;
  ASSERT_TRUE(u.Open(Rows, Cols));
  const std::string line = "$ a long enough line";
  u.Write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
  char small[16];
  ByteOut out{small, sizeof small};
  EXPECT_FALSE(PutUserLine(u, UserLine(u), out));
  EXPECT_EQ(out.length, 0u);
}

}  // namespace
