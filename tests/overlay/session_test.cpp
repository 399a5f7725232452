// The pop-up session both terminal machines run, on a machine of the test's own: the bytes it
// is to read, turn by turn, and what the session made of them, the keys in the BIOS ring, the
// frames it drew, its waits and the bytes it typed back.
#include "platform/overlay/session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace {

using namespace platform;
using overlay::LoneEsc;
using overlay::PopupSession;

constexpr int RingKeys = 15;  // the standard ring: 16 words, one always free

class SessionTest : public testing::Test {
 protected:
  // The machine: each takeInput gives the next of input (all of it that fits), each wait
  // moves the clock by its timeout (or 1000 ms without one).
  struct Capture {
    std::deque<std::string> input;
    int64_t now = 1000;
    bool mayDraw = true;
    int draws = 0;
    std::vector<int> waits;
    std::string typed;
  };

  static void TakeInput(PopupSession& session, void* user) {
    Capture& c = *static_cast<Capture*>(user);
    if (c.input.empty()) return;
    std::string& next = c.input.front();
    const size_t n = session.Feed(reinterpret_cast<const uint8_t*>(next.data()), next.size(), c.now);
    next.erase(0, n);
    if (next.empty()) c.input.pop_front();
  }
  static bool MayDraw(PopupSession&, void* user) { return static_cast<Capture*>(user)->mayDraw; }
  static void Draw(void* user) { ++static_cast<Capture*>(user)->draws; }
  static void Wait(int timeoutMs, void* user) {
    Capture& c = *static_cast<Capture*>(user);
    c.waits.push_back(timeoutMs);
    c.now += timeoutMs < 0 ? 1000 : timeoutMs;
    if (timeoutMs < 0 && c.input.empty()) ADD_FAILURE() << "a wait with nothing ever to come";
  }
  static int64_t Now(void* user) { return static_cast<Capture*>(user)->now; }
  static void Typed(const char* bytes, size_t count, void* user) {
    static_cast<Capture*>(user)->typed.append(bytes, count);
  }

  void SetUp() override { memory::ResetMemory(); }

  std::vector<uint16_t> Ring() {
    uint16_t words[128];
    const int n = memory::RingContents(words, 128);
    return {words, words + n};
  }
  std::string Raw(PopupSession& s) {
    uint8_t raw[overlay::KeyDecoder::Capacity];
    const size_t n = s.TakeRaw(raw, sizeof raw);
    return {reinterpret_cast<char*>(raw), n};
  }

  Capture capture;
  const PopupSession::Machine machine{TakeInput, MayDraw, Draw, Wait, Now, &capture};
};

// Keys typed faster than the calculator takes them: the ring fills, the next key is held back
// and those behind it stay in the decoder; each key the calculator takes lets one more in.
TEST_F(SessionTest, KeyHeldBackWhileTheRingIsFull) {
  PopupSession s(machine);
  s.Open();
  capture.input = {"abcdefghijklmnopqrst"};
  s.Pump(false);
  std::vector<uint16_t> want;
  for (char c = 'a'; c < 'a' + RingKeys; ++c) want.push_back(static_cast<uint8_t>(c));
  EXPECT_EQ(Ring(), want);
  EXPECT_TRUE(s.Holding());
  EXPECT_EQ(memory::RingPop(), 'a');
  s.DecodeIntoRing(capture.now);  // the held key goes in, and the next is held
  EXPECT_TRUE(s.Holding());
  EXPECT_EQ(Ring().back(), 'p');
  while (!memory::RingEmpty()) memory::RingPop();
  s.DecodeIntoRing(capture.now);
  EXPECT_FALSE(s.Holding());
  EXPECT_EQ(Ring(), (std::vector<uint16_t>{'q', 'r', 's', 't'}));
}

// As the pop-up ends: the ring's keys, then the held-back one, in the order they were typed,
// and the undecoded bytes behind them handed back raw; nothing is left for the next pop-up.
TEST_F(SessionTest, LeftoversInOrderThenTheRawBytes) {
  PopupSession s(machine);
  s.Open();
  capture.input = {"abcdefghijklmnop\x1b[A\xc3\xa9\x1b[1;"};
  s.Pump(false);
  ASSERT_TRUE(s.Holding());
  s.TypeLeftovers(false, 0x7F, Typed, &capture);
  EXPECT_EQ(capture.typed, "abcdefghijklmnop");
  EXPECT_FALSE(s.Holding());
  EXPECT_TRUE(memory::RingEmpty());
  EXPECT_EQ(Raw(s), "\x1b[A\xc3\xa9\x1b[1;");
  // A new pop-up holds nothing from this one.
  memory::RingPush('x');
  capture.input = {"abcdefghijklmnopq"};
  s.Pump(false);
  ASSERT_TRUE(s.Holding());
  s.Open();
  capture.typed.clear();
  s.TypeLeftovers(false, 0x7F, Typed, &capture);
  EXPECT_EQ(capture.typed, "xabcdefghijklmn");
  EXPECT_EQ(Raw(s), "");
}

