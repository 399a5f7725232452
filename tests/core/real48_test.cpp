// Real48: the byte layout, the range rules and correct rounding of every operation, checked
// against an oracle that does the same operations in exact integer arithmetic.
#include "core/real48.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/real48_parts.h"

namespace {

using core::Real48;
using real48_test::Join;
using real48_test::kSigLimit;
using real48_test::kSigMin;
using real48_test::Parts;
using real48_test::Split;

using u128 = unsigned __int128;
using i128 = __int128;

// A literal with more bits would be rounded by FromDouble, itself under test, and so would no
// longer be an independent expected value.
Real48 V(double d) { return Real48::FromDouble(d); }  // only for doubles with 40 bits or fewer

// Prints the exact significand and exponent, since a decimal rendering could hide a difference in
// the last bit. 1.0 shows as 549755813888*2^-39, that is 2^39 * 2^-39.
std::string Show(Real48 r) {
  const Parts p = Split(r);
  if (p.sig == 0) return "0";
  return std::string(p.negative ? "-" : "") + std::to_string(p.sig) + "*2^" + std::to_string(p.exp);
}

// Compares encodings rather than using Real48's own ==, so a stray sign or fraction byte in a zero
// counts as a difference and a faulty == cannot hide one.
bool SameBytes(Real48 a, Real48 b) {
  uint8_t x[6];
  uint8_t y[6];
  a.ToBytes(x);
  b.ToBytes(y);
  return std::memcmp(x, y, 6) == 0;
}

// The macro ends in an open stream, so callers can append << with their own context. Both
// arguments appear twice in the expansion and must therefore have no side effects.
#define EXPECT_REAL_EQ(actual, expected) \
  EXPECT_TRUE(SameBytes((actual), (expected))) << "actual " << Show(actual) << ", expected " << Show(expected)

// ---- The oracle --------------------------------------------------------------------------

struct Expected {
  // The defaults describe an in-range zero, which is what the oracles mean when they return {}.
  Real48 value;
  bool inRange = true;
};

// Number of bits up to the highest set one: 0 gives 0, 1 gives 1, 2^64 gives 65. The value is
// taken in two halves because std::countl_zero is specified for the standard unsigned types, and a
// zero high half must fall through to the low one.
int BitLength(u128 n) {
  const uint64_t high = static_cast<uint64_t>(n >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<uint64_t>(n));
}

// Rounds n * 2^exp (or a little more, when sticky: less than one unit of n's last bit more) to
// a Real48 by integer steps. A sticky n must have more than 40 bits.
Expected RoundOracle(bool negative, u128 n, int exp, bool sticky) {
  // Zero has no leading bit to normalize, so it must leave before the shifts below.
  if (n == 0) return {};
  const int bits = BitLength(n);
  uint64_t q;
  if (bits > 40) {
    // Keeps the top 40 bits in q and the dropped ones in rest. For 1.0 + 2^-40, OracleAdd passes n
    // = 2^79 + 2^39 with exp -79: 80 bits, shift 40, q = 2^39, and rest equals half.
    const int shift = bits - 40;
    q = static_cast<uint64_t>(n >> shift);
    const u128 rest = n & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    // Round to nearest, ties to even. With sticky set, a rest equal to half really lies above the
    // tie, so it rounds up even when q is even.
    if (rest > half || (rest == half && (sticky || (q & 1) != 0))) ++q;
    exp += shift;
  } else {
    // With 40 bits or fewer no bits are dropped, so there is no rest for the sticky part to be
    // weighed against. A caller that gets here has kept too few bits.
    if (sticky) ADD_FAILURE() << "oracle misuse: sticky with a short significand";
    // A short significand is exact: it is only moved up until bit 39 is its leading one, and the
    // exponent drops by the same amount.
    q = static_cast<uint64_t>(n) << (40 - bits);
    exp -= 40 - bits;
  }
  // Rounding up an all-ones significand gives 2^40, one bit too wide for Join, so it becomes 2^39
  // with the next exponent.
  if (q == kSigLimit) {
    q = kSigMin;
    ++exp;
  }
  // exp + 168 is the exponent byte. The range is tested only after rounding and its carry, since
  // both can move a value across an end: (2^41 - 1) * 2^-169 rounds from q = 2^40 - 1 up to 2^40,
  // becomes 2^39 * 2^-167 and gets byte 1, the smallest magnitude, instead of zero.
  if (exp + 168 > 255) {
    // Overflow saturates with the sign kept and is reported, whereas underflow just below becomes
    // a plain zero and still counts as in range.
    const Real48 largest = core::LargestMagnitude();
    return {negative ? -largest : largest, false};
  }
  if (exp + 168 < 1) return {};
  return {Join(negative, q, exp), true};
}

// Aligns both significands to the smaller exponent and adds them as exact integers, so that the
// only rounding is the one in RoundOracle.
Expected OracleAdd(Real48 a, Real48 b) {
  Parts x = Split(a);
  Parts y = Split(b);
  // Zero carries sig 0 and exp 0 in Parts, and that exponent means nothing for alignment, so zeros
  // are settled before exponents are compared.
  if (x.sig == 0) return {b, true};
  if (y.sig == 0) return {a, true};
  if (x.exp < y.exp) std::swap(x, y);
  const int d = x.exp - y.exp;
  // A 40-bit significand shifted by at most 80 stays under 2^120, which leaves room in the signed
  // 128-bit sum for the second operand and the sign.
  if (d <= 80) {
    i128 n = static_cast<i128>(x.sig) << d;
    n = x.negative ? -n : n;
    n += y.negative ? -static_cast<i128>(y.sig) : static_cast<i128>(y.sig);
    // Full cancellation gives the unsigned zero, whichever operand was negative.
    if (n == 0) return {};
    const bool negative = n < 0;
    return RoundOracle(negative, static_cast<u128>(negative ? -n : n), y.exp, false);
  }
  // y is below 2^-40 of one unit of x: it only moves x a hair up or down.
  const u128 n = (u128{x.sig} << 8) - (x.negative == y.negative ? 0 : 1);
  // Sticky stands for a little more than n, so a subtraction first takes one off and lets sticky
  // give part of it back. With x.sig = 2^39, n = 2^47 - 1 has 47 bits; q = 2^40 - 1 with rest 127
  // over half 64 rounds up and carries back to x. The 8 extra bits also keep n above the 40 that
  // sticky requires.
  return RoundOracle(x.negative, n, x.exp - 8, true);
}

Expected OracleMultiply(Real48 a, Real48 b) {
  const Parts x = Split(a);
  const Parts y = Split(b);
  if (x.sig == 0 || y.sig == 0) return {};
  // Both significands are under 2^40, so the product is under 2^80 and exact.
  return RoundOracle(x.negative != y.negative, u128{x.sig} * y.sig, x.exp + y.exp, false);
}

Expected OracleDivide(Real48 a, Real48 b) {
  const Parts x = Split(a);
  const Parts y = Split(b);
  // The divisor is tested first, so zero over zero is also refused, with a zero value.
  if (y.sig == 0) return {Real48(), false};
  if (x.sig == 0) return {};
  // The shift keeps the dividend under 2^120 and makes the quotient at least 80 bits long, because
  // 2^119 divided by anything under 2^40 exceeds 2^79. That is well over the 40 bits a sticky
  // quotient needs.
  const u128 dividend = u128{x.sig} << 80;
  const u128 q = dividend / y.sig;
  // Integer division cuts the quotient down, so a non-zero remainder means the true value is
  // slightly higher, which is exactly what sticky says.
  return RoundOracle(x.negative != y.negative, q, x.exp - y.exp - 80, q * y.sig != dividend);
}

Real48 OracleSqrt(Real48 a) {
  Parts x = Split(a);
  if (x.sig == 0 || x.negative) return Real48();
  u128 m = x.sig;
  int exp = x.exp;
  // The exponent must be even to be halved exactly, so an odd one lends a factor of two to m. For
  // 4.0, 2^39 * 2^-37 becomes 2^40 * 2^-38, then 2^100 * 2^-98, whose root is 2^50 * 2^-49 = 2.
  if ((exp & 1) != 0) {
    m <<= 1;
    --exp;
  }
  // Sixty more bits put m at 2^99 or above, so the integer root has at least 50 bits, enough for a
  // sticky rounding. Sixty is even, so exp stays even.
  m <<= 60;
  exp -= 60;
  // The double root is only a starting guess, since m can have more bits than a double holds. The
  // two loops walk it to the exact floor of the root, the first down and the second up.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(m)));
  while (u128{r} * r > m) --r;
  while (u128{r + 1} * (r + 1) <= m) ++r;
  // The floor is at or below the true root, so an inexact square is passed on as sticky.
  return RoundOracle(false, r, exp / 2, u128{r} * r != m).value;
}

// Random operands: mostly uniform significands, often the edges of the binade.
class Operands {
 public:
  // The seed is fixed by each test, so a failing operand comes up again on the next run. The
  // standard fixes the engine's sequence but not that of its distributions, and Next therefore
  // draws with plain % and masks.
  explicit Operands(uint64_t seed) : rng_(seed) {}

