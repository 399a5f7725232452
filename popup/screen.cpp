// Screen access: the only road from the calculator to the screen and the keyboard.
//
// Text goes straight into the video buffer, two bytes a cell (attribute stored first, then the
// character), at (row - 1) * 160 + (column - 1) * 2. Callers keep their texts on the screen, but
// a position is a 16-bit value from wherever: offsets are computed wide, cells that fall before
// the buffer are dropped and a text stops at the buffer's end, so no position writes anything
// but video memory.
//
// Keys come from the BIOS as words (character, scan code) and leave here as characters: an
// extended key is the pair 27, scan code, and the scan code waits here until it is read.
#include <cstdint>

#include "platform/machine.h"
#include "popup/popup.h"

namespace popup {

FarAddress VideoBuffer{platform::ColourVideoSegment, 0};
char AdapterKind = 'C';
uint8_t NormalAttr = 0x17;
uint8_t FrameAttr = 0x30;
uint8_t HighlightAttr = 0x07;
bool FrameWriting = false;
bool HighlightWriting = false;
uint8_t CurrentAttr = 0x17;
uint8_t BellChar = 7;
uint8_t FrameChars[6];
uint8_t ScreenCopy[4096];
uint8_t KeyChar;
uint8_t ScanChar;

namespace {

constexpr int MaxWrite = 80;
constexpr int32_t RowBytes = ScreenColumns * 2;

struct AdapterDefaults {
  uint16_t segment;
  char kind;
  uint8_t normal, frame, highlight;
};
constexpr AdapterDefaults Monochrome{platform::MonoVideoSegment, 'M', 0x02, 0x70, 0x01};
constexpr AdapterDefaults Colour{platform::ColourVideoSegment, 'C', 0x17, 0x30, 0x07};

// The second character of an extended key, taken from the BIOS but not yet read.
bool scanKept = false;
uint8_t keptScan = 0;

void Store(Chars text, int16_t column, int16_t row) {
  const int n = text.length < 0 ? 0 : (text.length > MaxWrite ? MaxWrite : text.length);
  const int32_t start = (int32_t{row} - 1) * RowBytes + (int32_t{column} - 1) * 2;
  for (int i = 0; i < n; ++i) {
    const int32_t p = start + 2 * i;
    if (p < 0) continue;
    if (p >= platform::VideoBytes) break;
    const auto at = static_cast<uint16_t>(VideoBuffer.offset + p);
    platform::PokeByte(VideoBuffer.segment, static_cast<uint16_t>(at + 1), CurrentAttr);
    platform::PokeByte(VideoBuffer.segment, at, text[static_cast<int16_t>(i)]);
  }
}

// One character from the keyboard: the kept scan code first, else the next BIOS key word.
uint8_t ReadChar() {
  if (scanKept) {
    scanKept = false;
    return keptScan;
  }
  const uint16_t word = platform::ReadKeyWord();
  if (word == 0) return 3;  // Ctrl-Break
  const auto ch = static_cast<uint8_t>(word & 0xFF);
  if (ch != 0) return ch;
  keptScan = static_cast<uint8_t>(word >> 8);
  scanKept = true;
  return 27;
}

}  // namespace

void ScreenSetup() {
  BellChar = 7;
  HighlightWriting = false;
  FrameWriting = false;
  const AdapterDefaults& d = ((platform::EquipmentWord() >> 4) & 3) == 3 ? Monochrome : Colour;
  VideoBuffer = {d.segment, 0};
  AdapterKind = d.kind;
  NormalAttr = d.normal;
  FrameAttr = d.frame;
  HighlightAttr = d.highlight;
  SelectAttr();
  // Nothing typed before installation belongs to a pair this copy has begun to read.
  scanKept = false;
}

void InitFrameChars() {
  static constexpr uint8_t Double[6] = {201, 187, 200, 188, 205, 186};
  for (int i = 0; i < 6; ++i) FrameChars[i] = Double[i];
}

void SelectAttr() {
  if (FrameWriting) CurrentAttr = FrameAttr;
  if (HighlightWriting) CurrentAttr = HighlightAttr;
  if (!FrameWriting && !HighlightWriting) CurrentAttr = NormalAttr;
}

void WriteAt(Chars text, int16_t column, int16_t row) {
  SelectAttr();
  Store(text, column, row);
}

void WriteAtCurrent(Chars text, int16_t column, int16_t row) { Store(text, column, row); }

void PlaceCursor(int16_t column, int16_t row) {
  const auto c = static_cast<uint8_t>(column & 0xFF);
  const auto r = static_cast<uint8_t>(row & 0xFF);
  if (c < 1 || c > ScreenColumns || r < 1 || r > ScreenRows) return;
  platform::SetCursor(static_cast<uint8_t>(c - 1), static_cast<uint8_t>(r - 1));
}

void ReadCursor(int16_t& column, int16_t& row) {
  uint8_t c = 0, r = 0;
  platform::GetCursor(c, r);
  column = static_cast<int16_t>(c + 1);
  row = static_cast<int16_t>(r + 1);
}

void Beep(uint16_t pauseMs) {
  platform::TeletypeOut(BellChar);
  platform::DelayMs(pauseMs);
}

void WaitKey(int16_t column, int16_t row) {
  PlaceCursor(static_cast<int16_t>(column + 10), row);
  ScanChar = 0;
  // The machine blocks until a key comes; the loop only guards against a wake-up with none.
  while (!KeyWaiting()) platform::WaitForKey();
  KeyChar = ReadChar();
  if (KeyChar == 27 && KeyWaiting()) ScanChar = ReadChar();
}

bool KeyWaiting() { return scanKept || platform::KeyAvailable(); }

void SaveScreen() { platform::CopyFromMemory(VideoBuffer.segment, VideoBuffer.offset, ScreenCopy, sizeof ScreenCopy); }

void RestoreScreen() { platform::CopyToMemory(VideoBuffer.segment, VideoBuffer.offset, ScreenCopy, sizeof ScreenCopy); }

}  // namespace popup
