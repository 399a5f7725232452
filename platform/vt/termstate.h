// What the real terminal holds beside its cells, as the application's output set it: the pen,
// the character sets, the margins and the modes that change where and how text is written,
// the cursor saved by DECSC, and the keyboard protocols. The shell's bytes reach the real
// terminal unchanged, so this is followed from the same bytes, the way xterm takes them (not
// the way libvterm does, whose model is only the shadow's). The pop-up changes some of it
// for itself and puts it back from here afterwards; the end of the session turns off what
// the application left on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::vt {

// Attributes of SGR beyond what the shadow's cells draw (dim, conceal, overline, the style
// and colour of underlines), kept so that the pen can be written back exactly.
namespace sgr {
inline constexpr uint16_t Bold = 1, Dim = 2, Italic = 4, Blink = 8, RapidBlink = 16, Reverse = 32, Conceal = 64,
                          Strike = 128, Overline = 256;
}  // namespace sgr

// How a colour was written, so that it is written back the same way: a terminal may keep the
// forms apart (tmux tells a 256-colour 1 from SGR 31), and one that reads only some of them
// read the ones the application chose for it.
namespace form {
inline constexpr uint8_t Short = 0;      // 30-37, 90-97 (40-47, 100-107) for the 16; else as Semicolon
inline constexpr uint8_t Semicolon = 1;  // 38;5;n, 38;2;r;g;b
inline constexpr uint8_t Colon = 2;      // 38:5:n, 38:2::r:g:b (a colour space id is not kept)
inline constexpr uint8_t ColonBare = 3;  // 38:2:r:g:b
// Two bits for each colour: fg, bg, underline.
constexpr uint8_t Of(uint8_t forms, int which) { return static_cast<uint8_t>((forms >> (2 * which)) & 3); }
constexpr uint8_t With(uint8_t forms, int which, uint8_t f) {
  return static_cast<uint8_t>((forms & ~(3 << (2 * which))) | (f << (2 * which)));
}
}  // namespace form

// Sixteen bytes, every one of them set (the shadow's pen table hashes and compares them whole).
struct Pen {
  uint16_t flags = 0;               // sgr::
  uint8_t underline = 0;            // 0 none, 1 single, 2 double, 3 curly, 4 dotted, 5 dashed
  uint8_t forms = 0;                // form:: of fg, bg and ul
  uint32_t fg = 0, bg = 0, ul = 0;  // colour:: (shadow.h): default, indexed or RGB
  bool operator==(const Pen&) const = default;
};
static_assert(sizeof(Pen) == 16);

// What an erase leaves in the cells it clears, as xterm erases: the pen's background and nothing
// else.
constexpr Pen ErasePen(const Pen& pen) {
  Pen e;
  e.bg = pen.bg;
  e.forms = form::With(0, 1, form::Of(pen.forms, 1));
  return e;
}

// What one SGR sequence does to a pen, whatever the pen: each of its parameters sets a field,
// sets or clears flags, or clears them all, so every bit of the pen is either kept or set to
// what the sequence gives it. Worked out once, a sequence is applied to any pen by two masks.
struct PenMasks {
  Pen keep;  // bits kept from the pen before
  Pen set;   // bits set (of those not kept)
};
// The masks of the SGR sequence with these parameter bytes (digits, ':' and ';').
PenMasks SgrMasks(const uint8_t* params, size_t length);
inline Pen Apply(const Pen& pen, const PenMasks& masks) {
  uint64_t p[2], k[2], s[2];
  std::memcpy(p, &pen, sizeof p);
  std::memcpy(k, &masks.keep, sizeof k);
  std::memcpy(s, &masks.set, sizeof s);
  p[0] = (p[0] & k[0]) | s[0];
  p[1] = (p[1] & k[1]) | s[1];
  Pen out;
  std::memcpy(&out, p, sizeof out);
  return out;
}

struct Charsets {
  char g[4][4] = {"(B", ")B", "*B", "+B"};  // each set's designation, as the bytes after ESC
  uint8_t shift = 0;                        // the set in GL (SI 0, SO 1, LS2 2, LS3 3)
  bool operator==(const Charsets&) const = default;
};

