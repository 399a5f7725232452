// The pop-up loop: every scenario fixture of the calculator's own behaviour, the panel as
// drawn, and the typing of a result into the BIOS keyboard buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "popup/popup.h"
#include "support/scenario.h"

namespace {

namespace headless = platform::headless;
using core::Real48;

// ---- Scenarios ------------------------------------------------------------------------------
// Every fixture of tests/scenarios except those of the time-value and help layers, which their
// own test programs run.
std::vector<std::string> PopupFixtures() {
  std::vector<std::string> mine;
  for (const std::string& f : scenario::FixtureFiles(QUORVEL_SOURCE_DIR "/tests/scenarios")) {
    // The file name alone is tested, so a directory whose name starts with tvm or help excludes
    // nothing.
    const std::string name = std::filesystem::path(f).filename().string();
    // rfind from position 0 can match only at the start, which makes this a prefix test. A fixture
    // with any other name joins this program without a change here.
    if (name.rfind("tvm", 0) != 0 && name.rfind("help", 0) != 0) mine.push_back(f);
  }
  return mine;
}

class Scenario : public ::testing::TestWithParam<std::string> {};

// RunFile gives the text of the failures, empty when every check held; comparing it with "" puts
// that text into the test's output.
TEST_P(Scenario, HoldsEveryCheck) { EXPECT_EQ(scenario::RunFile(GetParam()), ""); }

INSTANTIATE_TEST_SUITE_P(Fixtures, Scenario, ::testing::ValuesIn(PopupFixtures()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs each to be unique. Two fixtures such as a-b and a_b
                           // would both become a_b and clash.
                           std::string name = std::filesystem::path(info.param).stem().string();
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(ScenarioRunner, ReportsFailedChecksAndMissingKeys) {
  const std::string failures = scenario::Run(
      "popup\n"
      "keys 2 + 3 Enter\n"
      "field X 6\n"
      "keys 9\n");
  EXPECT_NE(failures.find("line 3: field X: expected \"6\", found \"5\""), std::string::npos) << failures;
  EXPECT_NE(failures.find("does not give"), std::string::npos) << failures;
  // A line that can't be carried out is reported by its number too: a row beyond the 25 of the
  // screen, a cursor with one coordinate.
  EXPECT_NE(scenario::Run("popup\nkeys 1\nrow 99 \"x\"\n").find("line 3"), std::string::npos);
  EXPECT_NE(scenario::Run("cursor 1\n").find("line 1"), std::string::npos);
}

// ---- The panel ------------------------------------------------------------------------------
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scenario::PrepareMachine();
    std::string screen;
    // Row 1 is filled with a, row 9 with i, row 10 with j, so a cell the panel leaves alone shows
    // which row it belongs to.
    for (int r = 1; r <= 25; ++r) screen += std::string(80, static_cast<char>('a' + r - 1)) + "\n";
    headless::LoadScreen(screen, 0x07);
  }
};

TEST_F(PanelTest, FrameAndFieldsInTheirAttributes) {
  core::Memory = Real48::FromDouble(1234.5);
  core::PMT = Real48::FromDouble(-0.001);
  popup::DrawPanel();
  // Rows 1 to 9 stay the application's; the header ends at column 51.
  EXPECT_EQ(headless::ScreenRow(9), std::string(80, 'i'));
  EXPECT_EQ(headless::ScreenRow(10), "Press Esc to exit, End to Terminate or F10 for Help" + std::string(29, 'j'));
  EXPECT_EQ(headless::CellAttr(51, 10), 0x30);
  EXPECT_EQ(headless::CellAttr(52, 10), 0x07);
  for (int row = 11; row <= 25; ++row) {
    EXPECT_EQ(headless::CellAttr(1, row), 0x30) << row;
    EXPECT_EQ(headless::CellAttr(80, row), 0x30) << row;
  }
  // The field blanks and values are ordinary writes over the frame.
  for (int row = 13; row <= 16; ++row) {
    for (int c : {15, 29, 37, 51}) EXPECT_EQ(headless::CellAttr(c, row), 0x17) << c << "," << row;
    EXPECT_EQ(headless::CellAttr(14, row), 0x30);
    EXPECT_EQ(headless::CellAttr(36, row), 0x30);
  }
  EXPECT_EQ(headless::ScreenRow(13),
            "║  O  ║Memory│        1234.5 ║Const│             0 ║A=All     ╚═══════════╝    ║");
  EXPECT_EQ(headless::ScreenRow(16),
            "║  A  ║  Mode│       Arrears ║  PMT│        -0.001 ║M=Memory  ┌───┼───┼───┼───┤║");
  // Column 4 of rows 13 to 16 spells the clear keys; the arrows are the 1Dh, 1Bh, 1Ah glyphs.
  EXPECT_EQ(std::string({char(headless::CellChar(4, 13)), char(headless::CellChar(4, 14)),
                         char(headless::CellChar(4, 15)), char(headless::CellChar(4, 16))}),
            "OMRA");
  EXPECT_EQ(headless::CellChar(16, 20), 0x1D);
  EXPECT_EQ(headless::CellChar(32, 21), 0x1B);
  EXPECT_EQ(headless::CellChar(60, 21), 0x1A);
  EXPECT_EQ(headless::CellChar(16, 22), 0xFC);  // Xⁿ
  EXPECT_EQ(headless::CellChar(10, 22), 0xFB);  // √
  EXPECT_EQ(headless::CellChar(16, 24), 0xFD);  // X²
  EXPECT_EQ(headless::ScreenRow(25).substr(0, 3), "╚");
}

TEST_F(PanelTest, TheConstantLabelSharesTheValuesFirstColumn) {
  core::Constant = Real48::FromDouble(12345678901);
  core::ConstantLabel.Assign("+ x");
  core::AnnuityMode = 'A';
  popup::DrawPanel();
  std::string cells;
  for (int c = 37; c <= 51; ++c) cells += static_cast<char>(headless::CellChar(c, 13));
  // The value fills columns 40 to 50 and the label 38 to 40. They meet in column 40, where the
  // label's x covers the leading 1 of 12345678901.
  EXPECT_EQ(cells, " + x2345678901 ");
  std::string mode;
  for (int c = 22; c <= 28; ++c) mode += static_cast<char>(headless::CellChar(c, 16));
  EXPECT_EQ(mode, "Advance");
}

// ---- Typing the result ----------------------------------------------------------------------
class TypeResultTest : public ::testing::Test {
 protected:
  static constexpr uint16_t Bios = platform::BiosDataSegment;
  void SetUp() override {
    scenario::PrepareMachine();
    // A fill that no typed key produces: bytes still EEh afterwards were not written, and a
    // leftover word read as a key shows as ? in Typed.
    for (uint16_t off = platform::KbdRing; off < 0x60; ++off) platform::PokeByte(Bios, off, 0xEE);
  }
  // Head and tail start away from the ring's start with two words between them, so a test can tell
  // that TypeResult drops the old keys and begins again at the start.
  static void SetRing(uint16_t start, uint16_t end) {
    platform::PokeWord(Bios, platform::KbdStart, start);
    platform::PokeWord(Bios, platform::KbdEnd, end);
    platform::PokeWord(Bios, platform::KbdHead, static_cast<uint16_t>(start + 4));
    platform::PokeWord(Bios, platform::KbdTail, static_cast<uint16_t>(start + 8));
  }
  // Walks from head to tail without wrapping, which is enough for text laid down from the ring's
  // start. A word with a nonzero high byte becomes ?, so a key typed with a scan code fails the
  // comparison.
  static std::string Typed() {
    std::string s;
    const uint16_t head = platform::PeekWord(Bios, platform::KbdHead);
    const uint16_t tail = platform::PeekWord(Bios, platform::KbdTail);
    for (uint16_t at = head; at < tail; at += 2) {
      const uint16_t word = platform::PeekWord(Bios, at);
      s += (word >> 8) == 0 ? static_cast<char>(word) : '?';
    }
    return s;
  }
};

TEST_F(TypeResultTest, ReplacesTheBufferWithTheTrimmedText) {
  SetRing(0x1E, 0x3E);
  popup::TypeResult("      -12.5");
  EXPECT_EQ(platform::PeekWord(Bios, platform::KbdHead), 0x1E);
  EXPECT_EQ(Typed(), "-12.5");
  popup::TypeResult("99999999999");
  EXPECT_EQ(Typed(), "99999999999");
  // Eleven characters take 22 bytes, 1Eh to 33h; the byte after them must be untouched.
  EXPECT_EQ(platform::PeekByte(Bios, 0x1E + 22), 0xEE);
}

TEST_F(TypeResultTest, ABufferTooShortTakesWhatFitsAndNothingPastItsEnd) {
  // Four words hold three keys: a fourth would bring the tail onto the end, where the ring
  // reads as empty or runs past its end.
  SetRing(0x1E, 0x26);
  // 1, 2 and 3 go to 1Eh, 20h and 22h, leaving the tail at 24h. The last slot, 24h to 25h, keeps
  // its fill as well.
  popup::TypeResult("  12345");
  EXPECT_EQ(Typed(), "123");
  EXPECT_EQ(platform::PeekWord(Bios, platform::KbdTail), 0x24);
  for (uint16_t off = 0x24; off < 0x60; ++off) EXPECT_EQ(platform::PeekByte(Bios, off), 0xEE) << off;
  // A ring of no length: nothing is written, yet the head still moves from 34h to the start,
  // leaving the buffer empty.
  SetRing(0x30, 0x30);
  popup::TypeResult("7");
  EXPECT_EQ(Typed(), "");
  EXPECT_EQ(platform::PeekWord(Bios, platform::KbdHead), 0x30);
  EXPECT_EQ(platform::PeekByte(Bios, 0x30), 0xEE);
}

}  // namespace
