// Conversion of text to Real48 and to whole numbers: the entry's rules, and correct rounding
// from the exact decimal value, checked with a test-side big integer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/real48.h"
#include "core/real48_parts.h"

namespace {

using core::Real48;
using real48_test::Join;
using real48_test::kSigLimit;
using real48_test::kSigMin;
using real48_test::Parts;
using real48_test::Split;

bool Convert(const std::string& text, Real48& out) {
  return core::TextToReal(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), out);
}

bool Whole(const std::string& text, int32_t& out) {
  return core::TextToWhole(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), out);
}

// Used only in failure messages. It prints the raw significand and power of two, so a one-unit
// rounding error shows: 12.5 prints as 858993459200*2^-36.
std::string Show(Real48 r) {
  const Parts p = Split(r);
  if (p.sig == 0) return "0";
  return std::string(p.negative ? "-" : "") + std::to_string(p.sig) + "*2^" + std::to_string(p.exp);
}

// Concatenation by appending: GCC 12 at -O3 warns falsely about a literal + std::string.
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Compares the stored bytes rather than the numeric values, so a zero with stray sign or
// significand bits counts as a mismatch.
bool SameBytes(Real48 a, Real48 b) {
  uint8_t x[6];
  uint8_t y[6];
  a.ToBytes(x);
  b.ToBytes(y);
  return std::memcmp(x, y, 6) == 0;
}

// ---- A plain big natural number, slow and obvious ----------------------------------------

class Big {
 public:
  Big() = default;
  // Splits v into 32-bit limbs, lowest first. Zero pushes nothing, so it is held as an empty
  // vector.
  explicit Big(uint64_t v) {
    for (; v != 0; v >>= 32) limbs_.push_back(static_cast<uint32_t>(v));
  }

  // Takes decimal digits only, without sign or point. Leading zeros do no harm: multiplying an
  // empty number and adding 0 leaves it empty.
  static Big FromDecimal(const std::string& digits) {
    Big b;
    for (char c : digits) b.MulAdd(10, static_cast<uint32_t>(c - '0'));
    return b;
  }

