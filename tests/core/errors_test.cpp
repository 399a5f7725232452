// The error display and the range test on the headless machine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "platform/memory.h"
#include "popup/popup.h"

namespace {

using core::Real48;
namespace headless = platform::headless;

// Every register and tape entry starts with a recognisable nonzero value, so that what an error
// clears can be told from what it must leave alone.
class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::Reset();
    popup::ScreenSetup();
    headless::LoadScreen("", 0x07);
    core::InitRegisters();
    for (int i = 1; i <= core::TapeLength; ++i) {
      // An entry holds its own number, so a tape that scrolled would give itself away: entry 9
      // would no longer be 9.
      core::ResultTape[i].value = Real48::FromInt(i);
      core::ResultTape[i].label.Assign("abc");
    }
    core::X = Real48::FromInt(42);
    core::Y = Real48::FromInt(7);
    core::Memory = Real48::FromInt(5);
  }
  // Pending keys are not checked here, because tests leave one in the buffer on purpose.
  void TearDown() override { EXPECT_EQ(headless::KeysStarved(), 0); }

  static std::string Cells(int column, int row, int count) {
    // Screen columns count from 1 and the string from 0: column 64 is index 63.
    return headless::ScreenRow(row).substr(column - 1, count);
  }
};

TEST_F(ErrorTest, ShowErrorDrawsWaitsForOneKeyAndClears) {
  ASSERT_TRUE(headless::QueueKeys("a &b"));  // b is typed ahead behind a
  uint8_t before[platform::VideoBytes];
  std::memcpy(before, platform::memory::Video, sizeof before);

  core::ShowError();

  EXPECT_EQ(Cells(64, 12, 11), "    -Error-");
  EXPECT_EQ(Cells(64, 10, 11), "          0");
  EXPECT_EQ(Cells(76, 10, 3), "Err");
  for (int c = 64; c <= 74; ++c) {
    EXPECT_EQ(headless::CellAttr(c, 12), popup::NormalAttr) << c;
    EXPECT_EQ(headless::CellAttr(c, 10), popup::NormalAttr) << c;
  }
  for (int c = 76; c <= 78; ++c) EXPECT_EQ(headless::CellAttr(c, 10), popup::NormalAttr);
  // Nothing else on the screen changes: not even column 75 between value and label.
  const auto written = [](int column, int row) {
    return (row == 12 && column >= 64 && column <= 74) || (row == 10 && column >= 64 && column <= 74) ||
           (row == 10 && column >= 76 && column <= 78);
  };
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      if (written(column, row)) continue;
      // A cell is a character byte and an attribute byte, 160 bytes to a row. Column 64 of row 12
      // is at 11 * 160 + 63 * 2 = 1886, its attribute at 1887.
      const int at = (row - 1) * 160 + (column - 1) * 2;
      ASSERT_EQ(platform::memory::Video[at], before[at]) << column << "," << row;
      ASSERT_EQ(platform::memory::Video[at + 1], before[at + 1]) << column << "," << row;
    }

  // The error overwrites the newest entry in place; nothing is pushed up the tape.
  EXPECT_TRUE(core::ResultTape[10].value.IsZero());
  EXPECT_TRUE(core::ResultTape[10].label == core::Chars("Err"));
  EXPECT_TRUE(core::ResultTape[9].value == Real48::FromInt(9));
  EXPECT_EQ(headless::BellCount(), 1);
  EXPECT_EQ(headless::DelayTotalMs(), 1u);
  EXPECT_EQ(headless::CursorColumn(), 74);
  EXPECT_EQ(headless::CursorRow(), 12);
  EXPECT_EQ(popup::KeyChar, 'a');
  EXPECT_EQ(headless::KeyboardBuffer(), std::vector<uint16_t>{'b'});  // the next key is still there
  EXPECT_TRUE(core::X.IsZero());
  EXPECT_TRUE(core::Y.IsZero());
  EXPECT_TRUE(core::Memory == Real48::FromInt(5));
}

// An extended key arrives in two parts, 27 and then the scan code. Both must be taken, or the
// second would still stand before the 7 in the buffer.
TEST_F(ErrorTest, AnExtendedKeyIsOneKeyPress) {
  ASSERT_TRUE(headless::QueueKeys("F5 &7"));
  core::ShowError();
  EXPECT_EQ(popup::KeyChar, 27);
  EXPECT_EQ(popup::ScanChar, 0x3F);
  EXPECT_EQ(headless::KeyboardBuffer(), std::vector<uint16_t>{'7'});
}

// Both bounds are inclusive. A Real48 has 40 significant bits: 99999999999 uses 37, leaving steps
// of 1/8, and 9999999999 uses 34, leaving steps of 1/64. The cases just outside are thus the
// nearest values there are.
TEST_F(ErrorTest, CheckRangePassesTheBoundsAndStopsJustPastThem) {
  // clang-format off
  const struct {
    const char* name;
    Real48 x;
    bool error;
  } cases[] = {
      {"RangeMax", core::RangeMax, false},
      {"RangeMin", core::RangeMin, false},
      {"0", Real48(), false},
      {"RangeMax + 1/8", Real48::FromDouble(99999999999.125), true},  // the next value up
      {"RangeMin - 1/64", Real48::FromDouble(-9999999999.015625), true},
      {"RangeMax + 1", Real48::FromDouble(100000000000.0), true},
      {"RangeMin - 1", Real48::FromDouble(-10000000000.0), true},
      {"largest", core::LargestMagnitude(), true},
      {"-largest", -core::LargestMagnitude(), true},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with no bells and no leftover Enter, so the counts below can be compared
    // outright.
    headless::Reset();
    popup::ScreenSetup();
    ASSERT_TRUE(headless::QueueKeys("Enter"));
    core::X = c.x;
    core::Y = Real48::FromInt(3);
    core::CheckRange();
    EXPECT_EQ(headless::BellCount(), c.error ? 1 : 0);
    // The key is queued for passing values too, so a needless wait shows up as a missing key.
    EXPECT_EQ(headless::KeysPending(), c.error ? 0 : 1);
    if (c.error) {
      EXPECT_TRUE(core::X.IsZero());
      EXPECT_TRUE(core::Y.IsZero());
      EXPECT_EQ(Cells(64, 12, 11), "    -Error-");
    } else {
      // A value in range must come through exactly, with Y untouched.
      EXPECT_TRUE(core::X == c.x);
      EXPECT_TRUE(core::Y == Real48::FromInt(3));
    }
  }
}

}  // namespace
