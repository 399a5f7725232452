// Real48 arithmetic. A Real48 decodes exactly to a double (40 significant bits, exponents well
// inside the double's range), so each operation runs in double and then rounds once more to 40
// bits. Rounding a double that is itself rounded would be double rounding, wrong whenever the
// double lands exactly on a 40-bit midpoint; there the operation's exact error term (two-sum,
// or an fma residual) says on which side of the midpoint the exact result lies.
//
// No operation on Real48 doubles can overflow, underflow or lose the error term in a double:
// products and quotients stay within 2^-256 .. 2^256, sums are multiples of 2^-167.
//
// Every Real48 held anywhere is canonical: zero has all six bytes 0. So equality is bytewise,
// and exponent and fraction together order the magnitudes.
//
// The operators' common case is inline in real48.h; the full roundings here are the checked
// forms, and what the operators fall back on at a midpoint or beyond the range.
#include "core/real48.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/real48_round.h"

namespace core {

using real48_detail::kFractionMask;
using real48_detail::kSignBit;
using real48_detail::Load;
using real48_detail::RoundNear;
using real48_detail::SignOf;
using real48_detail::Store;
using real48_detail::WordToDouble;

namespace {

// The error sign of a double that is itself the exact value.
int Exact() { return 0; }

bool AddDoubles(double x, double y, Real48& out) {
  const double s = x + y;
  return RoundNear(
      s,
      [x, y, s] {
        const double yPart = s - x;  // two-sum: the exact error of s, as nothing overflows
        return SignOf((x - (s - yPart)) + (y - yPart));
      },
      out);
}

bool MultiplyDoubles(double x, double y, Real48& out) {
  const double p = x * y;
  return RoundNear(
      p, [x, y, p] { return SignOf(std::fma(x, y, -p)); }, out);
}

// y is not 0.
bool DivideDoubles(double x, double y, Real48& out) {
  const double q = x / y;
  // x - q*y has the sign of (x/y - q) * y.
  return RoundNear(
      q, [x, y, q] { return SignOf(std::fma(-q, y, x)) * SignOf(y); }, out);
}

}  // namespace

namespace real48_detail {

bool RoundToReal48(bool negative, uint64_t m, int exp2, int tail, Real48& out) {
  if (m == 0) {
    out = Real48();
    return true;
  }
  if ((m >> 63) == 0) {  // only exact callers pass an unnormalised m; shifting keeps it exact
    const int shift = std::countl_zero(m);
    m <<= shift;
    exp2 -= shift;
  }
  constexpr uint64_t kDroppedMask = (uint64_t{1} << 24) - 1;
  constexpr uint64_t kHalf = uint64_t{1} << 23;
  uint64_t q = m >> 24;
  const uint64_t dropped = m & kDroppedMask;
  if (dropped > kHalf || (dropped == kHalf && (tail > 0 || (tail == 0 && (q & 1) != 0)))) {
    ++q;
  }
  // The magnitude is now q * 2^(exp2 + 24) with q in [2^39, 2^40].
  int exponent = exp2 + 24 + 39 + kBias;
  if ((q >> 40) != 0) {
    q >>= 1;
    ++exponent;
  }
  if (exponent > kMaxExponent) {
    out = negative ? -LargestMagnitude() : LargestMagnitude();
    return false;
  }
  if (exponent < 1) {
    out = Real48();
    return true;
  }
  out = Store(static_cast<uint64_t>(exponent) | (q & kFractionMask) << 8 | (negative ? kSignBit : 0));
  return true;
}

Real48 RoundSumFully(double x, double y) {
  Real48 r;
  AddDoubles(x, y, r);
  return r;
}

Real48 RoundProductFully(double x, double y) {
  Real48 r;
  MultiplyDoubles(x, y, r);
  return r;
}

Real48 RoundQuotientFully(double x, double y) {
  Real48 r;
  DivideDoubles(x, y, r);
  return r;
}

Real48 RoundExactFully(double s) {
  Real48 r;
  RoundNear(s, Exact, r);
  return r;
}

}  // namespace real48_detail

Real48 Real48::FromBytes(const uint8_t bytes[6]) {
  Real48 r;
  if (bytes[0] != 0) std::memcpy(r.bytes_, bytes, sizeof r.bytes_);
  return r;
}

void Real48::ToBytes(uint8_t bytes[6]) const { std::memcpy(bytes, bytes_, sizeof bytes_); }

bool Add(Real48 a, Real48 b, Real48& out) { return AddDoubles(a.ToDouble(), b.ToDouble(), out); }

bool Subtract(Real48 a, Real48 b, Real48& out) { return AddDoubles(a.ToDouble(), -b.ToDouble(), out); }

bool Multiply(Real48 a, Real48 b, Real48& out) { return MultiplyDoubles(a.ToDouble(), b.ToDouble(), out); }

bool Divide(Real48 a, Real48 b, Real48& out) {
  if (b.IsZero()) {
    out = Real48();
    return false;
  }
  return DivideDoubles(a.ToDouble(), b.ToDouble(), out);
}

Real48 Sqrt(Real48 x) {
  const uint64_t word = Load(x);
  if ((word & 0xFF) == 0 || (word & kSignBit) != 0) return Real48();
  const double d = WordToDouble(word);
  const double s = std::sqrt(d);
  uint64_t rounded;
  if (real48_detail::RoundsSimply(s, rounded)) [[likely]]
    return Store(rounded);
  Real48 r;
  RoundNear(
      s, [d, s] { return SignOf(std::fma(-s, s, d)); }, r);
  return r;
}

Real48 Ln(Real48 x) {
  if (x.IsZero() || x.IsNegative()) return Real48();
  return Real48::FromDouble(std::log(x.ToDouble()));
}

Real48 Exp(Real48 x) { return Real48::FromDouble(std::exp(x.ToDouble())); }

bool RoundToInt(Real48 x, int32_t& out) {
  const double r = std::round(x.ToDouble());  // exact: halves away from zero
  if (r < -2147483648.0) {
    out = INT32_MIN;
    return false;
  }
  if (r > 2147483647.0) {
    out = INT32_MAX;
    return false;
  }
  out = static_cast<int32_t>(r);
  return true;
}

Real48 SmallestMagnitude() { return Store(1); }

Real48 LargestMagnitude() { return Store(0xFF | kFractionMask << 8); }

}  // namespace core
