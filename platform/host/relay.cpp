// The relay's ring, its writes to the terminal and its thread.
#include "platform/host/relay.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/vt/shadow.h"

namespace platform::host {
namespace {

// The shadow takes this much at a time, so that Sync is never long in coming.
constexpr size_t ShadowChunk = 16384;

}  // namespace

// The lock guards none of the relay's counters, which are atomic; it keeps a wake from falling
// between a waiter's test and its sleep.
struct Relay::Worker {
  std::mutex lock;
  std::condition_variable work;      // bytes arrived
  std::condition_variable caughtUp;  // none are left
};

void Relay::Start(int terminal, void (*log)(const uint8_t*, size_t), AppScreen* shadow, void (*fed)(void*),
                  void* user) {
  terminal_ = terminal;
  log_ = log;
  shadow_ = shadow;
  fed_ = fed;
  fedUser_ = user;
  worker_ = new (std::nothrow) Worker;
  if (!worker_) return;
  // Signals are the main thread's to take.
  sigset_t all, old;
  // A thread inherits its creator's mask, so all is blocked before it exists and the old mask
  // comes back whether or not it started.
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    std::thread(Loop, this).detach();
  } catch (const std::system_error&) {
    delete worker_;
    worker_ = nullptr;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

size_t Relay::Room() const {
  const size_t in = in_.load(std::memory_order_relaxed);
  // The slower reader decides what may be overwritten. With 262000 bytes read and 261000 taken by
  // the slower, 261144 are free, but only 144 lie before the ring's end, so 144 is returned; a
  // full ring gives 0.
  const size_t oldest = std::min(written_, parsed_.load(std::memory_order_acquire));
  return std::min(Bytes - (in - oldest), Bytes - in % Bytes);
}

void Relay::Arrived(size_t n, bool hold) {
  // The release makes the bytes in the ring visible to the thread before the count that covers
  // them.
  in_.fetch_add(n, std::memory_order_release);
  Write();
  if (hold)
    held_ = true;
  else
    Pass();
}

void Relay::Pass() {
  held_ = false;
  if (worker_) {
    { std::lock_guard<std::mutex> held(worker_->lock); }
    worker_->work.notify_one();
  }
}

void Relay::Write() {
  for (;;) {
    const size_t in = in_.load(std::memory_order_acquire);
    if (written_ == in || lost_) return;
    const size_t at = written_ % Bytes;
    const ssize_t n = ::write(terminal_, ring_ + at, std::min(in - written_, Bytes - at));
    if (n > 0) {
      if (log_) log_(ring_ + at, static_cast<size_t>(n));
      written_ += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The unwritten rest stays in the ring, between written_ and in_, for a later call.
    if (n < 0 && errno == EAGAIN) return;
    lost_ = true;
  }
}

void Relay::Take() {
  for (;;) {
    const size_t parsed = parsed_.load(std::memory_order_relaxed);
    const size_t in = in_.load(std::memory_order_acquire);
    if (parsed == in) return;
    const size_t at = parsed % Bytes;
    // From 262000 with 38000 waiting, the pieces are 144 (up to the ring's end), 16384, 16384 and
    // 5088.
    const size_t n = std::min({in - parsed, Bytes - at, ShadowChunk});
    shadow_->Write(ring_ + at, n);
    if (fed_) fed_(fedUser_);
    // Stored last: it frees the piece for overwriting and lets Sync return, so both the shadow and
    // fed_ must be done with it.
    parsed_.store(parsed + n, std::memory_order_release);
  }
}

void Relay::Loop(Relay* relay) {
  Worker* w = relay->worker_;
  std::unique_lock<std::mutex> held(w->lock);
  for (;;) {
    w->work.wait(held, [relay] {
      return relay->parsed_.load(std::memory_order_acquire) != relay->in_.load(std::memory_order_acquire);
    });
    // Take runs unlocked so that Pass, on the main thread, never waits for the shadow's work.
    held.unlock();
    relay->Take();
    held.lock();
    w->caughtUp.notify_all();
  }
}

void Relay::Sync() {
  if (!worker_) {
    Take();
    return;
  }
  if (held_) Pass();  // bytes held back have not woken the thread yet
  std::unique_lock<std::mutex> held(worker_->lock);
  worker_->caughtUp.wait(
      held, [this] { return parsed_.load(std::memory_order_acquire) == in_.load(std::memory_order_acquire); });
}

bool Relay::Replay(size_t from, size_t to, void (*take)(const uint8_t*, size_t, void*), void* user) const {
  // A from beyond what was read wraps to a huge difference and is refused too.
  if (to < from || in_.load(std::memory_order_acquire) - from > Bytes) return false;
  while (from < to) {
    const size_t at = from % Bytes, n = std::min(to - from, Bytes - at);
    take(ring_ + at, n, user);
    from += n;
  }
  return true;
}

void ShadowLog::Wrote(size_t at, const char* bytes, size_t n) {
  if (!on_ || full_) return;
  if (count_ == MaxLines || n > sizeof bytes_ - length_) {
    // Once one line is dropped the log has a gap, so it takes no more and Replay refuses it.
    full_ = true;
    return;
  }
  std::memcpy(bytes_ + length_, bytes, n);
  length_ += n;
  inserts_[count_++] = Insert{at, length_};
}

namespace {
void ToShadow(const uint8_t* bytes, size_t n, void* shadow) { static_cast<AppScreen*>(shadow)->Write(bytes, n); }
}  // namespace

bool ShadowLog::Replay(const Relay& relay, AppScreen& shadow, unsigned row, unsigned col) {
  on_ = false;
  const size_t to = relay.Arrivals();
  // Tested before the shadow is touched; the ring's own Replay calls below can then go unchecked.
  if (full_ || to - from_ > Relay::Bytes) return false;
  char start[48];
  // The literal is split because "\x1bc" would be read as one hex escape, not as ESC and c, the
  // full reset.
  const int n = std::snprintf(start, sizeof start,
                              "\x1b"
                              "c\x1b[%u;%uH",
                              row, col);
  shadow.Write(reinterpret_cast<const uint8_t*>(start), static_cast<size_t>(n));
  size_t at = from_, begin = 0;
  // With from_ 100, one line at 150 and 200 bytes read, the shadow gets 100 to 150, the line, then
  // 150 to 200. Lines at the same place follow each other, with an empty stretch between.
  for (int i = 0; i < count_; ++i) {
    relay.Replay(at, inserts_[i].at, ToShadow, &shadow);
    shadow.Write(reinterpret_cast<const uint8_t*>(bytes_ + begin), inserts_[i].end - begin);
    at = inserts_[i].at;
    begin = inserts_[i].end;
  }
  relay.Replay(at, to, ToShadow, &shadow);
  return true;
}

}  // namespace platform::host