  // expLow and expHigh bound the power of two of the leading bit, both ends included, so a
  // magnitude lies in [2^expLow, 2^(expHigh + 1)). They must stay within -128..126, where Join's
  // exponent byte runs from 1 to 255. The sign is random.
  Real48 Next(int expLow, int expHigh) {
    uint64_t sig;
    // Three draws in eight go to significands where carries and ties gather: the four lowest, the
    // four highest, and a leading bit with one other bit set. The rest are uniform.
    switch (rng_() % 8) {
      case 0: sig = kSigMin + rng_() % 4; break;
      case 1: sig = kSigLimit - 1 - rng_() % 4; break;
      case 2: sig = kSigMin | (uint64_t{1} << (rng_() % 39)); break;
      default: sig = kSigMin | (rng_() & (kSigMin - 1)); break;
    }
    const int exp = expLow + static_cast<int>(rng_() % static_cast<uint64_t>(expHigh - expLow + 1));
    // Parts counts the exponent from the last significand bit, 39 places below the leading one.
    return Join((rng_() & 1) != 0, sig, exp - 39);
  }

 private:
  std::mt19937_64 rng_;
};

// ---- Layout ------------------------------------------------------------------------------

TEST(Real48Layout, KnownValuesHaveTheirBytes) {
  // The bytes are written by hand: exponent plus 129 first, then the fraction from its low byte
  // up, with the sign in the top bit of the last. 1000 is 1.953125 * 2^9, so the first byte is 9 +
  // 129 = 0x8A and the last 0.953125 * 128 = 0x7A.
  struct Case {
    double value;
    uint8_t bytes[6];
  };
  // clang-format off
  const Case cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0}},
      {-1.5, {0x81, 0, 0, 0, 0, 0xC0}},
      {0.1, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},  // 1.6 * 2^-4, the fraction rounded up
      {1000.0, {0x8A, 0, 0, 0, 0, 0x7A}},
      {0x1p-128, {0x01, 0, 0, 0, 0, 0}},
      {0x1.fffffffffep126, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
  };
  // clang-format on
  for (const Case& c : cases) {
    uint8_t bytes[6];
    Real48::FromDouble(c.value).ToBytes(bytes);
    EXPECT_EQ(std::memcmp(bytes, c.bytes, 6), 0) << c.value;
    EXPECT_REAL_EQ(Real48::FromBytes(c.bytes), Real48::FromDouble(c.value)) << c.value;
  }
  EXPECT_REAL_EQ(core::SmallestMagnitude(), V(0x1p-128));
  EXPECT_REAL_EQ(core::LargestMagnitude(), V(0x1.fffffffffep126));
}

