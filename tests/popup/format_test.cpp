// The display format: the worked examples, the rounding on the exact binary value, the values
// too large for the working field, and a comparison with a slow decimal-string reference over
// the whole range of the type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/real48.h"
#include "popup/popup.h"

namespace {

using core::Real48;

std::string Format(Real48 value) {
  core::Line text;
  text.Assign("leftover text longer than eleven");
  popup::FormatNumber(value, text);
  return std::string(reinterpret_cast<const char*>(text.Data()), text.Length());
}

Real48 R(double v) { return Real48::FromDouble(v); }

struct Example {
  const char* name;
  Real48 value;
  const char* shown;
};

TEST(FormatNumber, WorkedExamples) {
  const Real48 two = R(2), three = R(3), hundred = R(100);
  // clang-format off
  const Example examples[] = {
      {"1234.5", R(1234.5), "     1234.5"},
      {"-1234.5", R(-1234.5), "    -1234.5"},
      {"-0.001", R(-0.001), "     -0.001"},
      {"0", Real48(), "          0"},
      {"1", R(1), "          1"},
      {"0.5", R(0.5), "        0.5"},
      {"12.5", R(12.5), "       12.5"},
      {"99999999999", R(99999999999.0), "99999999999"},
      {"-9999999999", R(-9999999999.0), "-9999999999"},
      {"2/3", two / three, "0.666666666"},
      {"100/3", hundred / three, "33.33333333"},
      {"3.14159265358979", R(3.14159265358979), "3.141592653"},
      {"123.456789123", R(123.456789123), "123.4567891"},
      {"12345678.123456789", R(12345678.123456789), "12345678.12"},
      {"123456789012", R(123456789012.0), "12345678901"},
      {"10^20", R(1e20), "10000000000"},
      {"10^-9", R(1e-9), "0.000000001"},
      {"10^-10", R(1e-10), "0.000000000"},
      {"-10^-9", R(-1e-9), "-0.00000000"},
      {"4 x 10^-11", R(4e-11), "          0"},
      {"-10^-11", R(-1e-11), "         -0"},
      {"1.10", R(1.10), "        1.1"},
      {"0.6666666666666", R(0.6666666666666), "0.666666666"},
  };
  // clang-format on
  for (const Example& e : examples) EXPECT_EQ(Format(e.value), e.shown) << e.name;
}

TEST(FormatNumber, RoundsTheBinaryValueOnceHalfUp) {
  // clang-format off
  const Example cases[] = {
      // The nearest Real48 to 0.99999999995 lies just below the half: it rounds down.
      {"0.99999999995", R(0.99999999995), "0.999999999"},
      {"0.99999999996", R(0.99999999996), "          1"},
      {"1 + 2^-34", R(1.0 + 0x1p-34), "1.000000000"},  // 1.0000000000582: up at the 10th decimal
      {"1 + 2^-35", R(1.0 + 0x1p-35), "          1"},  // 1.0000000000291: down
      // An exact tie at the 11th significant digit goes up, where ties-to-even would not.
      {"123456789025", R(123456789025.0), "12345678903"},
      // The carry makes a 12-digit whole part, cut like any other.
      {"99999999999.5", R(99999999999.5), "10000000000"},
      {"2^-128", core::SmallestMagnitude(), "          0"},
      {"-2^-128", -core::SmallestMagnitude(), "         -0"},
  };
  // clang-format on
  for (const Example& e : cases) EXPECT_EQ(Format(e.value), e.shown) << e.name;
}

// Past the working field the sign and the whole part show, cut to 11 characters.
TEST(FormatNumber, ValuesPastTheFieldShowTheirWholePartCut) {
  // clang-format off
  const Example cases[] = {
      {"10^21", R(1e21), "10000000000"},
      {"1.2345678901234e23", R(1.2345678901234e23), "12345678901"},
      {"-10^20", R(-1e20), "-1000000000"},
      {"-1.23456789012e20", R(-1.23456789012e20), "-1234567890"},
      {"largest", core::LargestMagnitude(), "17014118346"},
      {"-largest", -core::LargestMagnitude(), "-1701411834"},
  };
  // clang-format on
  for (const Example& e : cases) EXPECT_EQ(Format(e.value), e.shown) << e.name;
}

TEST(FormatNumber, TrimmedTexts) {
  core::Line text;
  popup::FormatNumber(R(-0.001), text);
  popup::TrimTrailing(text);
  popup::TrimLeading(text);
  EXPECT_TRUE(text == core::Chars("-0.001"));
  popup::FormatNumber(Real48(), text);
  popup::TrimTrailing(text);
  popup::TrimLeading(text);
  EXPECT_TRUE(text == core::Chars("0"));
}

// ---- The reference: exact decimal digits by schoolbook arithmetic on digit strings ---------

// Decimal digits (most significant first) of n times k.
std::string Times(const std::string& n, unsigned k) {
  std::string out(n.size(), '0');
  unsigned carry = 0;
  for (size_t i = n.size(); i-- > 0;) {
    const unsigned d = static_cast<unsigned>(n[i] - '0') * k + carry;
    out[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  while (carry) {
    out.insert(out.begin(), static_cast<char>('0' + carry % 10));
    carry /= 10;
  }
  return out;
}

// Adds 1 to the decimal digits n.
std::string PlusOne(std::string n) {
  size_t i = n.size();
  while (i > 0 && n[i - 1] == '9') n[--i] = '0';
  if (i == 0) return "1" + n;
  ++n[i - 1];
  return n;
}

std::string ReferenceFormat(Real48 value) {
  uint8_t b[6];
  value.ToBytes(b);
  std::string whole = "0", fraction;  // the exact expansion
  if (b[0] != 0) {
    uint64_t m = (uint64_t{1} << 39) | (uint64_t{b[5] & 0x7Fu} << 32) | (uint64_t{b[4]} << 24) |
                 (uint64_t{b[3]} << 16) | (uint64_t{b[2]} << 8) | b[1];
    std::string n = std::to_string(m);
    const int k = b[0] - 168;
    // m * 2^k, or m * 5^s / 10^s for k = -s.
    for (int i = 0; i < (k < 0 ? -k : k); ++i) n = Times(n, k < 0 ? 5 : 2);
    const size_t s = k < 0 ? static_cast<size_t>(-k) : 0;
    if (n.size() <= s) n.insert(0, s - n.size() + 1, '0');
    whole = n.substr(0, n.size() - s);
    fraction = n.substr(n.size() - s);
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.empty()) whole = "0";
  }
  // Keep 11 significant digits of a whole part, else 10 decimals; the next digit rounds.
  const int keepFraction = whole != "0" ? 11 - static_cast<int>(whole.size()) : 10;
  std::string digits = whole + fraction + std::string(64, '0');
  const size_t kept = whole.size() + keepFraction;  // may reach back into the whole part
  const bool up = digits[kept] >= '5';
  std::string shown = digits.substr(0, kept);
  if (up) shown = PlusOne(shown);
  std::string w, f;
  if (keepFraction >= 0) {
    w = shown.substr(0, shown.size() - keepFraction);
    f = shown.substr(shown.size() - keepFraction) + std::string(10 - keepFraction, '0');
  } else {
    w = shown + std::string(-keepFraction, '0');
    f = std::string(10, '0');
  }
  w.erase(0, w.find_first_not_of('0'));
  if (w.empty()) w = "0";
  std::string text = (value.IsNegative() ? "-" : "") + w + "." + f;
  if (text.size() < 22) text.insert(0, 22 - text.size(), ' ');

  const size_t p = text.find('.') + 1;
  if (p > 22) return text.substr(0, 11);
  size_t last = p;
  for (size_t i = p; i <= 22; ++i)
    if (text[i - 1] != '0' && text[i - 1] != ' ') last = i;
  if (last == p) last = p - 1;
  if (last != 22) text.resize(last);
  const size_t space = text.substr(0, p).rfind(' ');
  if (space != std::string::npos) text.erase(0, space + 1);
  if (text.size() > 11) text.resize(11);
  if (text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return text;
}

TEST(FormatNumber, MatchesTheDecimalReferenceAcrossTheRange) {
  std::mt19937_64 random(20240611);
  const auto check = [](Real48 v) {
    const std::string shown = Format(v);
    ASSERT_EQ(shown.size(), 11u);
    ASSERT_EQ(shown, ReferenceFormat(v)) << v.ToDouble();
  };
  for (int i = 0; i < 20000; ++i) {
    uint8_t b[6];
    const uint64_t bits = random();
    for (int k = 1; k < 6; ++k) b[k] = static_cast<uint8_t>(bits >> (8 * k));
    // Half the values from the exponents where digits show, half from the whole range.
    b[0] = i % 2 ? static_cast<uint8_t>(1 + bits % 255) : static_cast<uint8_t>(129 - 40 + bits % 82);
    check(Real48::FromBytes(b));
  }
  // Neighbours of the decimal places where rounding and cutting change.
  for (int e = -12; e <= 22; ++e) {
    const double p = std::pow(10.0, e);
    for (double f : {1.0, 5.0, 9.99999999995, 9.9999999999, 0.5}) {
      for (double sign : {1.0, -1.0}) {
        const Real48 v = R(sign * f * p);
        uint8_t b[6];
        v.ToBytes(b);
        check(v);
        for (int step : {-1, 1}) {  // one unit in the last place either way
          uint64_t low = 0;
          for (int k = 1; k < 5; ++k) low |= uint64_t{b[k]} << (8 * (k - 1));
          low = (low + static_cast<uint64_t>(step)) & 0xFFFFFFFF;
          uint8_t n[6] = {b[0], 0, 0, 0, 0, b[5]};
          for (int k = 1; k < 5; ++k) n[k] = static_cast<uint8_t>(low >> (8 * (k - 1)));
          check(Real48::FromBytes(n));
        }
      }
    }
  }
}

}  // namespace
