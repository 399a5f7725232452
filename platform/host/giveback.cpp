// The give-back bytes, double-buffered for the crash path.
#include "platform/host/giveback.h"

namespace platform::host {

void GiveBack::Update(void (*compose)(ByteOut& out, void* user), void* user) {
  // At -1, before anything is composed, slot 0 is filled; later, whichever slot is not current.
  const int spare = current_.load(std::memory_order_relaxed) == 0 ? 1 : 0;
  ByteOut out{bytes_[spare], Capacity};
  compose(out, user);
  lengths_[spare] = out.length;
  // Published last, so a handler that interrupts compose still finds the previous slot whole, its
  // length matching its bytes.
  current_.store(spare, std::memory_order_release);
}

const char* GiveBack::Current(size_t& length) const {
  const int current = current_.load(std::memory_order_acquire);
  if (current < 0) {
    length = 0;
    return nullptr;
  }
  length = lengths_[current];
  return bytes_[current];
}

}  // namespace platform::host
