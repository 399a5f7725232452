// The full rounding step, taken by every result the inline one in real48.h leaves to it and by
// the conversion from text. Not part of the core's contract: only core/real48*.cpp include it.
#pragma once

#include <bit>
#include <cstdint>

#include "core/real48.h"

namespace core::real48_detail {

inline int SignOf(double value) { return (value > 0) - (value < 0); }

// Rounds the double s (not a NaN) to 40 bits, to nearest with ties to even, saturating (false)
// at 2^127 and flushing below 2^-128. When s lies exactly on a 40-bit midpoint and is itself a
// rounded result, the exact result lies off it: errorSign() then gives the sign of
// (exact - s), and it is asked for nothing else, so the error term costs nothing in the
// 8191 cases out of 8192 that do not need it.
template <typename ErrorSign>
inline bool RoundNear(double s, ErrorSign errorSign, Real48& out) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  constexpr uint64_t kHalf = uint64_t{1} << 12;  // of the 13 bits a double has beyond 40
  const uint64_t dropped = bits & (2 * kHalf - 1);
  // Sign, exponent and 39 fraction bits: a carry out of the fraction lands in the exponent,
  // which is exactly the step to the next power of two.
  // Round to nearest, ties to even, by arithmetic alone: up or down is a coin toss that a
  // branch would guess wrong half the time.
  uint64_t r = (bits + (kHalf - 1) + (bits >> 13 & 1)) >> 13;
  if (dropped == kHalf) [[unlikely]] {
    const int side = (bits >> 63) != 0 ? -errorSign() : errorSign();  // on the magnitude
    if (side != 0) r = (bits >> 13) + (side > 0 ? 1 : 0);
  }
  const bool negative = (r >> 50) != 0;
  const int exponent = static_cast<int>((r >> 39) & 0x7FF) - kDoubleBiasShift;
  if (exponent >= 1 && exponent <= kMaxExponent) {
    out = Store(static_cast<uint64_t>(exponent) | (r & kFractionMask) << 8 | (negative ? kSignBit : 0));
    return true;
  }
  if (exponent < 1) {  // below 2^-128, zero and subnormals included
    out = Real48();
    return true;
  }
  out = Store(0xFF | kFractionMask << 8 | (negative ? kSignBit : 0));  // infinity too
  return false;
}

// Rounds the magnitude m * 2^exp2 (m's top bit set, or m == 0 for zero) in the same way. tail
// says where the exact magnitude lies when it differs from m * 2^exp2 by less than one unit of
// m's last bit: +1 above, -1 below, 0 exactly there.
bool RoundToReal48(bool negative, uint64_t m, int exp2, int tail, Real48& out);

}  // namespace core::real48_detail
