// The machine's memory model and the headless machine's key delivery.
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

using namespace platform;

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { headless::Reset(); }
};

TEST_F(MachineTest, VideoWritesPastTheEndAreDropped) {
  PokeByte(ColourVideoSegment, VideoBytes - 1, 0xAB);
  PokeByte(ColourVideoSegment, VideoBytes, 0xCD);
  PokeWord(ColourVideoSegment, 0xFFFF, 0x1234);
  EXPECT_EQ(PeekByte(ColourVideoSegment, VideoBytes - 1), 0xAB);
  EXPECT_EQ(PeekByte(ColourVideoSegment, VideoBytes), 0);
  EXPECT_EQ(PeekByte(0x1234, 0), 0);  // no memory there
  uint8_t block[8];
  CopyFromMemory(ColourVideoSegment, VideoBytes - 4, block, 8);
  EXPECT_EQ(block[3], 0xAB);
  EXPECT_EQ(block[4], 0);
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CopyToMemory(MonoVideoSegment, VideoBytes - 2, src, 8);
  EXPECT_EQ(PeekByte(ColourVideoSegment, VideoBytes - 1), 2);
}

// The calculator's own cells are known by its writes, not by what they hold: a write marks a
// cell even where it writes what was there, and a saved screen put back is the application's
// again where it was, through nested saves and a save never put back.
TEST_F(MachineTest, CellsTheCalculatorWroteAreKnownByItsWrites) {
  const auto written = [](int cell) { return memory::VideoWritten[cell] != 0; };
  memory::Video[10] = 'a';
  memory::ForgetVideoWrites();
  uint8_t popupCopy[4000], helpCopy[4000], orphan[4000];
  CopyFromMemory(ColourVideoSegment, 0, popupCopy, sizeof popupCopy);  // the pop-up's save
  PokeByte(ColourVideoSegment, 10, 'a');  // the same character: the calculator's all the same
  PokeWord(ColourVideoSegment, 200, 0x1E41);
  EXPECT_TRUE(written(5));
  EXPECT_TRUE(written(100));
  EXPECT_FALSE(written(6));
  CopyFromMemory(ColourVideoSegment, 0, helpCopy, sizeof helpCopy);  // the help screen's save
  PokeByte(ColourVideoSegment, 12, 'h');
  CopyFromMemory(ColourVideoSegment, 0, orphan, sizeof orphan);  // saved, never put back
  CopyToMemory(ColourVideoSegment, 0, helpCopy, sizeof helpCopy);
  EXPECT_TRUE(written(5));
  EXPECT_FALSE(written(6));  // the help's cell goes with its screen
  CopyToMemory(ColourVideoSegment, 0, popupCopy, sizeof popupCopy);
  for (int cell = 0; cell < 2000; ++cell) ASSERT_FALSE(written(cell)) << cell;
  // A copy put in that was never taken out is the calculator's own writing.
  const uint8_t text[4] = {'x', 7, 'y', 7};
  CopyToMemory(ColourVideoSegment, 40, text, sizeof text);
  EXPECT_TRUE(written(20));
  EXPECT_TRUE(written(21));
  EXPECT_FALSE(written(22));
  PokeByte(BiosDataSegment, 10, 1);  // the data area is not video memory
  EXPECT_TRUE(written(20));
  EXPECT_FALSE(written(5));
}

TEST_F(MachineTest, KeyboardRingWrapsAndHoldsFifteenKeys) {
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(memory::RingPush(static_cast<uint16_t>(0x100 + i)));
  EXPECT_FALSE(memory::RingPush(0x999));  // one slot always stays free
  for (int i = 0; i < 10; ++i) EXPECT_EQ(memory::RingPop(), 0x100 + i);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(memory::RingPush(static_cast<uint16_t>(0x200 + i)));
  std::vector<uint16_t> words = headless::KeyboardBuffer();
  ASSERT_EQ(words.size(), 15u);
  EXPECT_EQ(words.front(), 0x10A);
  EXPECT_EQ(words.back(), 0x209);
}

TEST_F(MachineTest, RingWithNonsenseBoundsFallsBackToTheStandardOne) {
  PokeWord(BiosDataSegment, KbdStart, 0x0001);
  PokeWord(BiosDataSegment, KbdEnd, 0xFFFF);
  PokeWord(BiosDataSegment, KbdTail, 0xF000);
  EXPECT_TRUE(memory::RingPush(0x1E41));
  EXPECT_EQ(memory::RingPop(), 0x1E41);
}

TEST_F(MachineTest, ScriptedKeysArriveWhenWaitedFor) {
  ASSERT_TRUE(headless::QueueKeys("12 F7 &S-F9 ~Esc M-c"));
  EXPECT_FALSE(KeyAvailable());  // a user has not typed yet
  EXPECT_EQ(ReadKeyWord(), '1');
  EXPECT_EQ(ReadKeyWord(), '2');
  EXPECT_EQ(ReadKeyWord(), 0x4100);  // F7 ...
  EXPECT_TRUE(KeyAvailable());       // ... with Shift-F9 typed ahead
  EXPECT_EQ(ReadKeyWord(), 0x5C00);
  EXPECT_TRUE(KeyAvailable());  // Esc arrives during a key test
  EXPECT_EQ(ReadKeyWord(), 0x011B);
  EXPECT_EQ(ReadKeyWord(), 0x2E00);
  EXPECT_EQ(headless::KeysStarved(), 0);
  EXPECT_EQ(ReadKeyWord(), 0x011B);  // nothing left: Esc, and the starvation is counted
  EXPECT_EQ(headless::KeysStarved(), 1);
}

TEST_F(MachineTest, KeyNames) {
  const struct {
    const char* name;
    uint16_t word;
  } cases[] = {{"F1", 0x3B00},  {"F10", 0x4400}, {"S-F1", 0x5400}, {"M-F10", 0x7100}, {"C-F1", 0x5E00},
               {"Del", 0x5300}, {"F11", 0xFFFF}, {"F0", 0xFFFF},   {"S-", 0xFFFF}};
  for (const auto& c : cases) EXPECT_EQ(headless::KeyWordByName(c.name), c.word) << c.name;
}

TEST_F(MachineTest, ScreenFixtureRoundTripsThroughCodePage437) {
  headless::LoadScreen("Total: 1,234.50\n╔═╗ ☺ € x", 0x1E);
  EXPECT_EQ(headless::ScreenRow(1).substr(0, 15), "Total: 1,234.50");
  EXPECT_EQ(headless::CellChar(1, 2), 0xC9);
  EXPECT_EQ(headless::CellChar(5, 2), 0x01);
  EXPECT_EQ(headless::CellChar(7, 2), '?');  // no euro sign in code page 437
  EXPECT_EQ(headless::CellAttr(80, 25), 0x1E);
  EXPECT_EQ(headless::ScreenRow(2).rfind("╔═╗ ☺ ? x", 0), 0u);
}

TEST(Cp437, EveryByteMapsToADistinctCodePointAndBack) {
  for (int b = 1; b < 256; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode[b]), b) << b;
  static constexpr auto lit = Cp437(u8"X↔Y Σ√ⁿ²");
  const uint8_t expected[] = {'X', 0x1D, 'Y', ' ', 0xE4, 0xFB, 0xFC, 0xFD};
  ASSERT_EQ(lit.length, sizeof expected);
  for (size_t i = 0; i < sizeof expected; ++i) EXPECT_EQ(lit.bytes[i], expected[i]);
}

}  // namespace
