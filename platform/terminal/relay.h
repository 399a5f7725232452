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

namespace platform::terminal {

class AppScreen;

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
  // Where the next read from the pty goes, and how much room is there in one piece.
  uint8_t* ReadPlace() { return ring_ + in_.load(std::memory_order_relaxed) % Bytes; }
  size_t Room() const;
  // n bytes were read into ReadPlace: to the terminal first, then to the shadow.
  void Arrived(size_t n);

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
  int terminal_ = -1;
  bool lost_ = false;
  void (*log_)(const uint8_t*, size_t) = nullptr;
  AppScreen* shadow_ = nullptr;
  void (*fed_)(void*) = nullptr;
  void* fedUser_ = nullptr;
  Worker* worker_ = nullptr;  // never destroyed: its thread still waits on it at exit
};

}  // namespace platform::terminal
