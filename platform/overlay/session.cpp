/*
 * Each round of the loop takes input, decodes it into the BIOS ring, then draws if the screen
 * differs from the copy kept at the last draw. A single held key carries over between rounds when
 * the ring is full, and is typed last when the pop-up ends.
 */
#include "platform/overlay/session.h"

#include <cstring>

#include "platform/memory.h"

namespace platform::overlay {

void PopupSession::Open() {
  decoder_.Clear();
  holding_ = false;
  redraw_ = true;
}

void PopupSession::DecodeIntoRing(int64_t nowMs) {
  // The held key is older than those still in the decoder, so it must go in first, or the keys
  // would change order.
  if (holding_) {
    if (!memory::RingPush(held_)) return;
    holding_ = false;
  }
  uint16_t word;
  while (decoder_.Next(word, nowMs))
    if (!memory::RingPush(word)) {  // the ring is full: the key waits for room
      held_ = word;
      holding_ = true;
      return;
    }
}

void PopupSession::Pump(bool wait) {
  for (;;) {
    machine_.takeInput(*this, machine_.user);
    DecodeIntoRing(machine_.nowMs(machine_.user));
    // mayDraw is asked before NeedsDraw so that it runs even in a round with nothing to draw.
    if ((!machine_.mayDraw || machine_.mayDraw(*this, machine_.user)) && NeedsDraw()) Draw();
    if (!wait || !memory::RingEmpty()) return;
    machine_.wait(WaitMs(machine_.nowMs(machine_.user)), machine_.user);
  }
}

bool PopupSession::NeedsDraw() const {
  return redraw_ || std::memcmp(memory::Video, shown_, sizeof shown_) != 0 ||
         PeekWord(BiosDataSegment, CursorPage0) != shownCursor_;
}

void PopupSession::Draw() {
  machine_.draw(machine_.user);
  std::memcpy(shown_, memory::Video, sizeof shown_);
  shownCursor_ = PeekWord(BiosDataSegment, CursorPage0);
  redraw_ = false;
}

void PopupSession::TypeLeftovers(bool applicationCursor, uint8_t eraseChar, Sink out, void* user) {
  uint16_t words[BiosDataBytes / 2 + 1];  // the largest ring the data area can hold, and the held key
  int n = memory::RingContents(words, BiosDataBytes / 2);
  memory::RingClear();
  if (holding_) words[n++] = held_;
  holding_ = false;
  for (int i = 0; i < n; ++i) {
    uint8_t bytes[8];
    const size_t k = EncodeKeyWord(words[i], applicationCursor, eraseChar, bytes);
    // A word that encodes to no bytes is dropped.
    if (k > 0) out(reinterpret_cast<const char*>(bytes), k, user);
  }
}

}  // namespace platform::overlay
