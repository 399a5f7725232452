// The relay's ring, its writes to the terminal and its thread.
#include "platform/terminal/relay.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/terminal/screen.h"

namespace platform::terminal {
namespace {

// The shadow takes this much at a time, so that Sync is never long in coming.
constexpr size_t ShadowChunk = 16384;

}  // namespace

// The lock guards no data of its own: the counters are atomic, and it only keeps a wake-up from
// falling between a waiter's test and its sleep.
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
  // A new thread inherits its creator's mask, so everything is blocked before it exists and the
  // old mask is put back afterwards, whether or not it started.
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
  // A slot is free only once both readers are past it, so the slower one counts. With in 300000,
  // written 290000 and parsed 280000, 242144 bytes are free but only 224288 lie before the ring's
  // end, so that is the answer; a full ring gives 0.
  const size_t oldest = std::min(written_, parsed_.load(std::memory_order_acquire));
  return std::min(Bytes - (in - oldest), Bytes - in % Bytes);
}

void Relay::Arrived(size_t n) {
  in_.fetch_add(n, std::memory_order_release);
  Write();
  // Passing through the lock after in_ has grown means the thread either sees the new count or is
  // already waiting, so the notification cannot be lost.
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
    const size_t n = std::min({in - parsed, Bytes - at, ShadowChunk});
    shadow_->Write(ring_ + at, n);
    if (fed_) fed_(fedUser_);
    // Stored only after the shadow and fed_ are done with the piece: this both frees its bytes for
    // Room and lets Sync return.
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
    // Parsing runs unlocked so that Arrived is not held up; the lock is taken again before
    // notifying so that Sync cannot miss it.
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
  std::unique_lock<std::mutex> held(worker_->lock);
  worker_->caughtUp.wait(held, [this] {
    return parsed_.load(std::memory_order_acquire) == in_.load(std::memory_order_acquire);
  });
}

}  // namespace platform::terminal
