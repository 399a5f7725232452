// The searches for N and for the rate on a 30-year monthly mortgage (PV 250000 at 0.5% a
// month, paid by 1498.88): 360 periods, so SolvePeriods scans 360 steps before it halves.
//
// Every step of a search is one payment, whose cost is one logarithm and one exponential
// (inside Power) and a dozen Real48 operations. The floor is those logarithms and
// exponentials alone, in double, as many as the search made; each search benchmark measures
// it in the same run and reports floor_ns, best_ns (the best single search, its set-up of
// the registers included) and ratio, best_ns / floor_ns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"

namespace {

using core::Real48;
namespace headless = platform::headless;

void Prepare() {
  headless::Reset();
  popup::ScreenSetup();
  core::InitRegisters();
}

void Mortgage(bool forRate) {
  core::N = forRate ? Real48::FromInt(360) : Real48();
  core::Rate = forRate ? Real48() : Real48::FromDouble(0.5);
  core::PV = Real48::FromInt(250000);
  core::FV = Real48();
  core::PMT = Real48::FromDouble(1498.88);
  core::AnnuityMode = 'B';
}

// The payments one search computes: its start, its scan steps (one per whole period or
// percentage point passed) and its halving steps, each of which polls the keyboard once
// before the last poll that looks for a key to discard.
int PaymentsOf(bool forRate) {
  Prepare();
  Mortgage(forRate);
  const int pollsBefore = headless::KeyTests();
  if (forRate)
    core::SolveRate();
  else
    core::SolvePeriods();
  const int halving = headless::KeyTests() - pollsBefore - 1;
  const int scan = forRate ? static_cast<int>(std::ceil(core::Rate.ToDouble() - 0.001))
                           : static_cast<int>(std::ceil(core::N.ToDouble())) - 1;
  return 1 + scan + halving;
}

// Nanoseconds of `count` logarithms and exponentials in double, the best of a few rounds.
double FloorNs(int count) {
  double best = 1e300;
  volatile double sink = 0;
  for (int round = 0; round < 200; ++round) {
    const auto start = std::chrono::steady_clock::now();
    double acc = 0;
    for (int i = 0; i < count; ++i) {
      double v = 1.005 + i * 1e-9;
      benchmark::DoNotOptimize(v);
      acc += std::exp(std::log(v) * (i + 1));
    }
    sink = sink + acc;
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (ns < best) best = ns;
  }
  return best;
}

void RunSearch(bool forRate) {
  Prepare();
  Mortgage(forRate);
  if (forRate)
    core::SolveRate();
  else
    core::SolvePeriods();
  benchmark::DoNotOptimize(core::X);
}

// Nanoseconds of one search, set-up included, the best of a few rounds: the ratio compares
// it with the floor measured the same way.
double SearchNs(bool forRate) {
  double best = 1e300;
  for (int round = 0; round < 200; ++round) {
    const auto start = std::chrono::steady_clock::now();
    RunSearch(forRate);
    const auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (ns < best) best = ns;
  }
  return best;
}

void Search(benchmark::State& state, bool forRate) {
  const int payments = PaymentsOf(forRate);
  for (auto _ : state) RunSearch(forRate);
  const double floor = FloorNs(payments);
  const double search = SearchNs(forRate);
  state.counters["payments"] = payments;
  state.counters["floor_ns"] = floor;
  state.counters["best_ns"] = search;
  state.counters["ratio"] = search / floor;
}

void BM_SolvePeriods360(benchmark::State& state) { Search(state, false); }
BENCHMARK(BM_SolvePeriods360)->Unit(benchmark::kMicrosecond);

void BM_SolveRate360(benchmark::State& state) { Search(state, true); }
BENCHMARK(BM_SolveRate360)->Unit(benchmark::kMicrosecond);

// The floor on its own, for the same 360-period search: logarithm and exponential in double.
void BM_LogExpFloor(benchmark::State& state) {
  const int payments = PaymentsOf(false);
  for (auto _ : state) {
    double acc = 0;
    for (int i = 0; i < payments; ++i) {
      double v = 1.005 + i * 1e-9;
      benchmark::DoNotOptimize(v);
      acc += std::exp(std::log(v) * (i + 1));
    }
    benchmark::DoNotOptimize(acc);
  }
  state.counters["payments"] = payments;
}
BENCHMARK(BM_LogExpFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