TEST(Real48Layout, ZeroIsCanonicalWhateverTheOtherBytesHold) {
  // A zero exponent byte alone makes the value zero. The last byte has its sign bit set, so a
  // decoder that merely copied the bytes would report a negative zero.
  const uint8_t junk[6] = {0, 0x12, 0x34, 0x56, 0x78, 0x9A};
  const Real48 z = Real48::FromBytes(junk);
  EXPECT_TRUE(z.IsZero());
  EXPECT_FALSE(z.IsNegative());
  EXPECT_TRUE(z == Real48());
  EXPECT_REAL_EQ(z, Real48());
  EXPECT_REAL_EQ(-z, Real48());
  EXPECT_REAL_EQ(V(-0.0), Real48());
  EXPECT_REAL_EQ(V(1.0) - V(1.0), Real48());
  EXPECT_REAL_EQ(V(-1.0) + V(1.0), Real48());
  EXPECT_REAL_EQ(V(-3.0) * Real48(), Real48());
  // -0.0 == 0.0 holds for doubles, so only signbit can tell whether a sign slipped through.
  EXPECT_EQ(std::signbit(z.ToDouble()), false);
}

TEST(Real48Layout, EveryEncodingDecodesExactlyAndBack) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20000; ++i) {
    uint8_t bytes[6];
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Encodings with a zero first byte all collapse to one zero and cannot return their original
    // bytes, so they are kept out of this round trip.
    if (bytes[0] == 0) bytes[0] = 1;
    const Real48 r = Real48::FromBytes(bytes);
    const Parts p = Split(r);
    const double d = r.ToDouble();
    // Both sides are exact: 40 bits fit a double's 53, and the exponents lie well inside its
    // normal range. The right side is built from Split, not from the conversion under test.
    EXPECT_EQ(d, (p.negative ? -1.0 : 1.0) * std::ldexp(static_cast<double>(p.sig), p.exp));
    uint8_t back[6];
    Real48::FromDouble(d).ToBytes(back);
    ASSERT_EQ(std::memcmp(back, bytes, 6), 0) << i;
  }
}

