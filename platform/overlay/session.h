// One pop-up's keys and drawing, as every terminal machine runs them: the bytes the terminal
// sends decoded into the BIOS ring, as the keyboard interrupt would put them there; video
// memory drawn again when it or the cursor has changed since it was last drawn; and at the
// end the keys left in the ring, and the key the full ring had no room for, typed back as the
// bytes a terminal sends for them, for the application.
//
// What differs between the machines, where the bytes come from, how a frame is composed and
// drawn and how the machine waits, stays in the machine, joined to the session by a struct of
// calls as libvterm joins its layers. The session does no input or output of its own: it reads
// and writes the BIOS data area and video memory only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/geometry.h"
#include "platform/machine.h"
#include "platform/overlay/keys.h"

namespace platform::overlay {

class PopupSession {
 public:
  // The machine's side. user is passed back to each call.
  struct Machine {
    // Brings what the terminal has sent into Feed, without waiting; the session takes at most
    // Room bytes.
    void (*takeInput)(PopupSession& session, void* user);
    // Whether a frame may be drawn now; nullptr: always. Called once a round, after the input,
    // so that the machine may see to its output there too (a terminal behind on its output is
    // drawn for once it has caught up, with the frame then).
    bool (*mayDraw)(PopupSession& session, void* user);
    // Composes video memory over the application's cells and draws it on the terminal.
    void (*draw)(void* user);
    // Waits until input may have come or timeoutMs (-1: no limit) has passed.
    void (*wait)(int timeoutMs, void* user);
    // Milliseconds on a monotonic clock.
    int64_t (*nowMs)(void* user);
    void* user;
  };

  explicit PopupSession(const Machine& machine, LoneEsc loneEsc = LoneEsc::AfterQuiet)
      : machine_(machine), decoder_(loneEsc) {}

  // A pop-up begins: no key is held from the last one, and its first frame is drawn whole.
  void Open();

  // Keys in: the terminal's bytes, then decoded into the ring. A key the full ring has no room
  // for is held back, and the keys behind it wait in the decoder, until the calculator has
  // taken one.
  size_t Room() const { return decoder_.Room(); }
  size_t Feed(const uint8_t* bytes, size_t count, int64_t nowMs) { return decoder_.Feed(bytes, count, nowMs); }
  void DecodeIntoRing(int64_t nowMs);
  bool Holding() const { return holding_; }
  // Milliseconds until the decoder's held bytes time out (KeyDecoder::WaitMs).
  int WaitMs(int64_t nowMs) const { return decoder_.WaitMs(nowMs); }

  // The loop the kit's pumpKeys runs: input taken and decoded, the frame drawn where it has
  // changed; with wait, round again (waiting for input) until the ring holds a key.
  void Pump(bool wait);

  // Drawing: whether video memory or the cursor differs from what was last drawn (or a
  // redraw was asked for), and the machine's frame drawn with what was drawn remembered.
  bool NeedsDraw() const;
  void ForceRedraw() { redraw_ = true; }
  void Draw();

  // Keys out, as the pop-up ends: the ring's words in order, then the key held back, as the
  // bytes a terminal sends for them (cursor keys in the application's cursor-key mode,
  // Backspace as its erase character), given to out; the ring and the held key are emptied.
  using Sink = void (*)(const char* bytes, size_t count, void* user);
  void TypeLeftovers(bool applicationCursor, uint8_t eraseChar, Sink out, void* user);
  // The bytes read but not yet decoded, the keys typed next, oldest first, handed over and
  // forgotten.
  size_t TakeRaw(uint8_t* out, size_t capacity) { return decoder_.TakeRaw(out, capacity); }

 private:
  const Machine& machine_;
  KeyDecoder decoder_;
  bool holding_ = false;  // a decoded key the full ring had no room for
  uint16_t held_ = 0;
  uint8_t shown_[geometry::Rows * geometry::Columns * 2] = {};  // the screen's cells as last drawn
  uint16_t shownCursor_ = 0;
  bool redraw_ = true;  // the frame is drawn whatever video memory holds
};

}  // namespace platform::overlay
