// Whatever the application's screen holds and whatever keys come, an activation ends, puts
// every byte of video memory and the cursor back, and types at most one display text.
//
// Input: the cursor's column and row bytes, 80 characters for the cursor's row, then key words
// (character, scan code). When the keys run out the machine answers every wait with Esc.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "platform/headless/headless.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "popup/popup.h"

namespace {

namespace headless = platform::headless;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz_popup_activation: %s\n", what);
    std::abort();
  }
}

constexpr size_t MaxKeys = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  headless::Reset();
  core::InitRegisters();
  popup::LoadKeyTable();
  popup::ScreenSetup();
  popup::InitFrameChars();
  headless::LoadScreen("", 0x07);
  const uint8_t column = data[0], row = data[1];
  data += 2;
  size -= 2;
  const size_t rowBytes = size < 80 ? size : 80;
  for (size_t i = 0; i < rowBytes; ++i)
    platform::PokeByte(platform::ColourVideoSegment, static_cast<uint16_t>((row % 25) * 160 + i * 2), data[i]);
  data += rowBytes;
  size -= rowBytes;
  platform::SetCursor(column, row);
  for (size_t i = 0; i + 1 < size && i / 2 < MaxKeys; i += 2)
    headless::QueueKey(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));

  uint8_t before[platform::VideoBytes];
  std::memcpy(before, platform::memory::Video, sizeof before);
  popup::Popup();

  Check(std::memcmp(before, platform::memory::Video, sizeof before) == 0, "video memory not restored");
  uint8_t c = 0, r = 0;
  platform::GetCursor(c, r);
  Check(c == column && r == row, "cursor not restored");
  Check(headless::KeyboardBuffer().size() <= 11, "more typed than a display text");
  Check(!popup::FrameWriting && !popup::HighlightWriting, "an attribute flag left on");
  return 0;
}
