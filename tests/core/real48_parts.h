// Test-side view of a Real48 as sign, 40-bit significand and power of two, written from the
// byte layout alone so that the tests do not trust the code they check.
#pragma once

#include <cstdint>

#include "core/real48.h"

namespace real48_test {

constexpr uint64_t kSigMin = uint64_t{1} << 39;  // significands run over [2^39, 2^40)
constexpr uint64_t kSigLimit = uint64_t{1} << 40;

// value = (negative ? -1 : 1) * sig * 2^exp; sig == 0 for zero.
struct Parts {
  bool negative = false;
  uint64_t sig = 0;
  int exp = 0;
  friend bool operator==(const Parts&, const Parts&) = default;
};

inline Parts Split(core::Real48 r) {
  uint8_t b[6];
  r.ToBytes(b);
  Parts p;
  if (b[0] == 0) return p;
  uint64_t f = 0;
  for (int i = 4; i >= 1; --i) f = f << 8 | b[i];
  f |= uint64_t{static_cast<uint8_t>(b[5] & 0x7F)} << 32;
  p.negative = (b[5] & 0x80) != 0;
  p.sig = kSigMin | f;
  p.exp = b[0] - 129 - 39;
  return p;
}

// sig must be in [2^39, 2^40) and the exponent byte it implies in 1..255.
inline core::Real48 Join(bool negative, uint64_t sig, int exp) {
  const uint64_t f = sig - kSigMin;
  const uint8_t b[6] = {static_cast<uint8_t>(exp + 129 + 39), static_cast<uint8_t>(f),
                        static_cast<uint8_t>(f >> 8),         static_cast<uint8_t>(f >> 16),
                        static_cast<uint8_t>(f >> 24),        static_cast<uint8_t>((f >> 32) | (negative ? 0x80 : 0))};
  return core::Real48::FromBytes(b);
}

inline bool InExponentRange(int exp) { return exp + 168 >= 1 && exp + 168 <= 255; }

}  // namespace real48_test
