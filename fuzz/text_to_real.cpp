// Any bytes through the number readers: each gives a value or a refusal, never a crash, and a
// value that comes out is a sound Real48 that survives its own encoding.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/real48.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_text_to_real: %s\n", what);
    std::abort();
  }
}

bool SameBytes(core::Real48 a, core::Real48 b) {
  uint8_t x[6];
  uint8_t y[6];
  a.ToBytes(x);
  b.ToBytes(y);
  return std::memcmp(x, y, 6) == 0;
}

void CheckReal(const uint8_t* data, int size) {
  core::Real48 r;
  const bool ok = core::TextToReal(data, size, r);
  if (!ok) {
    Check(r.IsZero(), "a refusal left a value");
    return;
  }
  const double d = r.ToDouble();
  const double smallest = core::SmallestMagnitude().ToDouble();
  const double largest = core::LargestMagnitude().ToDouble();
  Check(std::isfinite(d), "not finite");
  Check(r.IsZero() ? !std::signbit(d) && d == 0 : std::fabs(d) >= smallest, "under the range");
  Check(std::fabs(d) <= largest, "over the range");
  uint8_t bytes[6];
  r.ToBytes(bytes);
  Check(SameBytes(core::Real48::FromBytes(bytes), r), "bytes do not decode to themselves");
  Check(SameBytes(core::Real48::FromDouble(d), r), "the double does not convert back");
  if (r.IsZero()) {
    for (uint8_t b : bytes) Check(b == 0, "zero not canonical");
  }

  // The sign only flips the value.
  static uint8_t other[4097];
  if (size < 4096) {
    int n = 0;
    if (data[0] == '-') {
      std::memcpy(other, data + 1, static_cast<size_t>(size - 1));
      n = size - 1;
    } else {
      other[0] = '-';
      std::memcpy(other + 1, data + (data[0] == '+' ? 1 : 0), static_cast<size_t>(size - (data[0] == '+' ? 1 : 0)));
      n = size + 1 - (data[0] == '+' ? 1 : 0);
    }
    core::Real48 flipped;
    Check(core::TextToReal(other, n, flipped), "the other sign refused");
    Check(SameBytes(flipped, -r), "the other sign is not the negation");

    // Within one unit of the 40-bit significand of the nearest double (the C library reads
    // every text these rules accept; its exponent range is wider).
    std::memcpy(other, data, static_cast<size_t>(size));
    other[size] = 0;
    const double nearest = std::strtod(reinterpret_cast<const char*>(other), nullptr);
    if (std::fabs(nearest) >= smallest && std::fabs(nearest) <= largest) {
      Check(std::fabs(d - nearest) <= std::fabs(nearest) * 0x1p-39, "far from the nearest double");
    }
  }
}

void CheckWhole(const uint8_t* data, int size) {
  int32_t n = 12345;
  if (!core::TextToWhole(data, size, n)) {
    Check(n == 0, "a refusal left a value");
    return;
  }
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
  int32_t again = 0;
  Check(core::TextToWhole(reinterpret_cast<const uint8_t*>(text), length, again) && again == n,
        "the decimal rendering does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const int length = static_cast<int>(size);
  CheckReal(data, length);
  CheckWhole(data, length);
  return 0;
}
