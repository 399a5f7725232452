// Everything the host writes to the real terminal, in one order and without ever waiting on it:
// the shell's output from the relay's ring first, then the host's own bytes, which queue behind
// whatever of the shell's was read before them. While bytes of the host's own wait, the host
// reads nothing more from the shell (ReadShell asks OwnPending), so no later output of the
// shell's can pass them and none of them can pass earlier output.
//
//   relay ring (shell) -> terminal,  then  own queue (pop-up, messages, modes) -> terminal
//
// A terminal that stops reading only makes the bytes wait here; the host's loop goes on
// (signals, the shell's exit, the terminal's loss). Going out, the rest is given a bounded
// time (Drain) and then left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

namespace platform::host {

class Relay;

class TerminalOut {
 public:
  // The bytes of the host's own it holds at most; what does not fit is not written (Overflowed
  // says so), which only a frame drawn whole on a huge screen of a stalled terminal reaches.
  static constexpr size_t Capacity = size_t{4} << 20;
  // Beyond this much waiting, the pop-up draws nothing new until the terminal has taken it.
  static constexpr size_t Behind = size_t{64} << 10;

  // The terminal's descriptor (non-blocking), the relay whose ring comes first (may be null),
  // and a copy of every byte as it is written (may be null).
  void Init(int fd, Relay* relay, void (*log)(const uint8_t*, size_t));
  int Fd() const { return fd_; }

  // Bytes of the host's own, all or none, after all of the shell's read so far.
  void Put(const char* bytes, size_t count);
  // As much as the terminal takes now: the ring's bytes, then the host's own.
  void Pump();
  bool Pending() const;  // anything waits for the terminal
  bool OwnPending() const { return length_ > 0; }
  bool IsBehind() const { return length_ > Behind; }
  // Bytes were refused for want of room since the last call.
  bool TakeOverflowed() {
    const bool o = overflowed_;
    overflowed_ = false;
    return o;
  }
  // Writes until nothing waits or the monotonic clock reaches deadlineMs; true when all went.
  bool Drain(int64_t deadlineMs);
  // A write failed for good (the terminal is gone): nothing more is written.
  bool Lost() const;

 private:
  int fd_ = -1;
  Relay* relay_ = nullptr;
  void (*log_)(const uint8_t*, size_t) = nullptr;
  char* own_ = nullptr;  // Capacity bytes, a ring
  size_t head_ = 0, length_ = 0;
  bool lost_ = false;
  bool overflowed_ = false;
};

// Writes count bytes to a non-blocking fd, waiting for it at most until deadlineMs; false when
// they did not all go. Async-signal-safe: the crash path uses it.
bool WriteBounded(int fd, const char* bytes, size_t count, int64_t deadlineMs);

}  // namespace platform::host
