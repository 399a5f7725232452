// The shadow on its own: how fast it takes an application's output (plain text, and text with a
// colour change on every character, the case where each cell gets a pen of its own), and how
// much memory its grids and tables take on a large screen.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/terminal/screen.h"

namespace {

using platform::terminal::AppScreen;

std::string Plain() {
  std::string text;
  for (int line = 0; text.size() < (1 << 20); ++line)
    text += "line " + std::to_string(line) + " of plain text, as a compiler or a log writes it, to the edge\r\n";
  return text;
}

std::string Coloured() {
  static constexpr const char* Forms[] = {"\x1b[3%dm", "\x1b[38;5;%dm", "\x1b[38:5:%dm", "\x1b[1;9%dm",
                                          "\x1b[38;2;%d;100;200m", "\x1b[48:2::%d:20:30m", "\x1b[4:3;58;5;%dm"};
  static constexpr int Values[] = {8, 256, 256, 8, 256, 256, 256};
  const std::string chars = "The quick brown fox jumps over the lazy dog, 0123456789 times; ";
  std::string text;
  char sgr[32];
  for (int n = 0; text.size() < (1 << 20);) {
    for (char c : chars) {
      ++n;
      std::snprintf(sgr, sizeof sgr, Forms[n % 7], n % Values[n % 7]);
      text += sgr;
      text += c;
    }
    text += "\x1b[m\r\n";
  }
  return text;
}

void Feed(benchmark::State& state, const std::string& text) {
  AppScreen screen;
  if (!screen.Open(25, 80)) state.SkipWithError("no memory");
  for (auto _ : state) screen.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ShadowPlainText(benchmark::State& state) { Feed(state, Plain()); }
void BM_ShadowColourOnEveryCharacter(benchmark::State& state) { Feed(state, Coloured()); }
BENCHMARK(BM_ShadowPlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShadowColourOnEveryCharacter)->Unit(benchmark::kMillisecond);

// Memory of a 300x100 screen, both grids with their tables, after a screenful of pens.
void BM_ShadowMemory300x100(benchmark::State& state) {
  AppScreen screen;
  if (!screen.Open(100, 300)) state.SkipWithError("no memory");
  const std::string text = Coloured();
  screen.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (auto _ : state) benchmark::DoNotOptimize(screen.Bytes());
  state.counters["bytes"] = static_cast<double>(screen.Bytes());
  state.counters["bytes_per_cell"] = static_cast<double>(screen.Bytes()) / (2 * 300 * 100);
}
BENCHMARK(BM_ShadowMemory300x100)->Iterations(1);

}  // namespace
