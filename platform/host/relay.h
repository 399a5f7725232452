// The shell's output on its way to the real terminal and into the shadow screen. Bytes read
// from the pty go into a ring; the terminal is written from it without blocking, as far as
// it takes them, and a thread of the relay's own feeds the same bytes to the shadow, so that
// the shadow's work never delays the terminal (nor the terminal's the shadow).
//
//   pty -> ring -> real terminal (the main thread, non-blocking)
//              \-> shadow       (the relay's thread)
//
// The shadow belongs to the thread while bytes wait for it. The main thread looks at the
// shadow only after Sync, and reads the next bytes from the pty only when it is done with it,
// so the two never meet in it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::vt {
class AppScreen;
}

namespace platform::host {

using vt::AppScreen;

class Relay {
 public:
  static constexpr size_t Bytes = size_t{1} << 18;

  // The terminal's descriptor (best non-blocking), a copy of everything written to it (may be
  // null), and the shadow; fed(user), when given, runs after each piece the shadow takes, on
  // the thread that fed it, before Sync can return. Starts the thread; without one, Sync feeds
  // the shadow itself.
  void Start(int terminal, void (*log)(const uint8_t*, size_t), AppScreen* shadow, void (*fed)(void*) = nullptr,
             void* user = nullptr);

  // Bytes read from the pty since the start.
  size_t Arrivals() const { return in_.load(std::memory_order_relaxed); }
  // The bytes read between the positions from and to (as Arrivals counts), given to take in
  // order, when the ring still holds them all; false when it does not.
  bool Replay(size_t from, size_t to, void (*take)(const uint8_t*, size_t, void*), void* user) const;
  // Where the next read from the pty goes, and how much room is there in one piece.
  uint8_t* ReadPlace() { return ring_ + in_.load(std::memory_order_relaxed) % Bytes; }
  size_t Room() const;
  // n bytes were read into ReadPlace: to the terminal at once, to the shadow then too or, held,
  // with what comes next, when Pass (or an Arrived not held) wakes the thread. The reads of a
  // burst of output so wake it once.
  void Arrived(size_t n, bool hold = false);
  void Pass();

  // As much as the terminal takes now, never waiting for it (output.h orders the rest).
  void Write();
  bool Unwritten() const { return written_ != in_.load(std::memory_order_acquire); }
  // A write to the terminal failed: nothing more is written.
  bool Lost() const { return lost_; }

  // The shadow brought up to all the output read so far.
  void Sync();

 private:
  struct Worker;
  void Take();
  static void Loop(Relay* relay);

  uint8_t ring_[Bytes];
  std::atomic<size_t> in_{0}, parsed_{0};  // bytes read, bytes the shadow has, since the start
  size_t written_ = 0;                     // bytes the terminal has
  bool held_ = false;                      // bytes arrived that the thread has not been woken for
  int terminal_ = -1;
  bool lost_ = false;
  void (*log_)(const uint8_t*, size_t) = nullptr;
  AppScreen* shadow_ = nullptr;
  void (*fed_)(void*) = nullptr;
  void* fedUser_ = nullptr;
  Worker* worker_ = nullptr;  // never destroyed: its thread still waits on it at exit
};

// What went into the shadow from a point on, so that it can be played again from a place
// learnt later: the start's cursor report, when it comes after the shell's first output (a
// slow link), says where the shadow should have begun. The shell's bytes are still in the
// relay's ring; the host's own lines written into the shadow meanwhile (the banner) are kept
// here with where they came among them.
class ShadowLog {
 public:
  // From now on: the relay has read from bytes so far.
  void Begin(size_t from) { from_ = from, length_ = 0, count_ = 0, full_ = false, on_ = true; }
  void End() { on_ = false; }
  bool On() const { return on_; }
  // Bytes of the host's own went into the shadow after the relay had read at bytes.
  void Wrote(size_t at, const char* bytes, size_t n);
  // A fresh shadow, its cursor at (row, col) (1-based), given everything again in order; false
  // (the shadow left as it is) when the ring no longer holds it all or the lines did not fit.
  bool Replay(const Relay& relay, AppScreen& shadow, unsigned row, unsigned col);

 private:
  static constexpr int MaxLines = 16;
  char bytes_[4096];
  size_t length_ = 0;
  struct Insert {
    size_t at, end;  // after the ring's byte at; its bytes end at end in bytes_
  } inserts_[MaxLines];
  int count_ = 0;
  size_t from_ = 0;
  bool full_ = false, on_ = false;
};

}  // namespace platform::host
