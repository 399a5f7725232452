// The parts kept in the tmux server: read back exactly, a foreign or damaged value taken for
// nothing, and only what an activation changed written back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/tmux/kept.h"

namespace {

using namespace platform::tmux;

TEST(TmuxKept, HexadecimalBothWays) {
  const uint8_t bytes[] = {0x00, 0x81, 0xff, 0x7f, 0x20, 0x0a};
  EXPECT_EQ(ToHex(bytes, sizeof bytes), "0081ff7f200a");
  std::vector<uint8_t> back;
  ASSERT_TRUE(FromHex("0081ff7f200a", back));
  EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
  for (const char* bad : {"", "0", "0g", "0A", "00 1", "-", "zz", "0x12"}) EXPECT_FALSE(FromHex(bad, back)) << bad;
}

TEST(TmuxKept, WhatIsReadIsWhatWasKeptOrNothing) {
  // Part 0 sound, 1 of another size than asked, 2 not hexadecimal, 3 "-" (unset), 4 longer
  // than any part, 5 missing from a short line.
  const std::string tooLong(2 * (platform::KeptPartBytes + 1), 'a');
  TakeKept("830000000020 0102 xyz - " + tooLong);
  uint8_t six[6] = {}, two[2] = {};
  ASSERT_TRUE(ReadKept(0, six, 6));
  EXPECT_EQ(ToHex(six, 6), "830000000020");
  EXPECT_FALSE(ReadKept(1, six, 6));
  EXPECT_TRUE(ReadKept(1, two, 2));
  for (uint8_t part : {2, 3, 4, 5, 15, 16, 200}) EXPECT_FALSE(ReadKept(part, six, 6)) << int(part);
  std::memset(six, 0xEE, sizeof six);
  EXPECT_FALSE(ReadKept(2, six, 6));
  EXPECT_EQ(six[0], 0xEE);  // untouched on a miss
}

TEST(TmuxKept, OnlyChangedPartsAreWrittenBack) {
  TakeKept("830000000020 830000000040");
  const uint8_t same[6] = {0x83, 0, 0, 0, 0, 0x20}, other[6] = {0x84, 0, 0, 0, 0, 0x20};
  WriteKept(0, same, 6);   // as read: another pop-up's change to it, made since, stays
  WriteKept(1, other, 6);  // changed
  WriteKept(2, other, 6);  // new
  const std::vector<std::string> want = {"set-option", "-s", "@quorvel-kept-1", "840000000020", ";",
                                         "set-option", "-s", "@quorvel-kept-2", "840000000020"};
  EXPECT_EQ(KeptChanges(), want);
  TakeKept("");
  EXPECT_TRUE(KeptChanges().empty());
}

}  // namespace
