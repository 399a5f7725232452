// Keys on the terminal machine. While the calculator is up, the bytes a terminal sends are
// decoded into BIOS key words (character low, scan code high); the rest of the time they go to
// the application unchanged, and only the hot key, ESC and its letter arriving together, is
// taken out of the stream. When the calculator closes, the key words left in the BIOS buffer
// are turned back into the bytes a terminal would have sent for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::overlay {

// A lone Esc is known by the quiet after it; a sequence that stops short for this long is
// dropped whole.
inline constexpr int LoneEscMs = 50;

namespace key {
inline constexpr uint16_t Esc = 0x011B;
inline constexpr uint16_t Enter = 0x1C0D;
inline constexpr uint16_t Backspace = 0x0E08;
inline constexpr uint16_t Tab = 0x0F09;
inline constexpr uint16_t ShiftTab = 0x0F00;
inline constexpr uint16_t Space = 0x3920;
inline constexpr uint16_t Home = 0x4700, Up = 0x4800, PgUp = 0x4900, Left = 0x4B00, Right = 0x4D00;
inline constexpr uint16_t End = 0x4F00, Down = 0x5000, PgDn = 0x5100, Ins = 0x5200, Del = 0x5300;
inline constexpr uint16_t AltC = 0x2E00;
inline constexpr uint16_t F1 = 0x3B00, ShiftF1 = 0x5400, CtrlF1 = 0x5E00, AltF1 = 0x6800;
}  // namespace key

// The scan code of a letter or digit key as an Alt combination gives it (Alt-C is 2Eh), or 0.
uint8_t AltScan(uint8_t ch);

// How a lone Esc is told from the start of a key's sequence. Straight from a terminal, by the
// quiet after it. From a multiplexer that has already waited for that quiet itself before it
// hands the Esc on, and hands each key's bytes on together (tmux, to a pop-up), at once: a
// wait of its own would only delay the key.
enum class LoneEsc : uint8_t { AfterQuiet, AtOnce };

// Bytes from the terminal in, BIOS key words out. Bytes are held until they make a whole key;
// an incomplete sequence waits for its rest at most LoneEscMs after its last byte arrived
// (but for a lone Esc taken at once). Time is passed in by the caller (milliseconds on any
// monotonic clock), so the decoder itself never waits.
class KeyDecoder {
 public:
  static constexpr size_t Capacity = 4096;

  explicit KeyDecoder(LoneEsc loneEsc = LoneEsc::AfterQuiet) : loneEsc_(loneEsc) {}

  // Takes as many of the bytes as there is room for; returns how many it took.
  size_t Feed(const uint8_t* bytes, size_t count, int64_t nowMs);
  // The next key word, if one is complete (or became complete by the timeout) at nowMs.
  // Unknown sequences are dropped whole on the way.
  bool Next(uint16_t& word, int64_t nowMs);
  // Milliseconds until held bytes time out, 0 when they already have, -1 when none are held
  // or the held bytes are already whole keys.
  int WaitMs(int64_t nowMs) const;
  size_t Held() const { return length_; }
  size_t Room() const { return Capacity - length_; }
  // Hands over the undecoded bytes, oldest first, and forgets them.
  size_t TakeRaw(uint8_t* out, size_t capacity);
  void Clear() { length_ = 0; }

 private:
  uint8_t bytes_[Capacity];
  size_t length_ = 0;
  int64_t lastArrival_ = 0;
  LoneEsc loneEsc_;
};

// The result of decoding the front of a byte string.
struct Decoded {
  enum Kind : uint8_t { Key, Drop, Incomplete } kind;
  uint16_t word;  // for Key
  size_t used;    // bytes taken (Key, Drop)
};
// One key from the front of bytes (count > 0). Exposed for the decoder's tests and fuzzing.
Decoded DecodeKey(const uint8_t* bytes, size_t count);