  // Computes this * m + a in place. m must not be 0, or zero limbs would stay at the top and break
  // Cmp.
  void MulAdd(uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (uint32_t& limb : limbs_) {
      // Cannot overflow: the largest product plus the largest carry is (2^32-1)^2 + (2^32-1),
      // which is below 2^64.
      const uint64_t t = uint64_t{limb} * m + carry;
      limb = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }

  void MulPow(uint32_t base, int n) {
    for (int i = 0; i < n; ++i) MulAdd(base, 0);
  }

  void Shl(int n) {
    for (int i = 0; i < n; ++i) MulAdd(2, 0);
  }

  // Subtracts 1 from a non-zero value.
  void Decrement() {
    for (uint32_t& limb : limbs_) {
      // The test sees the limb before the decrement. A zero limb wraps to 0xFFFFFFFF and the
      // borrow goes on to the next: 2^32, held as {0, 1}, becomes {0xFFFFFFFF, 0}, and the empty
      // top limb is then dropped.
      if (limb-- != 0) break;
    }
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }

  // Long division by 10 over a copy, from the top limb down. Each pass yields one digit, the
  // lowest first, hence the reversal at the end.
  std::string ToDecimal() const {
    if (limbs_.empty()) return "0";
    std::vector<uint32_t> n = limbs_;
    std::string out;
    while (!n.empty()) {
      uint64_t rem = 0;
      for (size_t i = n.size(); i-- > 0;) {
        const uint64_t cur = rem << 32 | n[i];
        // The quotient fits a limb because rem is at most 9, which keeps cur below 10 * 2^32.
        n[i] = static_cast<uint32_t>(cur / 10);
        rem = cur % 10;
      }
      out.push_back(static_cast<char>('0' + rem));
      while (!n.empty() && n.back() == 0) n.pop_back();
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  friend int Cmp(const Big& a, const Big& b) {
    // A longer number is larger only because no Big carries zero limbs at the top.
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    for (size_t i = a.limbs_.size(); i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  // Lowest limb first, with no zero limb at the top; zero is the empty vector. Every method that
  // changes the number has to keep this.
  std::vector<uint32_t> limbs_;
};

// An exact decimal: digits * 10^exp10.
struct Decimal {
  std::string digits;
  int exp10 = 0;
};

// Sign of d - m * 2^exp2.
int CompareDecimal(const Decimal& d, uint64_t m, int exp2) {
  // Both sides are scaled by the same factors until they are whole, so the comparison is exact.
  // For 25e-1 against 5 * 2^-1, the right side becomes 5 * 5 = 25, twos is 0, and 25 equals 25.
  Big left = Big::FromDecimal(d.digits);
  Big right(m);
  if (d.exp10 >= 0) {
    left.MulPow(5, d.exp10);
  } else {
    right.MulPow(5, -d.exp10);
  }
  // 10^exp10 is 5^exp10 * 2^exp10. The fives are settled above; the powers of two on both sides
  // merge into this one shift, applied to whichever side keeps it non-negative.
  const int twos = d.exp10 - exp2;
  if (twos >= 0) {
    left.Shl(twos);
  } else {
    right.Shl(-twos);
  }
  return Cmp(left, right);
}

// Checks that r is the correctly rounded Real48 of the positive decimal d, and that ok is
// right, by placing d between the midpoints around r. Returns a failure text, or "".
std::string VerifyRounding(const Decimal& d, bool ok, Real48 r) {
  const uint64_t topMid = 2 * kSigLimit - 1;  // halfway between the largest and 2^127
  const int topMidExp = 126 - 39 - 1;
  const uint64_t bottomMid = 2 * kSigLimit - 1;  // halfway between 2^-128 and below
  const int bottomMidExp = -128 - 41;
  if (!ok) {
    if (CompareDecimal(d, topMid, topMidExp) < 0) return "refused a value in range";
    return "";
  }
  if (CompareDecimal(d, topMid, topMidExp) >= 0) return "accepted a value out of range";
  const Parts p = Split(r);
  if (p.negative) return "negative result";
  if (p.sig == 0) {
    if (CompareDecimal(d, bottomMid, bottomMidExp) >= 0) return "flushed a value in range";
    return "";
  }
  const bool even = (p.sig & 1) == 0;
  // The midpoint below: at the bottom of a binade the neighbour below is half as far.
  const int low =
      p.sig == kSigMin ? CompareDecimal(d, 4 * p.sig - 1, p.exp - 2) : CompareDecimal(d, 2 * p.sig - 1, p.exp - 1);
  const int high = CompareDecimal(d, 2 * p.sig + 1, p.exp - 1);
  if (low < 0 || (low == 0 && !even)) return "below the lower midpoint";
  if (high > 0 || (high == 0 && !even)) return "above the upper midpoint";
  return "";
}

// Texts that spell the same decimal in different ways.
std::vector<std::string> Spellings(const Decimal& d) {
  std::vector<std::string> out;
  // For digits 125 and exp10 -1 the list is 125e-1, 1.25E+1, 000.125e2 and 12.5. The form without
  // an exponent is added last, which EntryTextsAgreeWithTheExactValue relies on.
  const int n = static_cast<int>(d.digits.size());
  out.push_back(d.digits + "e" + std::to_string(d.exp10));
  const int leading = d.exp10 + n - 1;
  // A negative exponent brings its own minus from to_string. A single digit gives a point with
  // nothing after it, such as 5.E+0, which the entry rules accept.
  out.push_back(d.digits.substr(0, 1) + "." + d.digits.substr(1) + (leading >= 0 ? "E+" : "E") +
                std::to_string(leading));
  out.push_back("000." + d.digits + "e" + std::to_string(d.exp10 + n));
  // The limits here and below keep the written-out zeros to a reasonable length; beyond them only
  // the exponent forms are returned.
  if (d.exp10 >= 0 && d.exp10 < 60) {
    out.push_back(d.digits + std::string(d.exp10, '0') + ".000");
  } else if (d.exp10 < 0 && -d.exp10 < 400) {
    // Zero or negative when the number is below 1: digits 125 with exp10 -5 give -2, so two zeros
    // follow the point in 0.00125.
    const int point = n + d.exp10;  // digits before the point
    if (point > 0) {
      out.push_back(d.digits.substr(0, point) + "." + d.digits.substr(point));
    } else {
      out.push_back(Cat({"0.", std::string(-point, '0'), d.digits}));
    }
  }
  return out;
}

// ---- The rules of the text -----------------------------------------------------------------

TEST(TextToReal, FollowsTheEntryRules) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  // clang-format off
  const Case cases[] = {
      {"0", true, 0},         {".", true, 0},         {"5.", true, 5},
      {".5", true, 0.5},      {"-.5", true, -0.5},    {"+5", true, 5},
      {"1234.5678", true, 1234.5678},                 {"12.5", true, 12.5},
      {"1e3", true, 1000},    {"1E+3", true, 1000},   {"25e-1", true, 2.5},
      {"-0", true, 0},        {"-0.0e99999", true, 0}, {".e5", true, 0},
      {"0.0", true, 0},       {"00012", true, 12},    {"-9999999999", true, -9999999999.0},
      {"99999999999", true, 99999999999.0},
      {"", false, 0},         {"+", false, 0},        {"-", false, 0},
      {"e5", false, 0},       {"1e", false, 0},       {"1e+", false, 0},
      {"1e-", false, 0},      {"..", false, 0},       {"1.2.3", false, 0},
      {" 1", false, 0},       {"1 ", false, 0},       {"1 2", false, 0},
      {"--1", false, 0},      {"+-1", false, 0},      {"1e5.0", false, 0},
      {"1x", false, 0},       {"0x10", false, 0},     {"$10", false, 0},
      {"1,5", false, 0},      {"inf", false, 0},      {"nan", false, 0},
      {"1e1e1", false, 0},    {"-e", false, 0},       {"1d5", false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    Real48 out = core::LargestMagnitude();
    EXPECT_EQ(Convert(c.text, out), c.ok) << '"' << c.text << '"';
    EXPECT_TRUE(SameBytes(out, Real48::FromDouble(c.value))) << '"' << c.text << "\" gave " << Show(out);
  }
}

TEST(TextToReal, StopsAtTheGivenLength) {
  // No terminator follows the array: with length 3 the x must not be looked at, and with length 4
  // it must cause a refusal.
  const uint8_t text[] = {'1', '2', '3', 'x'};
  Real48 out;
  EXPECT_TRUE(core::TextToReal(text, 3, out));
  EXPECT_EQ(out.ToDouble(), 123.0);
  EXPECT_FALSE(core::TextToReal(text, 4, out));
  EXPECT_FALSE(core::TextToReal(text, 0, out));
  EXPECT_FALSE(core::TextToReal(nullptr, 0, out));
  // A zero byte inside the length is a bad character, not the end of the text.
  const uint8_t nul[] = {'1', 0, '2'};
  EXPECT_FALSE(core::TextToReal(nul, 3, out));
}

TEST(TextToReal, RangeEndsOverflowAndFlush) {
  struct Case {
    std::string text;
    bool ok;
    Real48 value;
  };
  const Real48 largest = core::LargestMagnitude();
  const Real48 smallest = core::SmallestMagnitude();
  // clang-format off
  const Case cases[] = {
      {"1e39", false, Real48()},
      {"-1e39", false, Real48()},
      {"1.8e38", false, Real48()},
      {"1.7e38", true, Real48::FromDouble(1.7e38)},
      {Cat({"1", std::string(300, '0')}), false, Real48()},
      {"1e999999999999999999999", false, Real48()},
      {"1e-41", true, Real48()},
      {"-2e-39", true, Real48()},
      {"1e-999999999999999999999", true, Real48()},
      {Cat({"0.", std::string(300, '0'), "1"}), true, Real48()},
      {"2.9387358770557187699218413430556e-39", true, smallest},  // 2^-128, rounded digits
      {"-2.9387358770557187699218413430556e-39", true, -smallest},
      {"1.7014118346046923173168730371588e38", false, Real48()},   // 2^127
      {"1.70141183460314e38", true, largest},  // within half a unit of the largest
      {Cat({std::string(501, '0'), "12.5"}), true, Real48::FromDouble(12.5)},
      {Cat({"12.5", std::string(500, '0')}), true, Real48::FromDouble(12.5)},
      {Cat({"0.", std::string(20000, '0'), "125e20002"}), true, Real48::FromDouble(12.5)},
      {Cat({"125", std::string(20000, '0'), "e-20001"}), true, Real48::FromDouble(12.5)},
  };
  // clang-format on
  for (const Case& c : cases) {
    Real48 out;
    EXPECT_EQ(Convert(c.text, out), c.ok) << c.text.substr(0, 60);
    EXPECT_TRUE(SameBytes(out, c.value)) << c.text.substr(0, 60) << " gave " << Show(out);
  }
}

// ---- Correct rounding ---------------------------------------------------------------------

// Exact midpoints between neighbouring Real48 values, written out in full, and the same a hair
// above and below. Rounding strtod's nearest double again would get the hairs wrong (they are
// far closer to the midpoint than a double can tell), and the midpoint's long expansions test
// the exact road with every digit.
class Midpoints : public ::testing::Test {
 protected:
  struct Expect {
    bool ok;
    Real48 value;
  };

  // The expected outcome for sig * 2^exp, where sig may be one past the top of its binade because
  // CheckMidpoint passes sig + 1.
  static Expect Rounded(uint64_t sig, int exp) {  // sig in [2^39, 2^40]
    // The carry comes before the range checks. 2^40 at exp -168 thereby becomes the smallest value
    // instead of zero, and at exp 87 it becomes 2^127 and is refused.
    if (sig == kSigLimit) {
      sig = kSigMin;
      ++exp;
    }
    // Usable exponents run from -167 to 87, giving 1 to 255 here. Above that the text is refused;
    // below it the result is zero and still accepted.
    if (exp + 168 > 255) return {false, Real48()};
    if (exp + 168 < 1) return {true, Real48()};
    return {true, Join(false, sig, exp)};
  }

  // The decimal of (2 * sig + 1) * 2^(exp - 1).
  static Decimal MidpointDecimal(uint64_t sig, int exp) {
    Big n(2 * sig + 1);
    Decimal d;
    if (exp - 1 >= 0) {
      n.Shl(exp - 1);
    } else {
      // N * 2^-k equals N * 5^k * 10^-k, so the expansion is finite and no digit is lost. For sig
      // 2^39 and exp 0 this gives (2^40 + 1) * 5 = 5497558138885 with exp10 -1, that is
      // 549755813888.5.
      n.MulPow(5, 1 - exp);
      d.exp10 = exp - 1;
    }
    d.digits = n.ToDecimal();
    return d;
  }

  // Decimal d moved by one unit of a digit `extra` places below its last.
  static Decimal Nudge(const Decimal& d, int extra, bool up) {
    Big n = Big::FromDecimal(d.digits);
    // Makes room for the extra digits first: 125e-1 with extra 1 becomes 1250e-2, then 1251e-2 or
    // 1249e-2. The value must be non-zero, as Decrement needs.
    n.MulPow(10, extra);
    if (up) {
      n.MulAdd(1, 1);
    } else {
      n.Decrement();
    }
    return {n.ToDecimal(), d.exp10 - extra};
  }

  void CheckMidpoint(uint64_t sig, int exp) {
    const Decimal mid = MidpointDecimal(sig, exp);
    const Expect below = Rounded(sig, exp);
    const Expect above = Rounded(sig + 1, exp);
    const Expect tie = (sig & 1) == 0 ? below : above;
    struct Variant {
      Decimal d;
      Expect want;
    };
    std::vector<Variant> variants = {{mid, tie}};
    for (int extra : {1, 6, 40, 200}) {
      variants.push_back({Nudge(mid, extra, true), above});
      variants.push_back({Nudge(mid, extra, false), below});
    }
    for (const Variant& v : variants) {
      for (const std::string& text : Spellings(v.d)) {
        for (bool negative : {false, true}) {
          const std::string signed_text = (negative ? "-" : "") + text;
          Real48 out;
          const bool ok = Convert(signed_text, out);
          const Real48 want = negative ? -v.want.value : v.want.value;
          ASSERT_TRUE(ok == v.want.ok && SameBytes(out, want))
              << signed_text.substr(0, 80) << "... (" << signed_text.size() << " chars) gave " << Show(out)
              << (ok ? "" : " refused") << ", expected " << Show(want) << (v.want.ok ? "" : " refused");
        }
      }
    }
  }
};

TEST_F(Midpoints, AtTheEdgesOfTheRangeAndTheBinades) {
  const int exps[] = {-168, -167, -130, -100, -60, -39, -20, 0, 10, 30, 60, 86, 87};
  const uint64_t sigs[] = {kSigMin, kSigMin + 1, kSigLimit - 2, kSigLimit - 1, 0xABCDEF1234 | kSigMin};
  for (int exp : exps) {
    for (uint64_t sig : sigs) CheckMidpoint(sig, exp);
  }
}

TEST_F(Midpoints, RandomAcrossTheRange) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; ++i) {
    // Keeps 39 random bits and sets the top one, so sig stays within 2^39 to 2^40 - 1; exp covers
    // -168 to 87.
    const uint64_t sig = kSigMin | (rng() & (kSigMin - 1));
    const int exp = -168 + static_cast<int>(rng() % 256);
    CheckMidpoint(sig, exp);
  }
}

// Random texts of every shape, each result placed between its midpoints by the oracle.
TEST(TextToRealRounding, RandomTextsAreCorrectlyRounded) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 20000; ++i) {
    Decimal d;
    const int length = 1 + static_cast<int>(rng() % (i % 10 == 0 ? 180 : 25));
    for (int j = 0; j < length; ++j) d.digits.push_back(static_cast<char>('0' + rng() % 10));
    // Done after the fill so that the first digit is never zero: Spellings splits after it, and
    // VerifyRounding needs a positive value.
    d.digits[0] = static_cast<char>('1' + rng() % 9);
    if (rng() % 3 == 0) d.digits.append(rng() % 30, '0');
    const int n = static_cast<int>(d.digits.size());
    // Taking off n makes the magnitude independent of the digit count. The spread passes both ends
    // of the range, so refusals and flushes come up too.
    d.exp10 = -n + static_cast<int>(rng() % 84) - 40;  // leading digit near 10^-42..10^41
    const std::vector<std::string> texts = Spellings(d);
    const std::string& text = texts[rng() % texts.size()];
    Real48 out;
    const bool ok = Convert(text, out);
    const std::string failure = VerifyRounding(d, ok, out);
    ASSERT_EQ(failure, "") << text << " gave " << Show(out);
  }
}

// Short texts take the one-operation road; they must agree with the exact one.
TEST(TextToRealRounding, EntryTextsAgreeWithTheExactValue) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 11);
    Decimal d;
    for (int j = 0; j < digits; ++j) d.digits.push_back(static_cast<char>('0' + rng() % 10));
    d.digits[0] = static_cast<char>('1' + rng() % 9);
    // Puts the point anywhere from after the last digit to before the first: 125 can become
    // 125.000, 12.5, 1.25 or 0.125.
    d.exp10 = -static_cast<int>(rng() % (digits + 1));
    const std::string text = Spellings(d).back();
    Real48 out;
    const bool ok = Convert(text, out);
    ASSERT_EQ(VerifyRounding(d, ok, out), "") << text;
  }
}

