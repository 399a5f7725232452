// Real48: the six-byte binary real in which the calculator holds every value.
//
//   byte 0      exponent e, biased by 129; e = 0 is zero whatever the other bytes hold
//   bytes 1-4   low 32 bits of the 39-bit fraction f, least significant first
//   byte 5      bits 0-6 the top 7 bits of f, bit 7 the sign
//   value = (-1)^sign * (1 + f / 2^39) * 2^(e - 129)
//
// Every result is rounded to the 40-bit significand, to nearest with ties to even, and zero is
// always positive. Nothing here traps or yields infinity or NaN: a result whose magnitude
// would reach 2^127 saturates at the largest value (and the checked forms report it), one
// below 2^-128 becomes 0, a zero divisor gives 0, the root of a negative value 0, the
// logarithm of zero or less 0, and an exponential that overflows the largest value.
// The calculator's commands test their operands first, so it never meets these cases.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace core {

namespace real48_detail {
struct Access;
}

class Real48 {
 public:
  constexpr Real48() = default;  // zero

  static Real48 FromBytes(const uint8_t bytes[6]);  // a zero exponent reads as +0
  void ToBytes(uint8_t bytes[6]) const;

  // The nearest Real48 (ties to even), saturated or flushed as above; NaN gives 0.
  static Real48 FromDouble(double value);
  // The exact value: 40 significant bits and the exponent range fit a double.
  double ToDouble() const;
  static Real48 FromInt(int32_t value);

  bool IsZero() const { return bytes_[0] == 0; }
  bool IsNegative() const { return bytes_[0] != 0 && (bytes_[5] & 0x80) != 0; }

  Real48 operator-() const;  // flips the sign; zero stays positive
  friend Real48 operator+(Real48 a, Real48 b);
  friend Real48 operator-(Real48 a, Real48 b);
  friend Real48 operator*(Real48 a, Real48 b);
  friend Real48 operator/(Real48 a, Real48 b);  // a zero divisor gives 0

  friend bool operator==(Real48 a, Real48 b);
  friend bool operator!=(Real48 a, Real48 b) { return !(a == b); }
  friend bool operator<(Real48 a, Real48 b);
  friend bool operator>(Real48 a, Real48 b) { return b < a; }
  friend bool operator<=(Real48 a, Real48 b) { return !(b < a); }
  friend bool operator>=(Real48 a, Real48 b) { return !(a < b); }

  Real48& operator+=(Real48 b) { return *this = *this + b; }
  Real48& operator-=(Real48 b) { return *this = *this - b; }
  Real48& operator*=(Real48 b) { return *this = *this * b; }
  Real48& operator/=(Real48 b) { return *this = *this / b; }

 private:
  friend struct real48_detail::Access;
  uint8_t bytes_[6] = {};
};

// Checked arithmetic: false when the exact result's magnitude rounds to 2^127 or more (out is
// then the saturated value), or for a zero divisor (out is 0).
bool Add(Real48 a, Real48 b, Real48& out);
bool Subtract(Real48 a, Real48 b, Real48& out);
bool Multiply(Real48 a, Real48 b, Real48& out);
bool Divide(Real48 a, Real48 b, Real48& out);

Real48 Abs(Real48 x);
Real48 Sqrt(Real48 x);  // correctly rounded; a negative x gives 0
Real48 Ln(Real48 x);    // computed in double, then rounded; x <= 0 gives 0
Real48 Exp(Real48 x);   // computed in double, then rounded; saturates, flushes to 0
// Rounds to the nearest integer, halves away from zero; false (and out saturated) when the
// result leaves -2147483648..2147483647.
bool RoundToInt(Real48 x, int32_t& out);

// The smallest and largest magnitudes a Real48 holds.
Real48 SmallestMagnitude();  // 2^-128
Real48 LargestMagnitude();   // (2 - 2^-39) * 2^126

