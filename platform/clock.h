// The monotonic clock every machine's waits are measured on, in milliseconds.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

inline int64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace platform