// Finds the hot key (Alt and hotChar) in bytes the user typed, outside a bracketed paste, in
// each form a terminal sends it: ESC and the letter arriving together, and the forms of the
// richer keyboard protocols an application may turn on, kitty's CSI 99;3u (with event types,
// alternate keys and lock modifiers) and xterm's modifyOtherKeys CSI 27;3;99~. The paste
// markers are followed across calls.
class HotKeyScanner {
 public:
  // Offset of the hot key's first byte in bytes, or count when there is none; the paste
  // state is followed up to that point (the hot key's bytes are not part of any paste).
  size_t Find(const uint8_t* bytes, size_t count, uint8_t hotChar, bool pasteMarked);
  // Of the hot key last found: its length in bytes, and whether it is the key going down
  // (kitty also reports its repeat and release, which are to be taken out and ignored).
  size_t Length() const { return length_; }
  bool Press() const { return press_; }
  bool InPaste() const { return inPaste_; }
  void Reset() { inPaste_ = false, matched_ = 0; }

 private:
  bool inPaste_ = false;
  uint8_t matched_ = 0;  // bytes of a paste marker seen so far
  size_t length_ = 0;
  bool press_ = true;
};

// The length of the hot key in one of its sequence forms at the front of bytes (which start
// with ESC [), or 0; press says whether it is the key going down.
size_t HotKeySequence(const uint8_t* bytes, size_t count, uint8_t hotChar, bool& press);

// The burst rule: the hot key is taken only as it arrives when typed, on its own or in a short
// burst of keys; inside a longer burst (a paste the terminal did not bracket) its bytes are the
// application's like all the others.
// - A burst is the input read from the terminal with no quiet of BurstQuietMs between one read
//   and the next; after a read that left more waiting (the host reads no more than its room,
//   and the application may be slow to take it all) the burst goes on however long the gap.
// - The hot key is a key press when the bytes around it number at most KeyBurstBytes: those of
//   its burst that came before it, those after it in what was read, and those already waiting
//   to be read (a start of an answer the host holds back counts too).
// That is what a fast typist or a laggy link's packet of keys gives ("ls" and Alt-C; Alt-C and
// "7*6" typed ahead), while a paste is read in chunks of thousands of bytes, so that a hot key
// inside one has many bytes on one side or the other; one read a byte at a time off a slow
// line adds up within its burst.
inline constexpr int BurstQuietMs = 10;  // less than a typist leaves between keys, even a program
                                         // typing 50 a second; more than a terminal leaves
                                         // between the pieces of a paste it writes
inline constexpr size_t KeyBurstBytes = 16;

// Follows the bursts of input across reads; time in milliseconds on any monotonic clock.
class BurstMeter {
 public:
  // A read of count bytes; drained: it left nothing more waiting.
  void Read(size_t count, int64_t nowMs, bool drained);
  // Bytes of the current burst read before the last unhandled ones.
  size_t Before(size_t unhandled) const { return total_ > unhandled ? total_ - unhandled : 0; }

 private:
  size_t total_ = 0;     // bytes of the current burst so far
  int64_t lastMs_ = 0;   // when the last read came
  bool drained_ = true;  // the last read left nothing waiting
};

// The first hot key in bytes[0, count) that the burst rule takes as a key press, or count; the
// forms found inside a burst are passed over (they stay in the bytes). earlier: bytes of the
// burst ahead of bytes[0]; waiting: bytes behind bytes[count - 1] not yet read. The scanner's
// Length and Press then describe the key found.
size_t FindPressedHotKey(HotKeyScanner& scanner, const uint8_t* bytes, size_t count, uint8_t hotChar,
                         bool pasteMarked, size_t earlier, size_t waiting);

// The bytes a terminal sends for a key word, for typing the BIOS buffer's leftovers into the
// application: extended keys as xterm sends them (cursor keys in the application's cursor-key
// mode), Backspace as the application's erase character, a character byte in code page 437 as
// UTF-8. Returns the count written (at most 8), 0 for a word no key gives. It reads the tables
// DecodeKey reads, so that the bytes decode to the word again.
size_t EncodeKeyWord(uint16_t word, bool applicationCursor, uint8_t eraseChar, uint8_t* out);

// Every key word the decoding tables name (the extended keys in each modifier's bank, the
// control bytes' keys, the Alt keys), for the round trip's test; returns the count written.
size_t TableKeyWords(uint16_t* words, size_t capacity);

}  // namespace platform::overlay