// ---- Conversion from text -------------------------------------------------------------------
// The number entry's rules: an optional sign, digits, optionally "." and more digits, then
// optionally "E" or "e" with an optional sign and digits; nothing else, no blanks. At least one
// digit or the point: "." is 0, "5." is 5, ".5" is 0.5. The result is the text's exact decimal
// value correctly rounded to a Real48; false for a text that breaks the rules or whose value
// lies beyond the largest magnitude (a value below the smallest gives 0). out is 0 when false.
bool TextToReal(const uint8_t* text, int length, Real48& out);

// A whole number: optional leading blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, and nothing after them. False for anything else or a value outside
// -2147483648..2147483647. out is 0 when false.
bool TextToWhole(const uint8_t* text, int length, int32_t& out);

// ---- Inline definitions ---------------------------------------------------------------------
// A search computes hundreds of payments of a dozen operations each, and a call, or six bytes
// taking a detour through memory, costs more than the arithmetic itself; so the common case of
// each operation is here where the compiler can see through the packing. A result that lands
// exactly on a 40-bit midpoint or leaves the range takes the full path, out of line.
namespace real48_detail {

constexpr int kBias = 129;
constexpr int kMaxExponent = 255;
constexpr uint64_t kFractionMask = (uint64_t{1} << 39) - 1;
constexpr uint64_t kSignBit = uint64_t{1} << 47;  // in the word of Load and Store
// A double's biased exponent minus a Real48's for the same power of two.
constexpr int kDoubleBiasShift = 1023 - kBias;
// Of the 13 bits a double has beyond 40: all of them, and the one worth half a unit.
constexpr uint64_t kDroppedMask = (uint64_t{1} << 13) - 1;
constexpr uint64_t kDroppedHalf = uint64_t{1} << 12;

struct Access {
  // The six bytes as the low 48 bits of a word, byte 0 lowest. Four bytes and two, each in one
  // move: a word read whole from bytes written in pieces would wait for the writes to retire,
  // and a word built byte by byte costs more than the arithmetic.
  static uint64_t Load(const Real48& r) {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t low;
      uint16_t high;
      std::memcpy(&low, r.bytes_, sizeof low);
      std::memcpy(&high, r.bytes_ + sizeof low, sizeof high);
      return low | uint64_t{high} << 32;
    } else {
      uint64_t word = 0;
      for (int i = 5; i >= 0; --i) word = word << 8 | r.bytes_[i];
      return word;
    }
  }

  // The word's low byte may be 0 only when the whole word is: every Real48 is canonical.
  static Real48 Store(uint64_t word) {
    Real48 r;
    if constexpr (std::endian::native == std::endian::little) {
      const uint32_t low = static_cast<uint32_t>(word);
      const uint16_t high = static_cast<uint16_t>(word >> 32);
      std::memcpy(r.bytes_, &low, sizeof low);
      std::memcpy(r.bytes_ + sizeof low, &high, sizeof high);
    } else {
      for (int i = 0; i < 6; ++i) r.bytes_[i] = static_cast<uint8_t>(word >> (8 * i));
    }
    return r;
  }
};

static_assert(sizeof(Real48) == 6);

inline uint64_t Load(Real48 r) { return Access::Load(r); }
inline Real48 Store(uint64_t word) { return Access::Store(word); }

inline double WordToDouble(uint64_t word) {
  const uint64_t exponent = word & 0xFF;
  const uint64_t bits =
      (word & kSignBit) << 16 | (exponent + kDoubleBiasShift) << 52 | (word >> 8 & kFractionMask) << 13;
  return std::bit_cast<double>(exponent != 0 ? bits : 0);
}