TEST(Real48Layout, NegationFlipsOnlyTheSignBit) {
  uint8_t a[6];
  uint8_t b[6];
  V(2.75).ToBytes(a);
  (-V(2.75)).ToBytes(b);
  EXPECT_EQ(a[5] ^ b[5], 0x80);
  EXPECT_EQ(std::memcmp(a, b, 5), 0);
  EXPECT_TRUE((-V(2.75)).IsNegative());
  EXPECT_REAL_EQ(-(-V(2.75)), V(2.75));
  EXPECT_REAL_EQ(core::Abs(V(-2.75)), V(2.75));
  EXPECT_REAL_EQ(core::Abs(Real48()), Real48());
}

// ---- Conversion from double and int --------------------------------------------------------

TEST(Real48FromDouble, RoundsOnceToNearestEvenAndKeepsTheRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const Real48 largest = core::LargestMagnitude();
  // FromDouble gives no verdict, so overflow shows only as the largest magnitude. Near 1 the last
  // bit is worth 2^-39, making 2^-40 half a unit: 1 + 2^-40 ties down to the even 1, while 1 +
  // 2^-39 + 2^-40 ties up to 1 + 2^-38.
  struct Case {
    const char* name;
    double in;
    Real48 out;
  };
  // clang-format off
  const Case cases[] = {
      {"tie goes down to even", 1 + 0x1p-40, V(1.0)},
      {"tie goes up to even", 1 + 0x1p-39 + 0x1p-40, V(1 + 0x1p-38)},
      {"just over a tie", 1 + 0x1p-40 + 0x1p-52, V(1 + 0x1p-39)},
      {"just under a tie", 1 + 0x1p-40 - 0x1p-52, V(1.0)},
      {"carry into the exponent", 2 - 0x1p-40, V(2.0)},
      {"negative ties likewise", -(1 + 0x1p-39 + 0x1p-40), V(-(1 + 0x1p-38))},
      {"the top tie overflows", 0x1p127 - 0x1p86, largest},
      {"under the top tie", 0x1p127 - 0x1p86 - 0x1p80, largest},
      {"far above the range", 1e300, largest},
      {"infinity", inf, largest},
      {"minus infinity", -inf, -largest},
      {"NaN", std::nan(""), Real48()},
      {"the bottom tie rounds up to the smallest", 0x1p-128 - 0x1p-169, V(0x1p-128)},
      {"under the bottom tie", 0x1p-128 - 0x1p-169 - 0x1p-180, Real48()},
      {"half the smallest", 0x1p-129, Real48()},
      {"a subnormal double", 0x1p-1070, Real48()},
      {"minus zero", -0.0, Real48()},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_REAL_EQ(Real48::FromDouble(c.in), c.out) << c.name;
}

TEST(Real48FromInt, EveryInt32IsExact) {
  // An int32 magnitude needs at most 32 bits and the significand has 40, so the comparison can ask
  // for equality. INT32_MIN is listed because its magnitude does not fit an int32.
  const int32_t values[] = {0, 1, -1, 1234567, INT32_MAX, INT32_MIN};
  for (int32_t v : values) EXPECT_EQ(Real48::FromInt(v).ToDouble(), static_cast<double>(v));
}

// ---- Comparison ---------------------------------------------------------------------------

TEST(Real48Compare, OrdersSignedValuesAndZero) {
  // The list must stay strictly ascending without duplicates, because the loops below take the
  // order of the indices as the expected order of the values.
  const Real48 ordered[] = {-core::LargestMagnitude(),
                            V(-1 - 0x1p-39),
                            V(-1.0),
                            -core::SmallestMagnitude(),
                            Real48(),
                            core::SmallestMagnitude(),
                            V(1.0),
                            V(1 + 0x1p-39),
                            V(2.0),
                            core::LargestMagnitude()};
  const int n = static_cast<int>(std::size(ordered));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const Real48 a = ordered[i];
      const Real48 b = ordered[j];
      EXPECT_EQ(a < b, i < j) << i << " " << j;
      EXPECT_EQ(a > b, i > j) << i << " " << j;
      EXPECT_EQ(a <= b, i <= j) << i << " " << j;
      EXPECT_EQ(a >= b, i >= j) << i << " " << j;
      EXPECT_EQ(a == b, i == j) << i << " " << j;
      EXPECT_EQ(a != b, i != j) << i << " " << j;
    }
  }
}

