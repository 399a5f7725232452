// capture-pane -e's text in the forms the screen model reads.
#include <gtest/gtest.h>

#include "platform/tmux/capture.h"

namespace {

using platform::tmux::StandardSgr;

// Only a whole SGR parameter 5:3 becomes 53. Near matches (5, 15:3, 5:35, the 5 in 58;5;196), a
// sequence ending in H, one cut before its final byte and plain text must come back unchanged.
TEST(TmuxCapture, OverlineAsTmuxWritesItBecomes53) {
  // clang-format off
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\x1b[5:3mOVER\x1b[0m", "\x1b[53mOVER\x1b[0m"},
      {"\x1b[1;5:3;4:3mx", "\x1b[1;53;4:3mx"},
      {"\x1b[4:3mcurly \x1b[5mblink \x1b[58;5;196mul", "\x1b[4:3mcurly \x1b[5mblink \x1b[58;5;196mul"},
      {"plain 5:3 text", "plain 5:3 text"},
      {"\x1b[5:3H not SGR", "\x1b[5:3H not SGR"},
      {"cut \x1b[5:3", "cut \x1b[5:3"},
      {"\x1b[15:3m\x1b[5:35m", "\x1b[15:3m\x1b[5:35m"},
      {"", ""},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(StandardSgr(c.in), c.out) << c.in;
}

}  // namespace
