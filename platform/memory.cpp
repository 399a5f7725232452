// Segment:offset memory of the machine and the BIOS services that live in it: the keyboard
// ring (interrupt 16h reads it, the machine's key source fills it) and the cursor (interrupt
// 10h keeps it in the data area word at 0050h, as the BIOS does for page 0).
#include <algorithm>
#include <cstring>

#include "platform/memory.h"

namespace platform {
namespace memory {

uint8_t BiosData[BiosDataBytes];
uint8_t Video[VideoBytes];
uint8_t VideoWritten[VideoBytes / 2];

namespace {

// The marks of the copies of video memory taken, newest last: a copy is known by where it was
// put and what it covers. A copy never put back (the help viewer leaves without its screen when
// it has no text) is dropped when an older one is put back, or when there is no room.
struct SavedMarks {
  const uint8_t* copy;
  uint32_t offset, count;
  uint8_t marks[VideoBytes / 2];
};
constexpr int MaxSaved = 4;
SavedMarks Saved[MaxSaved];
int SavedCount = 0;

uint16_t Word(uint16_t off) { return static_cast<uint16_t>(BiosData[off] | (BiosData[off + 1] << 8)); }
void SetWord(uint16_t off, uint16_t v) {
  BiosData[off] = static_cast<uint8_t>(v);
  BiosData[off + 1] = static_cast<uint8_t>(v >> 8);
}

struct Ring {
  uint16_t start, end;
};

// The ring as its start and end words describe it, or the standard one when they make no ring
// inside the data area (an even-aligned span of at least two words).
Ring Bounds() {
  uint16_t start = Word(KbdStart), end = Word(KbdEnd);
  if (start % 2 != 0 || end % 2 != 0 || end < start + 4 || end > BiosDataBytes) return {KbdRing, KbdRing + 32};
  return {start, end};
}

uint16_t Next(Ring r, uint16_t off) { return off + 2 >= r.end ? r.start : static_cast<uint16_t>(off + 2); }

// Head or tail pulled back into the ring when something left them outside it.
uint16_t Inside(Ring r, uint16_t off) {
  return (off < r.start || off >= r.end || (off - r.start) % 2 != 0) ? r.start : off;
}

}  // namespace

void ForgetVideoWrites() {
  std::memset(VideoWritten, 0, sizeof VideoWritten);
  SavedCount = 0;
}

// Video memory from offset for count bytes (inside it) was copied out to copy, or back from it.
static void VideoCopiedOut(const uint8_t* copy, uint32_t offset, uint32_t count) {
  // A copy made again into a place already held (a viewer that left without putting its copy
  // back, then opened anew) starts over from there: what was held after it is gone too.
  for (int i = 0; i < SavedCount; ++i)
    if (Saved[i].copy == copy && Saved[i].offset == offset && Saved[i].count == count) {
      SavedCount = i;
      break;
    }
  if (SavedCount == MaxSaved) {
    std::memmove(Saved, Saved + 1, sizeof Saved[0] * (MaxSaved - 1));
    --SavedCount;
  }
  SavedMarks& s = Saved[SavedCount++];
  s.copy = copy;
  s.offset = offset;
  s.count = count;
  std::memcpy(s.marks, VideoWritten, sizeof VideoWritten);
}

static void VideoCopiedIn(const uint8_t* copy, uint32_t offset, uint32_t count) {
  if (count == 0) return;
  const uint32_t first = offset / 2, last = (offset + count - 1) / 2;
  for (int i = SavedCount; i-- > 0;) {
    const SavedMarks& s = Saved[i];
    if (s.copy != copy || s.offset != offset || s.count != count) continue;
    std::memcpy(VideoWritten + first, s.marks + first, last - first + 1);
    SavedCount = i;
    return;
  }
  std::memset(VideoWritten + first, 1, last - first + 1);
}

void ResetMemory() {
  std::memset(BiosData, 0, sizeof BiosData);
  std::memset(Video, 0, sizeof Video);
  ForgetVideoWrites();
  SetWord(KbdStart, KbdRing);
  SetWord(KbdEnd, KbdRing + 32);
  SetWord(KbdHead, KbdRing);
  SetWord(KbdTail, KbdRing);
}

bool RingEmpty() {
  const Ring r = Bounds();
  return Inside(r, Word(KbdHead)) == Inside(r, Word(KbdTail));
}

bool RingPush(uint16_t keyWord) {
  const Ring r = Bounds();
  const uint16_t head = Inside(r, Word(KbdHead)), tail = Inside(r, Word(KbdTail));
  const uint16_t next = Next(r, tail);
  if (next == head) return false;
  SetWord(tail, keyWord);
  SetWord(KbdHead, head);
  SetWord(KbdTail, next);
  return true;
}

uint16_t RingPop() {
  const Ring r = Bounds();
  const uint16_t head = Inside(r, Word(KbdHead)), tail = Inside(r, Word(KbdTail));
  if (head == tail) return 0;
  const uint16_t word = Word(head);
  SetWord(KbdHead, Next(r, head));
  SetWord(KbdTail, tail);
  return word;
}

int RingContents(uint16_t* words, int max) {
  const Ring r = Bounds();
  uint16_t head = Inside(r, Word(KbdHead));
  const uint16_t tail = Inside(r, Word(KbdTail));
  int n = 0;
  while (head != tail && n < max) {
    words[n++] = Word(head);
    head = Next(r, head);
  }
  return n;
}

void RingClear() {
  const Ring r = Bounds();
  SetWord(KbdHead, r.start);
  SetWord(KbdTail, r.start);
}

}  // namespace memory

namespace {

// The byte at segment:offset, or nullptr where no memory is.
uint8_t* Locate(uint16_t segment, uint16_t offset) {
  if (segment == BiosDataSegment) return offset < BiosDataBytes ? &memory::BiosData[offset] : nullptr;
  if (segment == ColourVideoSegment || segment == MonoVideoSegment)
    return offset < VideoBytes ? &memory::Video[offset] : nullptr;
  return nullptr;
}

}  // namespace

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  const uint8_t* p = Locate(segment, offset);
  return p ? *p : 0;
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  uint8_t* p = Locate(segment, offset);
  if (!p) return;
  *p = value;
  if (segment != BiosDataSegment) memory::VideoWritten[offset / 2] = 1;
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(PeekByte(segment, offset) | (PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, static_cast<uint8_t>(value));
  PokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

// ---- Whole-screen copies ------------------------------------------------------------------
// The calculator saves the whole screen before it draws over it and puts the copy back when it
// is done: the pop-up does, and the help viewer over it. The copies it holds (memory::Saved,
// innermost last) tell which of the two screens is up without its being told.
namespace memory {

namespace {
bool WholeScreen(const SavedMarks& s) { return s.offset == 0 && s.count >= 80 * 25 * 2; }
}  // namespace

int ScreenSaveDepth() {
  int depth = 0;
  for (int i = 0; i < SavedCount; ++i) depth += WholeScreen(Saved[i]);
  return depth;
}

const uint8_t* ScreenSave(int level) {
  for (int i = 0; i < SavedCount; ++i)
    if (WholeScreen(Saved[i]) && level-- == 0) return Saved[i].copy;
  return nullptr;
}

void ForgetScreenSaves() { SavedCount = 0; }

}  // namespace memory

void CopyFromMemory(uint16_t segment, uint16_t offset, uint8_t* dst, uint16_t count) {
  const uint8_t* base = Locate(segment, 0);
  const uint32_t size = segment == BiosDataSegment ? BiosDataBytes : VideoBytes;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = uint32_t{offset} + i;
    dst[i] = (base && at < size) ? base[at] : 0;
  }
  if (base && segment != BiosDataSegment && offset < size)
    memory::VideoCopiedOut(dst, offset, std::min<uint32_t>(count, size - offset));
}

void CopyToMemory(uint16_t segment, uint16_t offset, const uint8_t* src, uint16_t count) {
  uint8_t* base = Locate(segment, 0);
  if (!base) return;
  const uint32_t size = segment == BiosDataSegment ? BiosDataBytes : VideoBytes;
  const uint32_t from = offset;
  const uint32_t n = from >= size ? 0 : (from + count > size ? size - from : count);
  if (n) std::memcpy(base + from, src, n);
  if (n && segment != BiosDataSegment) memory::VideoCopiedIn(src, from, n);
}

void SetCursor(uint8_t column, uint8_t row) {
  memory::BiosData[CursorPage0] = column;
  memory::BiosData[CursorPage0 + 1] = row;
}

void GetCursor(uint8_t& column, uint8_t& row) {
  column = memory::BiosData[CursorPage0];
  row = memory::BiosData[CursorPage0 + 1];
}

}  // namespace platform
