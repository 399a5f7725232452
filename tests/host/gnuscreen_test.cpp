// GNU screen told from other terminals by its answer to the secondary device attributes.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/gnuscreen.h"

using namespace platform::host;

namespace {

// GNU screen's answer to the secondary device attributes, among keys typed meanwhile.
TEST(GnuScreen, SecondaryAttributesTakenOutOfTheKeys) {
  // clang-format off
  const struct {
    std::string bytes;
    int first;
    std::string left;
  } cases[] = {
      {"\x1b[>83;40900;0c", 83, ""},
      {"ab\x1b[>84;0;0cde", 84, "abde"},  // tmux
      {"\x1b[>0;276;0c\x1b[?1;2c", 0, "\x1b[?1;2c"},
      {"\x1b[>83;409", -1, "\x1b[>83;409"},  // not whole yet
      {"\x1b[1;2R\x1b[>x", -1, "\x1b[1;2R\x1b[>x"},
      {"", -1, ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    size_t length = bytes.size();
    EXPECT_EQ(TakeSecondaryAttributes(reinterpret_cast<uint8_t*>(bytes.data()), length), c.first)
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(bytes.substr(0, length), c.left) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
