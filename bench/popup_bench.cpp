// One whole activation on the headless machine: the screen copy, the pick-up of the number
// under the cursor, the panel, twenty cycles of entry and chain arithmetic (the tape filling
// and scrolling), and Trans with its restore and typing. Only Popup itself is timed; resetting
// the machine and queueing the keys between activations are not.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "popup/popup.h"

namespace {

namespace headless = platform::headless;

// Twenty cycles, each a number and a command, then Trans.
constexpr const char* Keys =
    "12.5 + 3 * 4 - 1.25 / 2 Enter 7 + 8 F3 9 * 3 F4 100 + 10 M-F1 Enter 5 * M-F4 3 Enter "
    "4 Enter 16 S-F1 2 F2 1 M-F5 S-F3 F1";

void BM_Activation(benchmark::State& state) {
  for (auto _ : state) {
    headless::Reset();
    core::InitRegisters();
    popup::LoadKeyTable();
    popup::ScreenSetup();
    popup::InitFrameChars();
    headless::LoadScreen("Invoice total 1200.75 due\n", 0x07);
    headless::PlaceCursor1(22, 1);
    headless::QueueKeys(Keys);
    const auto start = std::chrono::steady_clock::now();
    popup::Popup();
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (headless::KeysPending() != 0 || headless::KeysStarved() != 0)
      state.SkipWithError("the keys did not end the activation");
  }
}
BENCHMARK(BM_Activation)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