struct TermState {
  Pen pen;
  Charsets charsets;
  uint16_t top = 0, bottom = 0;  // DECSTBM as given, 1-based; 0 for the screen's edge
  uint16_t left = 0, right = 0;  // DECSLRM, likewise
  bool leftRightMode = false;    // DECLRMM (69): margins left and right may be set
  bool origin = false;           // DECOM
  bool autowrap = true;          // DECAWM
  bool insert = false;           // IRM
  bool alt = false;              // the alternate screen is on
  bool hasAlt = true;            // the terminal has one (47, 1047 and 1049 are ignored without)
  struct Saved {                 // what DECSC keeps, one for each screen
    Pen pen;
    Charsets charsets;
    bool origin = false;
    bool autowrap = true;
    uint16_t row = 0, col = 0;  // the cursor's place, 0-based on the whole screen
  } saved[2];
  int8_t justSaved = -1;     // the slot a save has just written, its place still to be put in
  int8_t justRestored = -1;  // the slot a restore (DECRC, SCORC, 1048, 1049) has just read
  // DECTCEM. xterm's DECSC and DECRC keep no part of it (libvterm's restore it).
  bool cursorVisible = true;
  int8_t justSwitched = 0;         // +1 the alternate screen was just entered, -1 left
  bool switchIgnored = false;      // a switch just came that a terminal without one ignores
  int8_t modifyOtherKeys = -1;     // xterm's level as the application set it; -1 never set
  uint8_t kittyFlags[2] = {0, 0};  // the kitty keyboard flags in force on each screen
  uint8_t kittyStack[2][16] = {};  // pushed flags, oldest first
  uint8_t kittyDepth[2] = {0, 0};
  bool kittyUsed = false;  // the application spoke the kitty keyboard protocol at all

  // A control sequence: leader ('?', '>', '<', '=' or 0), its parameter bytes (digits, ':'
  // and ';'), its intermediates, its final byte.
  void Csi(uint8_t leader, const uint8_t* params, size_t paramLength, const uint8_t* intermediates,
           size_t intermediateLength, uint8_t final);
  // An escape sequence: its intermediates and final byte.
  void Escape(const uint8_t* intermediates, size_t length, uint8_t final);
  // SO and SI.
  void Shift(uint8_t set) { charsets.shift = set; }
  // The screen changed size: xterm puts the margins back to the edges.
  void Resized() { top = bottom = left = right = 0; }

 private:
  void Mode(unsigned mode, bool privateMode, bool on);
  void Kitty(uint8_t leader, const uint8_t* params, size_t length);
  void SaveCursor();
  void RestoreCursor();
};

// A fixed buffer the encoders below append to; what does not fit is cut.
// Inline, so that the length of a literal and the copy of a few bytes cost nothing: the
// pop-up's redraw writes a pen for every cell of colourful text.
struct ByteOut {
  char* data;
  size_t capacity;
  size_t length = 0;
  void Put(const char* bytes, size_t count) {
    const size_t n = count < capacity - length ? count : capacity - length;
    std::memcpy(data + length, bytes, n);
    length += n;
  }
  void Put(const char* text) { Put(text, std::strlen(text)); }
  void Number(unsigned value) {
    char digits[10];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + value % 10);
    while ((value /= 10) != 0 && n < 10);
    while (n > 0 && length < capacity) data[length++] = digits[--n];
  }
};

// The cursor an application saved (DECSC), saved again by a DECSC of the host's own: the
// place (cut to a screen of rows x cols), pen, character sets, origin and wrap modes. The
// terminal's own save of the cursor, which switching its alternate screen (1049) makes,
// overwrites the application's. The terminal must be as PutPopupModes leaves it, and is left
// so, but for the cursor and the pen: PutApplicationModes puts them back.
// slot: 0 the normal screen's, 1 the alternate's.
void PutSavedCursor(const TermState& term, int slot, int rows, int cols, ByteOut& out);

// The pen as one SGR sequence that sets it whole from any pen ("\x1b[0;...m").
void PutPen(const Pen& pen, ByteOut& out);

// The terminal made plain for the pop-up: character set ASCII, no margins, origin mode off,
// autowrap on, insert off, modifyOtherKeys off. Pen, cursor, input modes and kitty's flags
// are the caller's business.
void PutPopupModes(const TermState& term, ByteOut& out);
// The application's state back after the pop-up: what PutPopupModes changed, then the cursor
// at (row, col) (0-based, on the whole screen of rows lines), then the pen.
void PutApplicationModes(const TermState& term, int row, int col, int rows, ByteOut& out);
// The end of the session: whatever the application left on that would trouble the shell the
// terminal goes back to (margins, character sets, insert, no autowrap, keyboard protocols),
// the cursor kept where it is. Input modes and the pen are reset apart.
void PutExitModes(const TermState& term, ByteOut& out);

}  // namespace platform::vt
