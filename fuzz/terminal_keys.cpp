// The key decoder on any bytes a terminal could send, in any pieces and with any gaps between
// them: no crash, nothing held beyond capacity, and every key word it gives decodes back from
// the bytes a terminal would send for it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/overlay/keys.h"

using namespace platform::overlay;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void RoundTrip(uint16_t word) {
  uint8_t bytes[8];
  const size_t n = EncodeKeyWord(word, (word & 1) != 0, 0x7F, bytes);
  if (n == 0 || (n == 1 && bytes[0] == 0x1B)) return;  // no such key, or Esc (known by its gap)
  const Decoded d = DecodeKey(bytes, n);
  Check(d.kind == Decoded::Key && d.used == n && d.word == word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static KeyDecoder decoder;
  decoder.Clear();
  // The hot key in each of its kinds, chosen by the input's first byte.
  static const char* const Names[] = {"M-c", "C-M-c", "F12", "S-F1", "M-F5", "C-F3", "M-7"};
  platform::kit::HotKey hot;
  if (size > 0) platform::kit::ParseHotKey(Names[data[0] % (sizeof Names / sizeof Names[0])], hot);
  HotKeyScanner hotKeys, pressed;
  BurstMeter bursts;
  int64_t now = 0;
  size_t i = 0;
  while (i < size) {
    // A control byte says how long the next piece is and how long after the last it came.
    const uint8_t control = data[i++];
    const size_t piece = control & 15;
    now += (control >> 4) * 7;
    const size_t n = piece < size - i ? piece : size - i;
    Check(hotKeys.Find(data + i, n, hot, (control & 8) != 0) <= n);
    // The burst rule over the same pieces: a press found is a whole hot key within them.
    bursts.Read(n, now, (control & 4) == 0);
    const size_t press =
        FindPressedHotKey(pressed, data + i, n, hot, (control & 8) != 0, bursts.Before(n), control & 3);
    Check(press == n || press + pressed.Length() <= n);
    decoder.Feed(data + i, n, now);
    i += n;
    uint16_t word;
    while (decoder.Next(word, now)) RoundTrip(word);
    Check(decoder.Held() <= KeyDecoder::Capacity);
    const int wait = decoder.WaitMs(now);
    Check(wait >= -1 && wait <= LoneEscMs);
  }
  uint16_t word;
  while (decoder.Next(word, now + LoneEscMs)) RoundTrip(word);
  Check(decoder.Held() == 0);  // after the wait nothing is left half-read
  return 0;
}