// The word of the Real48 nearest s, unless s lies exactly on a 40-bit midpoint or the result
// leaves the range (false: the full rounding decides). Off a midpoint a rounded double rounds
// to 40 bits as its exact value would: a midpoint between the two is itself a double, and
// would have been the nearer.
inline bool RoundsSimply(double s, uint64_t& word) {
  const uint64_t bits = std::bit_cast<uint64_t>(s);
  // With the half on a midpoint excluded, adding it rounds to nearest; a carry out of the
  // fraction lands in the exponent, which is exactly the step to the next power of two.
  const uint64_t r = (bits + kDroppedHalf) >> 13;
  const uint64_t exponent = (r >> 39 & 0x7FF) - kDoubleBiasShift;  // below 1 it wraps, huge
  word = exponent | (r & kFractionMask) << 8 | (r >> 3 & kSignBit);
  return (bits & kDroppedMask) != kDroppedHalf && exponent - 1 < uint64_t{kMaxExponent};
}

// The full rounding of a sum, product and quotient of two decoded Real48 values, and of a
// double taken as exact: the checked forms, less their verdict.
Real48 RoundSumFully(double x, double y);
Real48 RoundProductFully(double x, double y);
Real48 RoundQuotientFully(double x, double y);
Real48 RoundExactFully(double s);

// A signed integer in the order of the values: the exponent above the fraction grows with the
// magnitude.
inline int64_t OrderKey(Real48 r) {
  const uint64_t word = Load(r);
  const int64_t magnitude = static_cast<int64_t>((word & 0xFF) << 39 | (word >> 8 & kFractionMask));
  return (word & kSignBit) != 0 ? -magnitude : magnitude;
}

}  // namespace real48_detail

inline Real48 Real48::FromDouble(double value) {
  if (value != value) return Real48();
  uint64_t word;
  if (real48_detail::RoundsSimply(value, word)) [[likely]]
    return real48_detail::Store(word);
  return real48_detail::RoundExactFully(value);
}

inline double Real48::ToDouble() const { return real48_detail::WordToDouble(real48_detail::Load(*this)); }

inline Real48 Real48::FromInt(int32_t value) { return FromDouble(static_cast<double>(value)); }

inline Real48 Real48::operator-() const {
  const uint64_t word = real48_detail::Load(*this);
  return (word & 0xFF) == 0 ? *this : real48_detail::Store(word ^ real48_detail::kSignBit);
}

inline Real48 operator+(Real48 a, Real48 b) {
  const double x = a.ToDouble();
  const double y = b.ToDouble();
  uint64_t word;
  if (real48_detail::RoundsSimply(x + y, word)) [[likely]]
    return real48_detail::Store(word);
  return real48_detail::RoundSumFully(x, y);
}

inline Real48 operator-(Real48 a, Real48 b) {
  const double x = a.ToDouble();
  const double y = -b.ToDouble();
  uint64_t word;
  if (real48_detail::RoundsSimply(x + y, word)) [[likely]]
    return real48_detail::Store(word);
  return real48_detail::RoundSumFully(x, y);
}

inline Real48 operator*(Real48 a, Real48 b) {
  const double x = a.ToDouble();
  const double y = b.ToDouble();
  uint64_t word;
  if (real48_detail::RoundsSimply(x * y, word)) [[likely]]
    return real48_detail::Store(word);
  return real48_detail::RoundProductFully(x, y);
}

inline Real48 operator/(Real48 a, Real48 b) {
  if (b.IsZero()) return Real48();
  const double x = a.ToDouble();
  const double y = b.ToDouble();
  uint64_t word;
  if (real48_detail::RoundsSimply(x / y, word)) [[likely]]
    return real48_detail::Store(word);
  return real48_detail::RoundQuotientFully(x, y);
}

inline bool operator==(Real48 a, Real48 b) { return real48_detail::Load(a) == real48_detail::Load(b); }

inline bool operator<(Real48 a, Real48 b) { return real48_detail::OrderKey(a) < real48_detail::OrderKey(b); }

inline Real48 Abs(Real48 x) { return real48_detail::Store(real48_detail::Load(x) & ~real48_detail::kSignBit); }

}  // namespace core
