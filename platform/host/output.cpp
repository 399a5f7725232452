// The host's writes to the terminal: the relay's ring, then its own queue.
#include "platform/host/output.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host/relay.h"

namespace platform::host {

// A partial write moves the start on and tries again at once, so the clock is read only when the
// terminal takes nothing.
bool WriteBounded(int fd, const char* bytes, size_t count, int64_t deadlineMs) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const int64_t left = deadlineMs - MonotonicMs();
    if (left <= 0) return false;
    // The result of poll is not looked at: the next write decides, and each wait is at most a
    // second before the clock is read again.
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
  }
  return true;
}

void TerminalOut::Init(int fd, Relay* relay, void (*log)(const uint8_t*, size_t)) {
  // Kept for the life of the process, as the relay's ring is: allocated once, at the start.
  static char storage[Capacity];
  fd_ = fd;
  relay_ = relay;
  log_ = log;
  own_ = storage;
  head_ = length_ = 0;
}

void TerminalOut::Put(const char* bytes, size_t count) {
  if (lost_ || !own_) return;
  // length_ never passes Capacity, so this subtraction cannot wrap.
  if (count > Capacity - length_) {
    overflowed_ = true;
    return;
  }
  // The bytes may wrap: with head_ 4194298 and length_ 2, tail is 4194300, so of 10 bytes 4 go at
  // the end and 6 at the front.
  const size_t tail = (head_ + length_) % Capacity;
  const size_t first = std::min(count, Capacity - tail);
  std::memcpy(own_ + tail, bytes, first);
  std::memcpy(own_, bytes + first, count - first);
  length_ += count;
  Pump();
}

void TerminalOut::Pump() {
  if (relay_) {
    relay_->Write();
    if (relay_->Unwritten()) return;  // the shell's bytes go first
  }
  while (length_ > 0 && !lost_) {
    // One write reaches only to the end of the storage; a wrapped rest goes out on the next pass.
    const size_t n = std::min(length_, Capacity - head_);
    const ssize_t k = ::write(fd_, own_ + head_, n);
    if (k > 0) {
      if (log_) log_(reinterpret_cast<const uint8_t*>(own_ + head_), static_cast<size_t>(k));
      head_ = (head_ + static_cast<size_t>(k)) % Capacity;
      length_ -= static_cast<size_t>(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && errno == EAGAIN) return;
    // Any other error, or a write of nothing, is final. The queued bytes stay counted, so Pending
    // stays true and Drain must ask Lost as well.
    lost_ = true;
  }
  // Starting again at the front when empty lets the next bytes lie in one piece.
  if (length_ == 0) head_ = 0;
}

bool TerminalOut::Pending() const { return length_ > 0 || (relay_ && relay_->Unwritten() && !relay_->Lost()); }

bool TerminalOut::Lost() const { return lost_ || (relay_ && relay_->Lost()); }

bool TerminalOut::Drain(int64_t deadlineMs) {
  for (;;) {
    Pump();
    if (!Pending()) return true;
    if (Lost()) return false;
    const int64_t left = deadlineMs - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
  }
}

}  // namespace platform::host
