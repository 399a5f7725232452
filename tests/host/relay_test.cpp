// The shadow played again from where a late cursor report says it should have begun: the
// shell's output still in the relay's ring, with the host's own lines where they came.
#include "platform/host/relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/vt/shadow.h"

namespace platform::host {
namespace {

// A relay with its thread, writing to /dev/null and feeding fed. The thread outlives the test,
// waiting on both, so both must be static.
bool StartWithThread(Relay& relay, AppScreen& fed) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || !fed.Open(25, 80)) return false;
  relay.Start(null, nullptr, &fed);
  return true;
}

class ShadowLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(shadow.Open(25, 80)); }
  // Output of the shell's, read into the ring as the host reads it (no terminal to write to).
  void Shell(const std::string& bytes) {
    std::memcpy(relay->ReadPlace(), bytes.data(), bytes.size());
    relay->Arrived(bytes.size());
    shadow.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  void Host(const std::string& line) {
    shadow.Write(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    log.Wrote(relay->Arrivals(), line.data(), line.size());
  }
  std::string Row(int r) const {
    std::string s;
    for (int c = 0; c < shadow.Cols(); ++c) s += static_cast<char>(shadow.Row(r)[c].ch);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  std::unique_ptr<Relay> relay = std::make_unique<Relay>();
  AppScreen shadow;
  ShadowLog log;
};

TEST_F(ShadowLogTest, OutputAndTheHostsLinesPlacedAgainInOrder) {
  log.Begin(relay->Arrivals());
  Host("BANNER\r\n");
  Shell("$ ls\r\n");
  Host("NOTE\r\n");
  Shell("file\r\n$ ");
  ASSERT_EQ(Row(0), "BANNER");  // as the shadow took it, from the top
  ASSERT_TRUE(log.Replay(*relay, shadow, 10, 1));
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(9), "BANNER");
  EXPECT_EQ(Row(10), "$ ls");
  EXPECT_EQ(Row(11), "NOTE");
  EXPECT_EQ(Row(12), "file");
  EXPECT_EQ(Row(13), "$");
  EXPECT_EQ(shadow.CursorRow(), 13);
  EXPECT_EQ(shadow.CursorCol(), 2);
  EXPECT_FALSE(log.On());
}

TEST_F(ShadowLogTest, NotPlayedAgainWhenItNoLongerHasItAll) {
  log.Begin(relay->Arrivals());
  for (int i = 0; i < 17; ++i) Host("x\r\n");  // more lines than it keeps
  EXPECT_FALSE(log.Replay(*relay, shadow, 5, 1));

  // A relay that writes and feeds its shadow, so that its ring goes round.
  static AppScreen fed;  // the relay's thread outlives the test, waiting on both
  static Relay running;
  ASSERT_TRUE(StartWithThread(running, fed));
  log.Begin(running.Arrivals());
  const std::string chunk(60000, 'y');
  for (size_t read = 0; read <= Relay::Bytes;) {
    running.Sync();
    const size_t n = std::min(chunk.size(), running.Room());
    std::memcpy(running.ReadPlace(), chunk.data(), n);
    running.Arrived(n);
    read += n;
  }
  running.Sync();
  EXPECT_FALSE(log.Replay(running, shadow, 5, 1));  // the ring has gone round since
}

// Reads of a burst held back from the relay's thread, to wake it once: a Sync before they are
// passed on still finds the shadow given all of them, and never waits for ever.
TEST(Relay, SyncTakesBytesHeldBackFromTheThread) {
  static AppScreen fed;
  static Relay running;
  ASSERT_TRUE(StartWithThread(running, fed));
  std::memcpy(running.ReadPlace(), "then ", 5);
  running.Arrived(5);
  running.Sync();  // the thread has taken them and waits for more
  for (const char* piece : {"held ", "back ", "reads"}) {
    std::memcpy(running.ReadPlace(), piece, std::strlen(piece));
    running.Arrived(std::strlen(piece), true);
  }
  static std::atomic<bool> synced{false};
  std::thread([] {
    running.Sync();
    synced = true;
  }).detach();
  for (int waited = 0; waited < 500 && !synced; ++waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(synced) << "Sync waited for bytes the thread was never told of";
  std::string row;
  for (int c = 0; c < 21; ++c) row += static_cast<char>(fed.Row(0)[c].ch);
  EXPECT_EQ(row, "then held back reads ");
}

}  // namespace
}  // namespace platform::host
