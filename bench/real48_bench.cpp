// Real48 arithmetic and the conversion from text, on operands that vary from one iteration to
// the next so that nothing folds away.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/real48.h"

namespace {

using core::Real48;

constexpr int kCount = 64;  // a power of two: the index wraps with a mask

struct Operands {
  Real48 a[kCount];
  Real48 b[kCount];
  Real48 positive[kCount];  // the magnitudes of a, for the root
};

const Operands& Mix() {
  static Operands ops = [] {
    Operands o;
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < kCount; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      const double x = static_cast<double>(seed >> 24) / static_cast<double>(1u << 20) - 4e6;
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      const double y = static_cast<double>(seed >> 34) / 1e4 + 0.5;
      o.a[i] = Real48::FromDouble(x);
      o.b[i] = Real48::FromDouble(i % 2 == 0 ? y : -y);
      o.positive[i] = core::Abs(o.a[i]);
    }
    return o;
  }();
  return ops;
}

// Each result goes to a slot of an array, as results go to registers, and DoNotOptimize is
// handed the slot's address (it also clobbers memory, so the store must happen). Handing it the
// six-byte value makes GCC spill the bytes one at a time and read them back as a word, and the
// stall that causes (longer than the operation) would be measured in place of the operation.
Real48 results[kCount];
bool verdicts[kCount];

#define QV_BINARY_BENCH(name, sink, expr)                        \
  void name(benchmark::State& state) {                           \
    const Operands& ops = Mix();                                 \
    unsigned i = 0;                                              \
    for (auto _ : state) {                                       \
      [[maybe_unused]] const Real48 a = ops.a[i & (kCount - 1)]; \
      [[maybe_unused]] const Real48 b = ops.b[i & (kCount - 1)]; \
      auto* slot = &sink[i & (kCount - 1)];                      \
      *slot = (expr);                                            \
      benchmark::DoNotOptimize(slot);                            \
      ++i;                                                       \
    }                                                            \
  }

QV_BINARY_BENCH(BM_Add, results, a + b)
QV_BINARY_BENCH(BM_Subtract, results, a - b)
QV_BINARY_BENCH(BM_Multiply, results, a* b)
QV_BINARY_BENCH(BM_Divide, results, a / b)
QV_BINARY_BENCH(BM_Compare, verdicts, a < b)
QV_BINARY_BENCH(BM_Sqrt, results, core::Sqrt(ops.positive[i & (kCount - 1)]))

BENCHMARK(BM_Add);
BENCHMARK(BM_Subtract);
BENCHMARK(BM_Multiply);
BENCHMARK(BM_Divide);
BENCHMARK(BM_Compare);
BENCHMARK(BM_Sqrt);

void RunText(benchmark::State& state, const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bytes);
    Real48* slot = &results[i & (kCount - 1)];
    verdicts[i & (kCount - 1)] = core::TextToReal(bytes, length, *slot);
    benchmark::DoNotOptimize(slot);
    ++i;
  }
}

// A typical entry, an entry with a fraction that no double holds exactly, a long text, and the
// rare text whose value sits a hair from a 40-bit midpoint and needs the exact comparison.
void BM_TextToRealEntry(benchmark::State& state) { RunText(state, "1234.5678"); }
void BM_TextToRealEleven(benchmark::State& state) { RunText(state, "-0.666666666"); }
void BM_TextToRealLong(benchmark::State& state) {
  RunText(state, "-31415926535.8979323846264338327950288419716939937510e-27");
}
void BM_TextToRealNearMidpoint(benchmark::State& state) {
  // (2 * 2^39 + 1) * 2^-41 written out in full, plus a trailing 1.
  RunText(state, "0.500000000000454747350886464118957519531251");
}
void BM_TextToWhole(benchmark::State& state) {
  const uint8_t text[] = {' ', '-', '$', '1', 'F'};
  for (auto _ : state) {
    int32_t n;
    bool ok = core::TextToWhole(text, 5, n);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_TextToRealEntry);
BENCHMARK(BM_TextToRealEleven);
BENCHMARK(BM_TextToRealLong);
BENCHMARK(BM_TextToRealNearMidpoint);
BENCHMARK(BM_TextToWhole);

}  // namespace