// ---- Correct rounding: the hard cases -----------------------------------------------------

enum class Op { kAdd, kSubtract, kMultiply, kDivide };

// The checked form's result and verdict, with the operator checked against it on the way: the
// operators round their common case by a path of their own, which must not differ by a bit.
bool Apply(Op op, Real48 a, Real48 b, Real48& out) {
  bool inRange = false;
  Real48 byOperator;
  switch (op) {
    case Op::kAdd:
      inRange = core::Add(a, b, out);
      byOperator = a + b;
      break;
    case Op::kSubtract:
      inRange = core::Subtract(a, b, out);
      byOperator = a - b;
      break;
    case Op::kMultiply:
      inRange = core::Multiply(a, b, out);
      byOperator = a * b;
      break;
    case Op::kDivide:
      inRange = core::Divide(a, b, out);
      byOperator = a / b;
      break;
  }
  // The bytes are compared even when the checked form reports out of range, so the operators must
  // give the same saturated value, or the same zero after a division by zero.
  EXPECT_TRUE(SameBytes(byOperator, out))
      << "op " << static_cast<int>(op) << ": " << Show(a) << ", " << Show(b) << " gave " << Show(byOperator)
      << " by the operator, " << Show(out) << " checked";
  return inRange;
}

Expected Oracle(Op op, Real48 a, Real48 b) {
  switch (op) {
    case Op::kAdd: return OracleAdd(a, b);
    // Subtraction is exact addition of the negated operand, as negation changes only the sign and
    // leaves zero alone.
    case Op::kSubtract: return OracleAdd(a, -b);
    case Op::kMultiply: return OracleMultiply(a, b);
    case Op::kDivide: return OracleDivide(a, b);
  }
  return {};
}

