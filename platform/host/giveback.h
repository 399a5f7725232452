// The bytes that give the real terminal back, kept ready at all times for the crash path: a
// crash (or a sanitizer's report) cannot compose them, since the state they come from may be
// what broke, and a signal handler may not allocate or lock. Whoever changes what they depend
// on (the shadow's terminal state, after each piece of output the relay's thread feeds it; the
// pop-up, the modes the host set) composes them anew into the spare buffer and makes it the
// current one; the handler writes the current one.
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/vt/termstate.h"

namespace platform::host {

using vt::ByteOut;

class GiveBack {
 public:
  static constexpr size_t Capacity = 2048;

  // Composes the bytes with compose(out, user) and makes them the current ones.
  void Update(void (*compose)(ByteOut& out, void* user), void* user);
  // The current bytes (none before the first Update). Async-signal-safe.
  const char* Current(size_t& length) const;

 private:
  char bytes_[2][Capacity];
  size_t lengths_[2] = {0, 0};
  std::atomic<int> current_{-1};
};

}  // namespace platform::host
