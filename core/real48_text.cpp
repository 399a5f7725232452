// Conversion of the number entry's text, and of whole numbers, to values.
//
// A decimal text is converted from its exact value, never through strtod: the nearest double
// rounded again to 40 bits is wrong whenever the double lands on a 40-bit midpoint, and strtod
// follows the locale. Three roads, cheapest first:
//   - up to 15 or 16 digits and a power of ten a double holds exactly: one double operation whose
//     error term (fma) settles a midpoint, as the arithmetic does;
//   - otherwise a double approximation from the first 19 digits, good to a few units of the
//     double's last place, which decides every value not within a hair of a 40-bit midpoint;
//   - for those few, an exact comparison of the text's value with that midpoint in integers.
// Only the first 150 significant digits take part in the exact comparison; the rest count as a
// sticky "more". That is exact, not an approximation: a midpoint of the Real48 range has at
// most 132 significant digits, so it can never fall strictly inside the gap a dropped tail
// leaves. Nothing allocates; the integers live in fixed arrays on the stack.
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/real48.h"
#include "core/real48_round.h"

namespace core {

using real48_detail::SignOf;

namespace {

constexpr int kExactDigits = 150;                     // significant digits the exact comparison reads
constexpr int kApproxDigits = 19;                     // digits an uint64 always holds
constexpr int64_t kExponentClamp = 1000000000000000;  // far beyond any text's digit count

// Powers of ten as doubles: exact up to 10^22, correctly rounded literals beyond.
// clang-format off
constexpr double kPow10[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14,
    1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
    1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44,
    1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
    1e60,
};
// clang-format on
constexpr int kMaxExactPow10 = 22;
constexpr int kMaxPow10 = static_cast<int>(sizeof kPow10 / sizeof kPow10[0]) - 1;
// The leading digit's power lies in -40..38 once the range is checked, and up to 18 more digits
// follow it, so the head's power of ten lies in -58..38.
static_assert(kMaxPow10 >= 58);

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The digits of the number as one sequence: the whole part, then the fraction (the point
// between them takes no place).
struct Digits {
  const uint8_t* whole;
  int wholeCount;
  const uint8_t* fraction;
  int fractionCount;

  int Count() const { return wholeCount + fractionCount; }
  int At(int index) const { return (index < wholeCount ? whole[index] : fraction[index - wholeCount]) - '0'; }
  // The index of the first non-zero digit, or Count() when every digit is 0.
  int FirstNonZero() const {
    for (int i = 0; i < Count(); ++i) {
      if (At(i) != 0) return i;
    }
    return Count();
  }
  bool AnyNonZeroFrom(int index) const {
    for (int i = index; i < Count(); ++i) {
      if (At(i) != 0) return true;
    }
    return false;
  }
};

// A non-negative integer of fixed capacity, enough for the exact comparison with room to
// spare. An operation that would not fit sets the overflow flag (never reached by the bounds
// the caller keeps) rather than losing bits silently.
class FixedUnsigned {
 public:
  static constexpr int kLimbs = 24;  // 768 bits; the comparison needs about 500

  void Set(uint64_t value) {
    limbs_[0] = static_cast<uint32_t>(value);
    limbs_[1] = static_cast<uint32_t>(value >> 32);
    used_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  // *this = *this * factor + addend
  void MultiplyAdd(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < used_; ++i) {
      const uint64_t t = uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    Append(static_cast<uint32_t>(carry));
  }

  void MultiplyPow5(int n) {
    constexpr uint32_t kPow5_13 = 1220703125;  // the largest power of 5 in 32 bits
    for (; n >= 13; n -= 13) MultiplyAdd(kPow5_13, 0);
    uint32_t rest = 1;
    for (; n > 0; --n) rest *= 5;
    if (rest != 1) MultiplyAdd(rest, 0);
  }

  void ShiftLeft(int bits) {
    if (used_ == 0 || bits <= 0) return;
    if (bits >= kLimbs * 32) {
      overflow_ = true;
      return;
    }
    const int limbShift = bits / 32;
    const int bitShift = bits % 32;
    const uint32_t top = bitShift == 0 ? 0 : limbs_[used_ - 1] >> (32 - bitShift);
    const int newUsed = used_ + limbShift + (top != 0 ? 1 : 0);
    if (newUsed > kLimbs) {
      overflow_ = true;
      return;
    }
    if (top != 0) limbs_[used_ + limbShift] = top;
    for (int i = used_ - 1; i >= 0; --i) {
      const uint32_t low = (bitShift == 0 || i == 0) ? 0 : limbs_[i - 1] >> (32 - bitShift);
      limbs_[i + limbShift] = (bitShift == 0 ? limbs_[i] : limbs_[i] << bitShift) | low;
    }
    for (int i = 0; i < limbShift; ++i) limbs_[i] = 0;
    used_ = newUsed;
  }

  bool Overflowed() const { return overflow_; }

  friend int Compare(const FixedUnsigned& a, const FixedUnsigned& b) {
    if (a.used_ != b.used_) return a.used_ < b.used_ ? -1 : 1;
    for (int i = a.used_ - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void Append(uint32_t limb) {
    if (limb == 0) return;
    if (used_ == kLimbs) {
      overflow_ = true;
      return;
    }
    limbs_[used_++] = limb;
  }

  uint32_t limbs_[kLimbs] = {};
  int used_ = 0;  // limbs in use; the top one is never 0
  bool overflow_ = false;
};

// Compares value * 10^exp10 with mid * 2^exp2 exactly: -1, 0 or +1. Consumes value. ok
// becomes false if an integer outgrew its capacity, which the caller's bounds rule out.
int CompareExact(FixedUnsigned& value, int exp10, uint64_t mid, int exp2, bool& ok) {
  FixedUnsigned other;
  other.Set(mid);
  // value * 5^exp10 * 2^exp10 against mid * 2^exp2: put the power of 5 on the side where it
  // multiplies, then align the powers of 2.
  if (exp10 >= 0) {
    value.MultiplyPow5(exp10);
  } else {
    other.MultiplyPow5(-exp10);
  }
  const int shift = exp10 - exp2;
  if (shift >= 0) {
    value.ShiftLeft(shift);
  } else {
    other.ShiftLeft(-shift);
  }
  ok = !value.Overflowed() && !other.Overflowed();
  return Compare(value, other);
}

// The digits' value: the integer of the digits from first on times 10^(leading - count + 1),
// where leading is the power of ten of the first (non-zero) digit, rounded to a Real48
// magnitude. False when it rounds beyond the largest magnitude.
bool DigitsToMagnitude(const Digits& digits, int first, int leading, Real48& out) {
  const int significant = digits.Count() - first;
  const int kept = significant < kApproxDigits ? significant : kApproxDigits;
  uint64_t head = 0;
  for (int i = 0; i < kept; ++i) head = head * 10 + static_cast<uint64_t>(digits.At(first + i));
  const bool tailNonZero = digits.AnyNonZeroFrom(first + kept);
  const int headExp10 = leading - (kept - 1);

  // Exactly representable operands: one double operation and its error term.
  if (!tailNonZero && head <= (uint64_t{1} << 53) && headExp10 >= -kMaxExactPow10 && headExp10 <= kMaxExactPow10) {
    const double h = static_cast<double>(head);
    const double p = kPow10[headExp10 >= 0 ? headExp10 : -headExp10];
    if (headExp10 >= 0) {
      const double s = h * p;
      return real48_detail::RoundNear(
          s, [h, p, s] { return SignOf(std::fma(h, p, -s)); }, out);
    }
    const double s = h / p;
    return real48_detail::RoundNear(
        s, [h, p, s] { return SignOf(std::fma(-s, p, h)); }, out);
  }

  // The approximation: relative error under 4 units of the double's last place (the head's
  // conversion, the power's rounding, the operation, and the dropped digits below 10^-18).
  const double h = static_cast<double>(head);
  const double a = headExp10 >= 0 ? h * kPow10[headExp10] : h / kPow10[-headExp10];
  if (a >= 0x1p128) {
    out = LargestMagnitude();
    return false;
  }
  if (a < 0x1.8p-129) {  // rounds below 2^-128 whatever the error
    out = Real48();
    return true;
  }
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52);
  const uint64_t m53 = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const uint64_t floor40 = m53 >> 13;  // a = (floor40 + low13 / 2^13) * 2^exp2
  const int low13 = static_cast<int>(m53 & 0x1FFF);
  const int exp2 = biased - 1075 + 13;
  constexpr int kHalf13 = 0x1000;
  constexpr int kMargin = 16;  // well over the approximation's worst error (4 of these units)

  uint64_t q;
  if (low13 < kHalf13 - kMargin) {
    q = floor40;
  } else if (low13 > kHalf13 + kMargin) {
    q = floor40 + 1;
  } else {
    // Near the midpoint (2*floor40 + 1) * 2^(exp2 - 1): settle it exactly. Within this
    // margin the value lies strictly between the neighbouring midpoints, so this one decides.
    const int count = significant < kExactDigits ? significant : kExactDigits;
    FixedUnsigned value;
    value.Set(0);
    for (int i = 0; i < count;) {
      uint32_t chunk = 0;
      uint32_t scale = 1;
      for (int j = 0; j < 9 && i < count; ++j, ++i) {
        chunk = chunk * 10 + static_cast<uint32_t>(digits.At(first + i));
        scale *= 10;
      }
      value.MultiplyAdd(scale, chunk);
    }
    const bool sticky = digits.AnyNonZeroFrom(first + count);
    bool ok = true;
    int order = CompareExact(value, leading - (count - 1), 2 * floor40 + 1, exp2 - 1, ok);
    if (!ok) order = low13 < kHalf13 ? -1 : 1;  // unreachable by the bounds; stay sane
    if (order == 0 && sticky) order = 1;
    q = order > 0 ? floor40 + 1 : (order < 0 ? floor40 : floor40 + (floor40 & 1));
  }
  int exponent = exp2;
  if ((q >> 40) != 0) {
    q >>= 1;
    ++exponent;
  }
  return real48_detail::RoundToReal48(false, q << 24, exponent - 24, 0, out);
}

}  // namespace

bool TextToReal(const uint8_t* text, int length, Real48& out) {
  out = Real48();
  if (text == nullptr || length <= 0) return false;
  int i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  Digits digits{text + i, 0, nullptr, 0};
  while (i < length && IsDigit(text[i])) ++i;
  digits.wholeCount = static_cast<int>(text + i - digits.whole);
  bool point = false;
  digits.fraction = text + i;
  if (i < length && text[i] == '.') {
    point = true;
    ++i;
    digits.fraction = text + i;
    while (i < length && IsDigit(text[i])) ++i;
    digits.fractionCount = static_cast<int>(text + i - digits.fraction);
  }
  if (digits.wholeCount == 0 && !point) return false;
  int64_t exponent = 0;
  if (i < length && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool exponentNegative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
      exponentNegative = text[i] == '-';
      ++i;
    }
    const int exponentBegin = i;
    for (; i < length && IsDigit(text[i]); ++i) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == exponentBegin) return false;
    if (exponentNegative) exponent = -exponent;
  }
  if (i != length) return false;

  const int first = digits.FirstNonZero();
  if (first == digits.Count()) return true;  // zero, whatever its sign and exponent
  // The power of ten of the first significant digit.
  const int64_t leading = int64_t{digits.wholeCount} - 1 - first + exponent;
  if (leading > 38) return false;  // at least 10^39, beyond 2^127
  if (leading < -40) return true;  // below 10^-39, under half the smallest magnitude
  Real48 magnitude;
  if (!DigitsToMagnitude(digits, first, static_cast<int>(leading), magnitude)) return false;
  out = negative ? -magnitude : magnitude;
  return true;
}

bool TextToWhole(const uint8_t* text, int length, int32_t& out) {
  out = 0;
  if (text == nullptr || length <= 0) return false;
  int i = 0;
  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < length && text[i] == '$') {
    base = 16;
    ++i;
  }
  const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
  int64_t magnitude = 0;
  const int digitsBegin = i;
  for (; i < length; ++i) {
    const uint8_t c = text[i];
    int digit;
    if (IsDigit(c)) {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  if (i == digitsBegin) return false;
  out = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace core