TEST(Real48Rounding, HardCasesMatchTheOracle) {
  const Real48 largest = core::LargestMagnitude();
  const Real48 smallest = core::SmallestMagnitude();
  struct Case {
    const char* name;
    Op op;
    Real48 a, b;
    Real48 expected;
    bool inRange;
  };
  // clang-format off
  const Case cases[] = {
      {"sum on a tie, to even below", Op::kAdd, V(1.0), V(0x1p-40), V(1.0), true},
      {"sum on a tie, to even above", Op::kAdd, V(1 + 0x1p-39), V(0x1p-40), V(1 + 0x1p-38), true},
      {"sum a double ulp over a tie", Op::kAdd, V(1.0), V(0x1p-40 + 0x1p-79), V(1 + 0x1p-39),
       true},
      {"sum a double ulp under a tie", Op::kAdd, V(1 + 0x1p-39), V(0x1p-40 - 0x1p-80),
       V(1 + 0x1p-39), true},
      {"difference a double ulp under a tie", Op::kSubtract, V(2.0), V(0x1p-40 + 0x1p-79),
       V(2 - 0x1p-39), true},
      {"carry into the exponent", Op::kAdd, V(2 - 0x1p-39), V(0x1p-40), V(2.0), true},
      {"carry from over a tie", Op::kAdd, V(2 - 0x1p-39), V(0x1p-40 + 0x1p-79), V(2.0), true},
      {"cancellation is exact", Op::kSubtract, V(1 + 0x1p-39), V(1.0), V(0x1p-39), true},
      {"cancellation far apart", Op::kSubtract, V(0x1p100), V(0x1p100 - 0x1p61), V(0x1p61),
       true},
      {"a far smaller addend", Op::kAdd, V(1.0), V(0x1p-120), V(1.0), true},
      {"a far smaller subtrahend", Op::kSubtract, V(1.0), V(0x1p-120), V(1.0), true},
      {"the top tie overflows", Op::kAdd, largest, V(0x1p86), largest, false},
      {"under the top tie stays", Op::kAdd, largest, V(0x1p86 - 0x1p46), largest, true},
      {"the top tie overflows below", Op::kSubtract, -largest, V(0x1p86), -largest, false},
      {"twice the largest", Op::kAdd, largest, largest, largest, false},
      {"a difference under the smallest", Op::kSubtract, V(0x1.8p-128), smallest, Real48(),
       true},
      {"product on a tie, to even", Op::kMultiply, V(1 + 0x1p-39), V(1.5), V(1.5 + 0x1p-38),
       true},
      {"product on the bottom tie", Op::kMultiply, V(13367 * 0x1p-80), V(164511353 * 0x1p-89),
       smallest, true},  // (2^41 - 1) * 2^-169, halfway below the smallest
      {"product just under the smallest", Op::kMultiply, smallest, V(1 - 0x1p-40), Real48(),
       true},
      {"product overflows", Op::kMultiply, largest, V(2.0), largest, false},
      {"negative product overflows", Op::kMultiply, largest, V(-2.0), -largest, false},
      {"product reaches 2^127", Op::kMultiply, V(0x1p64), V(0x1p63), largest, false},
      {"product at the top", Op::kMultiply, V(0x1p63), V(0x1p63), V(0x1p126), true},
      {"quotient one third", Op::kDivide, V(1.0), V(3.0), OracleDivide(V(1.0), V(3.0)).value,
       true},
      {"a zero divisor", Op::kDivide, V(5.0), Real48(), Real48(), false},
      {"zero over a value", Op::kDivide, Real48(), V(5.0), Real48(), true},
      {"quotient under the smallest", Op::kDivide, smallest, V(2.0), Real48(), true},
      {"quotient overflows", Op::kDivide, largest, V(0.5), largest, false},
      {"quotient on the bottom tie", Op::kDivide, V((0x1p41 - 1) * 0x1p-80), V(0x1p89),
       smallest, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    Real48 out;
    EXPECT_EQ(Apply(c.op, c.a, c.b, out), c.inRange) << c.name;
    EXPECT_REAL_EQ(out, c.expected) << c.name;
    // The oracle must reproduce the expected values too, so that the random tests, which have
    // nothing else to go by, rest on a checked reference.
    const Expected oracle = Oracle(c.op, c.a, c.b);
    EXPECT_REAL_EQ(oracle.value, c.expected) << c.name << " (the oracle itself)";
  }
}

// The trap that the error terms exist for: the double result lands exactly on a 40-bit
// midpoint while the exact result lies off it. Rounding the double alone gets these wrong;
// search for such operands and check that the operations do not.
TEST(Real48Rounding, DoubleLandingOnAMidpointIsNotDoubleRounded) {
  struct Kind {
    const char* name;
    Op op;
    double (*naive)(double, double);
    // A wide spread matters for sums: exponents up to 12 apart add exactly in 53 bits, so a double
    // sum errs only beyond that. Products and quotients depend on the significands alone while in
    // range, so a small spread will do.
    int spread;  // exponent spread of the operands
  };
  // clang-format off
  const Kind kinds[] = {
      {"add", Op::kAdd, [](double x, double y) { return x + y; }, 60},
      {"multiply", Op::kMultiply, [](double x, double y) { return x * y; }, 4},
      {"divide", Op::kDivide, [](double x, double y) { return x / y; }, 4},
  };
  // clang-format on
  for (const Kind& kind : kinds) {
    // A fresh generator for each operation keeps its search the same when other entries are added
    // or changed.
    Operands operands(7);
    int found = 0;
    for (int trial = 0; trial < 4000000 && found < 25; ++trial) {
      const Real48 a = operands.Next(0, kind.spread);
      const Real48 b = operands.Next(0, 0);
      const Expected want = Oracle(kind.op, a, b);
      const Real48 naive = Real48::FromDouble(kind.naive(a.ToDouble(), b.ToDouble()));
      // Operands for which the plain double result is already right prove nothing here and are
      // skipped.
      if (SameBytes(naive, want.value)) continue;
      ++found;
      Real48 out;
      Apply(kind.op, a, b, out);
      EXPECT_REAL_EQ(out, want.value) << kind.name << " " << Show(a) << " " << Show(b);
    }
    // Without this count the test would pass even if the search found no such operands at all.
    EXPECT_EQ(found, 25) << kind.name;
  }
  Operands operands(8);
  int found = 0;
  for (int trial = 0; trial < 4000000 && found < 25; ++trial) {
    // Next gives random signs, and a negative operand would only yield the defined zero. The range
    // covers both odd and even exponents, which take different paths in OracleSqrt.
    const Real48 a = core::Abs(operands.Next(-3, 3));
    const Real48 want = OracleSqrt(a);
    if (SameBytes(Real48::FromDouble(std::sqrt(a.ToDouble())), want)) continue;
    ++found;
    EXPECT_REAL_EQ(core::Sqrt(a), want) << Show(a);
  }
  EXPECT_EQ(found, 25) << "sqrt";
}

TEST(Real48Rounding, RandomOperandsMatchTheOracle) {
  Operands operands(42);
  const Op ops[] = {Op::kAdd, Op::kSubtract, Op::kMultiply, Op::kDivide};
  for (int i = 0; i < 200000; ++i) {
    // Wide exponents reach both ends of the range; narrow ones make sums interact.
    const bool wide = i % 4 == 0;
    const Real48 a = wide ? operands.Next(-128, 126) : operands.Next(-2, 60);
    const Real48 b = wide ? operands.Next(-128, 126) : operands.Next(-2, 2);
    const Op op = ops[i % 4];
    Real48 out;
    const bool inRange = Apply(op, a, b, out);
    const Expected want = Oracle(op, a, b);
    // The verdict is compared along with the bytes, since a saturated result looks the same as a
    // true largest value.
    ASSERT_TRUE(SameBytes(out, want.value) && inRange == want.inRange)
        << "op " << static_cast<int>(op) << ": " << Show(a) << ", " << Show(b) << " gave " << Show(out) << ", expected "
        << Show(want.value);
    if (i % 2 == 0) {
      ASSERT_TRUE(SameBytes(core::Sqrt(core::Abs(a)), OracleSqrt(core::Abs(a)))) << Show(a);
    }
  }
}

TEST(Real48Rounding, OperatorsAgreeWithTheCheckedForms) {
  const Real48 a = V(7.25);
  const Real48 b = V(-0.375);
  Real48 out;
  core::Add(a, b, out);
  EXPECT_REAL_EQ(a + b, out);
  core::Subtract(a, b, out);
  EXPECT_REAL_EQ(a - b, out);
  core::Multiply(a, b, out);
  EXPECT_REAL_EQ(a * b, out);
  core::Divide(a, b, out);
  EXPECT_REAL_EQ(a / b, out);
  // Each step is exact in 40 bits, so the chain must return to its start: 7.25, 6.875, 7.25,
  // -2.71875, 7.25.
  Real48 c = a;
  c += b;
  c -= b;
  c *= b;
  c /= b;
  EXPECT_REAL_EQ(c, a);
  EXPECT_REAL_EQ(a / Real48(), Real48());
}

// ---- Roots, logarithms, exponentials, integers --------------------------------------------

TEST(Real48Functions, DomainEdgesGiveTheDefinedValues) {
  const Real48 largest = core::LargestMagnitude();
  EXPECT_REAL_EQ(core::Sqrt(V(4.0)), V(2.0));
  EXPECT_REAL_EQ(core::Sqrt(V(-4.0)), Real48());
  EXPECT_REAL_EQ(core::Sqrt(Real48()), Real48());
  EXPECT_REAL_EQ(core::Sqrt(core::SmallestMagnitude()), V(0x1p-64));
  EXPECT_REAL_EQ(core::Sqrt(largest), OracleSqrt(largest));
  EXPECT_REAL_EQ(core::Ln(V(1.0)), Real48());
  EXPECT_REAL_EQ(core::Ln(Real48()), Real48());
  EXPECT_REAL_EQ(core::Ln(V(-2.0)), Real48());
  // The expected value is the double logarithm rounded to 40 bits.
  EXPECT_REAL_EQ(core::Ln(V(10.0)), V(std::log(10.0)));
  EXPECT_REAL_EQ(core::Exp(Real48()), V(1.0));
  EXPECT_REAL_EQ(core::Exp(V(1.0)), V(std::exp(1.0)));
  // The range ends just below 2^127, whose natural logarithm is about 88.03, so 88 still fits and
  // 89 saturates.
  EXPECT_REAL_EQ(core::Exp(V(88.0)), V(std::exp(88.0)));
  EXPECT_REAL_EQ(core::Exp(V(89.0)), largest);
  EXPECT_REAL_EQ(core::Exp(largest), largest);
  EXPECT_REAL_EQ(core::Exp(V(-89.0)), Real48());  // e^-89 is under 2^-128
  EXPECT_REAL_EQ(core::Exp(-largest), Real48());
}

TEST(Real48Functions, RoundToIntTakesHalvesAwayFromZero) {
  // The limits apply after rounding: 2147483647.25 rounds to INT32_MAX and is accepted, while
  // 2147483647.5 rounds to 2^31 and is refused. 2.4999999999 lies about 27 units of 2^-38 under
  // the half, so it stays below it once held in 40 bits.
  struct Case {
    double in;
    bool ok;
    int32_t out;
  };
  // clang-format off
  const Case cases[] = {
      {2.5, true, 3},
      {-2.5, true, -3},
      {2.4999999999, true, 2},
      {-0.5, true, -1},
      {0.25, true, 0},
      {2147483647.25, true, INT32_MAX},
      {2147483647.5, false, INT32_MAX},
      {-2147483648.25, true, INT32_MIN},
      {-2147483648.5, false, INT32_MIN},
      {1e30, false, INT32_MAX},
      {-1e30, false, INT32_MIN},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The starting value matches no expected result, so the check on out also proves that a
    // refused conversion stores the nearest limit.
    int32_t out = 12345;
    EXPECT_EQ(core::RoundToInt(V(c.in), out), c.ok) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// Whatever the bytes, nothing returns a NaN, an infinity, a negative zero or a value out of
// the range.
TEST(Real48Functions, NoOperandMakesANonValue) {
  std::mt19937_64 rng(3);
  auto random = [&rng] {
    uint8_t b[6];
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    // Random bytes alone would give a zero only once in 256, so about one operand in eight is
    // forced to zero while its other bytes stay random.
    if (rng() % 8 == 0) b[0] = 0;
    return Real48::FromBytes(b);
  };
  // A zero must carry no sign, and any other value must be finite and at least 2^-128 in
  // magnitude.
  auto sound = [](Real48 r) {
    const double d = r.ToDouble();
    const Parts p = Split(r);
    return std::isfinite(d) && (p.sig != 0 || !std::signbit(d)) && (r.IsZero() || std::fabs(d) >= 0x1p-128);
  };
  for (int i = 0; i < 20000; ++i) {
    const Real48 a = random();
    const Real48 b = random();
    ASSERT_TRUE(sound(a + b) && sound(a - b) && sound(a * b) && sound(a / b)) << i;
    ASSERT_TRUE(sound(core::Sqrt(a)) && sound(core::Ln(a)) && sound(core::Exp(a))) << i;
    int32_t n;
    core::RoundToInt(a, n);
  }
}

}  // namespace
