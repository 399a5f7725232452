// The display format on a mix of the values a session shows: entries, money amounts, rates,
// fractions, tiny and huge results, negatives and zero.
#include <benchmark/benchmark.h>

#include "core/real48.h"
#include "popup/popup.h"

namespace {

using core::Real48;

const Real48* Mix() {
  static Real48 values[16];
  static bool made = false;
  if (!made) {
    const double literals[] = {
        0.0,   1234.5, -0.001,         99999999999.0, -9999999999.0, 3.14159265358979, 12345678.123456789,
        1e-9,  4e-11,  123456789012.0, 1e20,          -1e25,         1200.0,           0.0083333333,
        -87.95};
    int n = 0;
    for (double v : literals) values[n++] = Real48::FromDouble(v);
    values[n] = Real48::FromInt(2) / Real48::FromInt(3);
    made = true;
  }
  return values;
}

void BM_FormatNumber(benchmark::State& state) {
  const Real48* values = Mix();
  core::Line text;
  unsigned i = 0;
  for (auto _ : state) {
    popup::FormatNumber(values[i++ & 15], text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatNumber);

// One of the hardest: a value past 2^40 needs the wide division.
void BM_FormatNumberHuge(benchmark::State& state) {
  const Real48 v = core::LargestMagnitude();
  core::Line text;
  for (auto _ : state) {
    popup::FormatNumber(v, text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatNumberHuge);

}  // namespace
