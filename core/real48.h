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

#include <cstdint>

namespace core {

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

}  // namespace core