// Leftovers are typed as the application reads keys: its cursor-key mode and erase character,
// the held-back key too.
TEST_F(SessionTest, LeftoversInTheApplicationsKeyModes) {
  // clang-format off
  const struct {
    bool applicationCursor;
    uint8_t erase;
    const char* typed;
  } cases[] = {
      {false, 0x7F, "\x1b[A\x1b[H\x7f\x1b[3~77777777777\x1b[D"},
      {true, 0x08, "\x1bOA\x1bOH\x08\x1b[3~77777777777\x1bOD"},
  };
  // clang-format on
  for (const auto& c : cases) {
    memory::ResetMemory();
    PopupSession s(machine);
    s.Open();
    // Up, Home, Backspace, Del and 7s fill the ring; Left is held back.
    capture.input = {"\x1b[A\x1bOH\x7f\x1b[3~" + std::string(RingKeys - 4, '7') + "\x1bOD"};
    s.Pump(false);
    ASSERT_TRUE(s.Holding());
    capture.typed.clear();
    s.TypeLeftovers(c.applicationCursor, c.erase, Typed, &capture);
    EXPECT_EQ(capture.typed, std::string(c.typed)) << c.applicationCursor;
  }
}

// The frame is drawn when the pop-up opens, when video memory or the cursor changed since it
// was last drawn, and when a redraw is asked for; not otherwise, and not while the machine
// cannot take a frame (it is drawn once it can).
TEST_F(SessionTest, RedrawOnChangeAndNotOtherwise) {
  PopupSession s(machine);
  s.Open();
  s.Pump(false);
  EXPECT_EQ(capture.draws, 1);
  s.Pump(false);
  EXPECT_EQ(capture.draws, 1);
  memory::Video[0] = 'X';
  s.Pump(false);
  EXPECT_EQ(capture.draws, 2);
  memory::Video[1] = 0x1E;  // an attribute alone
  s.Pump(false);
  EXPECT_EQ(capture.draws, 3);
  SetCursor(5, 7);
  s.Pump(false);
  EXPECT_EQ(capture.draws, 4);
  s.ForceRedraw();
  capture.mayDraw = false;
  s.Pump(false);
  EXPECT_EQ(capture.draws, 4);
  EXPECT_TRUE(s.NeedsDraw());
  capture.mayDraw = true;
  s.Pump(false);
  EXPECT_EQ(capture.draws, 5);
  s.Pump(false);
  EXPECT_EQ(capture.draws, 5);
  // Drawn from outside the loop (a bell): what it drew counts as drawn.
  memory::Video[2] = 'Y';
  s.Draw();
  s.Pump(false);
  EXPECT_EQ(capture.draws, 6);
}

// With wait, the loop returns once the ring holds a key. A lone Esc straight from a terminal is
// known by the quiet after it, which the session waits for; from tmux, which waited for it
// already, it is the key at once.
TEST_F(SessionTest, WaitsForAKeyAndALoneEscAsTheMachineTellsIt) {
  {
    PopupSession s(machine);
    s.Open();
    capture.input = {"", "\x1b"};
    s.Pump(true);
    EXPECT_EQ(Ring(), std::vector<uint16_t>{overlay::key::Esc});
    EXPECT_EQ(capture.waits, (std::vector<int>{-1, overlay::LoneEscMs}));
  }
  memory::ResetMemory();
  capture.waits.clear();
  {
    PopupSession s(machine, LoneEsc::AtOnce);
    s.Open();
    capture.input = {"", "\x1b"};
    s.Pump(true);
    EXPECT_EQ(Ring(), std::vector<uint16_t>{overlay::key::Esc});
    EXPECT_EQ(capture.waits, std::vector<int>{-1});
  }
  // A key already in the ring: no waiting at all.
  capture.waits.clear();
  PopupSession s(machine);
  s.Open();
  s.Pump(true);
  EXPECT_TRUE(capture.waits.empty());
}

}  // namespace
