// The display format: every value the calculator shows is 11 characters made here.
//
// A Real48 is m * 2^k with a 40-bit integer m, so its decimal expansion is finite and the one
// rounding can be done exactly in integers: to the 11th significant digit for a value of 1 or
// more, to the 10th decimal below that, half up on the magnitude. The rounded value is R * 10^u
// with R of at most 12 digits; from it comes the fixed-point working text (10 decimals, right-
// aligned in 22 characters), which is then stripped, cut and padded to 11.
#include <cstdint>

#include "popup/popup.h"

namespace popup {

namespace {

using u128 = unsigned __int128;

constexpr int Decimals = 10;
constexpr int WorkField = 22;
constexpr int Shown = 11;

// clang-format off
constexpr uint64_t Pow10[20] = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,
    100000ull,      1000000ull,      10000000ull,      100000000ull,      1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};

constexpr u128 Pow10Wide(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// Decimal digits of a non-zero value below 2^128.
int Digits(u128 v) {
  int d = 1;
  u128 p = 10;
  while (d < 39 && v >= p) {
    p *= 10;
    ++d;
  }
  return d;
}

int Digits(uint64_t v) {
  int d = 1;
  while (d < 20 && v >= Pow10[d]) ++d;
  return d;
}

// The value rounded once: shown = r * 10^u.
struct Rounded {
  uint64_t r;
  int u;
};
// clang-format on

// value = m * 2^k exactly, m < 2^40 (0 for zero).
Rounded RoundOnce(uint64_t m, int k) {
  if (m == 0) return {0, -Decimals};
  if (k >= 0) {
    // m >= 2^39 makes the value at least 5.4 * 10^11: always 12 or more whole digits.
    const u128 a = u128{m} << k;
    const int u = Digits(a) - 11;
    const u128 unit = Pow10Wide(u);
    u128 q = a / unit;
    if (2 * (a - q * unit) >= unit) ++q;
    return {static_cast<uint64_t>(q), u};
  }
  const int s = -k;
  const uint64_t whole = s >= 64 ? 0 : m >> s;
  const int u = whole == 0 ? -Decimals : Digits(whole) - 11;
  if (u >= 0) {
    // The whole part is below 2^40, so u is at most 2 and s below 40 here.
    const u128 unit = u128{Pow10[u]} << s;
    u128 q = u128{m} / unit;
    if (2 * (u128{m} - q * unit) >= unit) ++q;
    return {static_cast<uint64_t>(q), u};
  }
  // m * 10^10 < 2^74: for larger shifts even the rounding bit is gone.
  const u128 scaled = u128{m} * Pow10[-u];
  if (s > 80) return {0, u};
  const u128 q = (scaled >> s) + ((scaled >> (s - 1)) & 1);
  return {static_cast<uint64_t>(q), u};
}

// Writes v's digits ending just before end; returns where they start.
char* PutDigits(uint64_t v, char* end) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

}  // namespace

void FormatNumber(Real48 value, Line& text) {
  uint8_t b[6];
  value.ToBytes(b);
  const bool negative = value.IsNegative();
  uint64_t m = 0;
  if (b[0] != 0)
    m = (uint64_t{1} << 39) | (uint64_t{b[5] & 0x7Fu} << 32) | (uint64_t{b[4]} << 24) | (uint64_t{b[3]} << 16) |
        (uint64_t{b[2]} << 8) | b[1];
  const Rounded rounded = RoundOnce(m, int{b[0]} - 129 - 39);

  // The fixed-point text without its padding: sign, whole part, ".", ten decimals; at most
  // 1 + 39 + 1 + 10 characters.
  char digits[24];
  char* const digitsEnd = digits + sizeof digits;
  char fixed[64];
  int n = 0;
  if (negative) fixed[n++] = '-';
  uint64_t fraction = 0;
  int trailingZeros = 0;
  uint64_t whole = rounded.r;
  if (rounded.u >= 0) {
    trailingZeros = rounded.u;
  } else {
    const uint64_t unit = Pow10[-rounded.u];
    whole = rounded.r / unit;
    fraction = (rounded.r % unit) * Pow10[Decimals + rounded.u];
  }
  for (const char* d = PutDigits(whole, digitsEnd); d != digitsEnd; ++d) fixed[n++] = *d;
  for (int i = 0; i < trailingZeros; ++i) fixed[n++] = '0';
  fixed[n++] = '.';
  char* const fractionStart = digitsEnd - Decimals;
  for (char* d = PutDigits(fraction, digitsEnd); d != fractionStart;) *--d = '0';
  for (const char* d = fractionStart; d != digitsEnd; ++d) fixed[n++] = *d;

  // The working text, padded to 22 on the left and counted from 1: w(i) is its i-th character.
  const int pad = n < WorkField ? WorkField - n : 0;
  const auto w = [&](int i) { return i <= pad ? ' ' : fixed[i - pad - 1]; };
  int length = pad + n;

  const int point = pad + (n - Decimals);
  uint8_t out[Shown];
  int first = 1;  // first character kept
  if (point > WorkField) {
    // The point lies past the field, where no stripping applies: the sign and the whole part,
    // cut like any whole part too long to show.
    length = Shown;
  } else {
    // Strip the zeros after the point, and the point itself when only zeros follow it.
    int last = point;
    for (int i = point; i <= WorkField; ++i)
      if (w(i) != '0' && w(i) != ' ') last = i;
    if (last == point) last = point - 1;
    if (last != WorkField) length = last;
    // Drop the padding.
    for (int i = 1; i <= point && i <= length; ++i)
      if (w(i) == ' ') first = i + 1;
  }
  // Cut on the right (never rounded) to 11, then pad on the left to 11.
  int kept = length - first + 1;
  if (kept > Shown) kept = Shown;
  const int spaces = Shown - kept;
  for (int i = 0; i < spaces; ++i) out[i] = ' ';
  for (int i = 0; i < kept; ++i) out[spaces + i] = static_cast<uint8_t>(w(first + i));
  text.Assign(Chars(out, Shown));
}

}  // namespace popup
