// Number entry: which key gives which code, how the field grows and shrinks, and what value
// the field's text gives.
#include <gtest/gtest.h>

#include <string>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"
#include "support/scenario.h"

namespace {

namespace headless = platform::headless;
namespace code = core::code;
using core::Real48;

// The eleven cells from column 64 to 74 of row 12, where Enter puts the field. Blanks are kept, so
// a comparison checks the right alignment as well as the digits.
std::string Field() {
  std::string s;
  for (int c = 64; c < 75; ++c) s += static_cast<char>(headless::CellChar(c, 12));
  return s;
}

// Values are compared through their display text, right-aligned in eleven characters, so digits
// past the display go unchecked: 2/3 passes as 0.666666666.
std::string Shown(Real48 v) {
  core::Line text;
  popup::FormatNumber(v, text);
  return std::string(reinterpret_cast<const char*>(text.Data()), text.Length());
}

class EntryTest : public ::testing::Test {
 protected:
  // Runs once for each test, not for each row of its table: the rows share one machine, so every
  // row has to use up its own keys.
  void SetUp() override {
    scenario::PrepareMachine();
    headless::LoadScreen("");
  }
  // Runs one entry from start over the keys; the value it leaves.
  Real48 Enter(double start, const char* keys) {
    EXPECT_TRUE(headless::QueueKeys(keys)) << keys;
    Real48 value = Real48::FromDouble(start);
    popup::ReadEntry(value, 64, 12);
    // Both counts matter. A key still pending means the entry ended too early. A starved read is
    // answered with Esc, which itself ends an entry, so without the second check a script lacking
    // its last key could pass for a finished one.
    EXPECT_EQ(headless::KeysPending(), 0) << keys;
    EXPECT_EQ(headless::KeysStarved(), 0) << keys;
    return value;
  }
};

// The first digit or point replaces the starting value: 7 with 1 2 . 5 + leaves 12.5. Backspace in
// a full field takes two digits, 12345678901 becoming 123456789, where 123 loses just one. K and S
// act as Left and Del because their character codes, 4Bh and 53h, are those keys' scan codes.
TEST_F(EntryTest, TypingEditingAndTheValueTaken) {
  // clang-format off
  const struct {
    double start;
    const char* keys;
    int16_t code;
    const char* value;  // display text of the value taken
    const char* field;  // the field when the entry ends
  } cases[] = {
      {2.0 / 3.0, "Enter", code::Equals, "0.666666666", "0.666666666"},
      {99999999999, "Enter", code::Equals, "99999999999", "99999999999"},
      {-12.5, "Enter", code::Equals, "      -12.5", "      -12.5"},
      {7, "1 2 . 5 +", code::Add, "       12.5", "       12.5"},
      {7, "123456789012 Enter", code::Equals, "12345678902", "12345678902"},  // the 12th replaced the 11th
      {7, "123 Backspace Enter", code::Equals, "         12", "         12"},
      {7, "12345678901 Backspace Enter", code::Equals, "  123456789", "  123456789"},
      {5, "Backspace F7", code::SetPV, "          0", "           "},
      {5, "Del Enter", code::Equals, "          0", "           "},
      {5, "Left -", code::Subtract, "          0", "           "},
      {5, "9 Del Del 4 *", code::Multiply, "          4", "          4"},
      {1.5, ". 2 5 Enter", code::Equals, "       0.25", "        .25"},
      {1.5, ". 2 . 5 Enter", code::Equals, "       0.25", "        .25"},  // a second point is ignored
      {7, "5 . Enter", code::Equals, "          5", "         5."},
      {7, ". Enter", code::Equals, "          0", "          ."},
      {7, "25 Esc", code::Esc, "         25", "         25"},
      {7, "1 M-c 5 Enter", code::Equals, "        1.5", "        1.5"},  // Alt-C is the point
      {7, "12 C-h C-m", code::Equals, "          1", "          1"},
      {7, "12 K Enter", code::Equals, "          1", "          1"},
      {7, "12 S Enter", code::Equals, "          1", "          1"},
      // Keys that do nothing in entry.
      {7, "Right Up Down Home PgUp PgDn Ins Tab Space C-F1 C-F10 FGHIJLNPQ bcdfgstuvwxyz Enter", code::Equals,
       "          7", "          7"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const Real48 value = Enter(c.start, c.keys);
    EXPECT_EQ(core::CommandCode, c.code);
    EXPECT_EQ(Shown(value), c.value);
    // Checked apart from the value because the two can differ: . 2 5 leaves .25 in the field
    // though the value shows as 0.25, and an emptied field is all blanks while its value is 0.
    EXPECT_EQ(Field(), c.field);
    // Column 74 is the field's last cell, 64 + 11 - 1; the cursor rests there however long the
    // text is.
    EXPECT_EQ(headless::CursorColumn(), 74);
    EXPECT_EQ(headless::CursorRow(), 12);
  }
}

// Plain characters share the codes of function keys whose scan code they equal: F1 is 3B00h and ;
// is 3Bh, so both give 1. In the last row 5 matches no ending key, so the entry runs on until
// Enter gives 41.
TEST_F(EntryTest, EveryKeyThatEndsTheEntryGivesItsCode) {
  // clang-format off
  const struct {
    const char* keys;
    int16_t code;
  } cases[] = {
      {"F1", 1},     {";", 1},       {"F3", 3},      {"=", 3},       {"F7", 7},      {"F10", 10},   {"D", 10},
      {"S-F1", 11},  {"T", 11},      {"S-F9", 19},   {"\\", 19},     {"S-F10", 20},  {"]", 20},     {"M-F1", 21},
      {"h", 21},     {"M-F6", 26},   {"M-F10", 30},  {"q", 30},      {"End", 32},    {"O", 32},     {"Esc", 36},
      {"/", 37},     {"*", 38},      {"-", 39},      {"+", 40},      {"Enter", 41},  {"R", 42},     {"r", 42},
      {"M", 43},     {"m", 43},      {"E", 44},      {"e", 44},      {"A", 45},      {"a", 45},     {"B", 8},
      {"C", 9},      {"@", 6},       {"X", 15},      {"[", 18},      {"k", 24},      {"p", 29},
      // Esc with a key typed behind it reads as an extended key whose scan code is that key.
      {"Esc &;", 1}, {"Esc &=", 3},  {"Esc &5 Enter", 41},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Enter(3, c.keys);
    EXPECT_EQ(core::CommandCode, c.code);
  }
}

TEST_F(EntryTest, OptionSExchangesF1AndF10) {
  // Entry n - 1 holds the scan code that gives code n. With 44h in entry 0, F10 gives 1, and so
  // does D, whose character code is 44h; F2 keeps its 2.
  popup::FunctionKeyTable.Set(0, 0x44);
  popup::FunctionKeyTable.Set(9, 0x3B);
  const struct {
    const char* keys;
    int16_t code;
  } cases[] = {{"F10", 1}, {"D", 1}, {"F1", 10}, {";", 10}, {"F2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    Enter(3, c.keys);
    EXPECT_EQ(core::CommandCode, c.code);
  }
}

}  // namespace
