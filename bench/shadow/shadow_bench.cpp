// The shadow on its own: how fast it takes an application's output (plain text, and text with a
// colour change on every character, the case where each cell gets a pen of its own), and how
// much memory its grids and tables take on a large screen.
#include <benchmark/benchmark.h>

#include <string>

#include <cstring>
#include <vector>

#include "platform/overlay/display.h"
#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"

namespace {

using namespace platform::vt;
using namespace platform::overlay;

std::string Plain() {
  std::string text;
  for (int line = 0; text.size() < (1 << 20); ++line)
    text += "line " + std::to_string(line) + " of plain text, as a compiler or a log writes it, to the edge\r\n";
  return text;
}

std::string Coloured() {
  static constexpr const char* Forms[] = {"\x1b[3%dm",        "\x1b[38;5;%dm",         "\x1b[38:5:%dm",
                                          "\x1b[1;9%dm",      "\x1b[38;2;%d;100;200m", "\x1b[48:2::%d:20:30m",
                                          "\x1b[4:3;58;5;%dm"};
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

void Feed(benchmark::State& state, const std::string& text, bool history = false) {
  AppScreen screen;
  if (!screen.Open(25, 80) || !screen.SetKeepsHistory(history)) state.SkipWithError("no memory");
  for (auto _ : state) screen.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ShadowPlainText(benchmark::State& state) { Feed(state, Plain()); }
void BM_ShadowColourOnEveryCharacter(benchmark::State& state) { Feed(state, Coloured()); }
BENCHMARK(BM_ShadowPlainText)->Unit(benchmark::kMillisecond);
// Under GNU screen every line that scrolls off the top is kept (history.h).
void BM_ShadowPlainTextKeepingHistory(benchmark::State& state) { Feed(state, Plain(), true); }
BENCHMARK(BM_ShadowPlainTextKeepingHistory)->Unit(benchmark::kMillisecond);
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

// The host's drawing for one pop-up over an application's alternate screen full of colour: the
// calculator's window drawn over it (every cell of the window the calculator's), then the
// window's cells drawn again from the shadow with their pens. The bytes go to a buffer.
void BM_PopupOverColourScreen(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
  AppScreen app;
  if (!app.Open(rows, cols)) state.SkipWithError("no memory");
  const std::string text = "\x1b[?1049h" + Coloured();
  app.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  static Caps caps;
  if (!LoadCaps(caps, "xterm-256color", nullptr)) AnsiCaps(caps);
  static std::string sent;
  Display display;
  display.Init(
      &caps, [](const char* b, size_t n, void*) { sent.append(b, n); }, nullptr);
  display.SetSource(&app);
  std::vector<Cell> frame(static_cast<size_t>(rows) * cols);
  uint8_t video[4000], written[2000];
  const WindowPlace place = PlaceWindow(rows, cols, app.CursorRow(), app.CursorCol());
  CopyWindowToVideo(app, place, video);
  for (int i = 0; i < 4000; i += 2) video[i] = static_cast<uint8_t>('A' + i % 26), video[i + 1] = 0x1E;
  std::memset(written, 1, sizeof written);
  const Overlay overlay{place, video, written, 256};
  size_t bytes = 0;
  for (auto _ : state) {
    sent.clear();
    ComposeFrame(app, nullptr, frame.data(), rows, cols);
    display.Adopt(frame.data(), rows, cols, app.Modes());
    ComposeFrame(app, &overlay, frame.data(), rows, cols);
    display.Frame(frame.data(), 0, 0, true, InputModes{});
    ComposeFrame(app, nullptr, frame.data(), rows, cols);
    display.Frame(frame.data(), app.CursorRow(), app.CursorCol(), true, app.Modes());
    bytes = sent.size();
  }
  state.counters["bytes_sent"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PopupOverColourScreen)->Args({25, 80})->Args({100, 300})->Unit(benchmark::kMicrosecond);

}  // namespace
