// The host's writes to the terminal: the shell's bytes first, then the host's own, in order;
// a terminal that does not read makes them wait, never the host.
#include "platform/host/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/host/relay.h"
#include "platform/vt/shadow.h"

namespace platform::host {
namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_TRUE(shadow->Open(25, 80));
    out.Init(fds[1], relay.get(), nullptr);
    relay->Start(fds[1], nullptr, shadow.get());
  }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // The shell's output, read into the ring.
  void Shell(const std::string& bytes) {
    std::memcpy(relay->ReadPlace(), bytes.data(), bytes.size());
    relay->Arrived(bytes.size());
  }
  std::string ReadAll() {
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  // Fills the pipe until it takes nothing more: the terminal has stopped reading.
  size_t Stall() {
    const std::string block(4096, '.');
    size_t n = 0;
    ssize_t k;
    while ((k = ::write(fds[1], block.data(), block.size())) > 0) n += static_cast<size_t>(k);
    return n;
  }
  int fds[2];
  // The relay's thread outlives the test, waiting on its relay and shadow: both are kept.
  std::shared_ptr<AppScreen> shadow{new AppScreen, [](AppScreen*) {}};
  std::shared_ptr<Relay> relay{new Relay, [](Relay*) {}};
  TerminalOut out;
};

TEST_F(OutputTest, TheShellsBytesGoFirstAndNothingWaits) {
  const size_t stalled = Stall();
  Shell("shell 1;");
  out.Put("host;", 5);  // queued behind the shell's bytes, nothing written
  EXPECT_TRUE(out.Pending());
  EXPECT_TRUE(out.OwnPending());
  const int64_t began = MonotonicMs();
  EXPECT_FALSE(out.Drain(began + 100));  // the terminal reads nothing: given up at the deadline
  EXPECT_LT(MonotonicMs() - began, 1000);
  std::string got = ReadAll();
  EXPECT_EQ(got.size(), stalled);  // the stall's own bytes only: the rest still waits
  out.Pump();
  got = ReadAll();
  EXPECT_EQ(got, "shell 1;host;");
  EXPECT_FALSE(out.Pending());
  EXPECT_TRUE(out.Drain(MonotonicMs()));
}

TEST_F(OutputTest, WhatDoesNotFitIsRefusedWhole) {
  Stall();
  const std::string big(TerminalOut::Capacity - 10, 'x');
  out.Put(big.data(), big.size());
  EXPECT_TRUE(out.IsBehind());
  out.Put("0123456789ab", 12);  // two bytes too many: none of it
  EXPECT_TRUE(out.TakeOverflowed());
  EXPECT_FALSE(out.TakeOverflowed());
  out.Put("0123456789", 10);
  EXPECT_FALSE(out.TakeOverflowed());
}

TEST_F(OutputTest, BoundedWriteGivesUpOnAStalledTerminal) {
  Stall();
  const int64_t began = MonotonicMs();
  EXPECT_FALSE(WriteBounded(fds[1], "give back", 9, began + 100));
  EXPECT_GE(MonotonicMs() - began, 100);
  EXPECT_LT(MonotonicMs() - began, 1000);
  ReadAll();
  EXPECT_TRUE(WriteBounded(fds[1], "give back", 9, MonotonicMs() + 100));
  EXPECT_EQ(ReadAll(), "give back");
}

}  // namespace
}  // namespace platform::host