// Short texts whose nearest double sits exactly on a 40-bit midpoint while their exact value
// does not: the nearest double rounded again (what strtod would give) is wrong for about half
// of them, and every one must still come out right.
TEST(TextToRealRounding, ShortTextsOnADoubleMidpointAreSettledExactly) {
  std::mt19937_64 rng(9);
  int found = 0;
  int naiveWrong = 0;
  for (int trial = 0; trial < 3000000 && found < 60; ++trial) {
    Decimal d;
    const int digits = 1 + static_cast<int>(rng() % 15);
    for (int j = 0; j < digits; ++j) d.digits.push_back(static_cast<char>('0' + rng() % 10));
    d.digits[0] = static_cast<char>('1' + rng() % 9);
    d.exp10 = static_cast<int>(rng() % 45) - 22;
    const std::string text = d.digits + "e" + std::to_string(d.exp10);
    const double nearest = std::strtod(text.c_str(), nullptr);
    uint64_t bits;
    std::memcpy(&bits, &nearest, sizeof bits);
    // A double has 53 significant bits, so 13 lie below a 40-bit significand. The pattern 1
    // followed by twelve zeros is exactly half a unit; about one random text in 8192 lands there.
    if ((bits & 0x1FFF) != 0x1000) continue;  // not on a 40-bit midpoint
    // Rebuilds the double exactly as M * 2^(e - 1075): the hidden bit is put back, and 1075 is the
    // bias 1023 plus 52 fraction bits. The value is positive, so the shift leaves no sign bit in
    // e. For 1.0 that is 2^52 * 2^-52.
    if (CompareDecimal(d, (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52),
                       static_cast<int>(bits >> 52) - 1075) == 0) {
      continue;  // exactly a midpoint: no trap
    }
    ++found;
    Real48 out;
    const bool ok = Convert(text, out);
    ASSERT_EQ(VerifyRounding(d, ok, out), "") << text;
    if (!SameBytes(out, Real48::FromDouble(nearest))) ++naiveWrong;
  }
  // Guards against an empty pass: the search must really find its 60 cases, and enough of them
  // must differ from the twice-rounded double.
  EXPECT_EQ(found, 60);
  EXPECT_GT(naiveWrong, 10);
}

// ---- Whole numbers ------------------------------------------------------------------------

TEST(TextToWhole, DecimalAndDollarHex) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // clang-format off
  const Case cases[] = {
      {"31", true, 31},
      {"   31", true, 31},
      {"-12", true, -12},
      {"+7", true, 7},
      {"$1F", true, 31},
      {"$1e", true, 30},
      {"  -$ff", true, -255},
      {"0", true, 0},
      {"000000000000000000255", true, 255},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"-$80000000", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$80000000", false, 0},
      {"$FFFFFFFF", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"31 ", false, 0},
      {"3 1", false, 0},
      {"- 1", false, 0},
      {"$ 1F", false, 0},
      {"1F", false, 0},
      {"$1G", false, 0},
      {"12.5", false, 0},
      {"1e2", false, 0},
      {"\t31", false, 0},
      {"$$1", false, 0},
      {"+-1", false, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A non-zero start shows that a refused text stores 0 in out.
    int32_t out = 12345;
    EXPECT_EQ(Whole(c.text, out), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(out, c.value) << '"' << c.text << '"';
  }
  int32_t out;
  EXPECT_FALSE(core::TextToWhole(nullptr, 0, out));
}

}  // namespace
