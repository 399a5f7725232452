// The application's screen, fed by libvterm's state layer. libvterm interprets the bytes and
// tells us what to draw where (a glyph, an erase, a scroll, a pen change); the grid here
// holds the result. A full-width scroll, the commonest operation by far, rotates the row
// index and clears the rows it uncovers, so scrolling costs the same for any width.
//
// Invariant kept for the drawing: a cell of width 0 always follows a cell of width 2 in the
// same row; whatever breaks a wide character in two turns its other half into a blank.
//
// The tracker that follows the same bytes beside libvterm (OutputTracker) is tracker.cpp's; the
// grid's changes as libvterm's state asks them (glyphs, erases, scrolls, resizes) are grid.cpp's.
#include "platform/vt/shadow.h"

#include <vterm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace platform::vt {

namespace {
constexpr size_t MinFastRun = 4;  // shorter runs cost libvterm less than the cursor move does

// The parameters of the sequence at p[at] end at p[k]: k when a final 'm' is there and the
// sequence has no more separators than libvterm keeps, else 0.
size_t SgrFinal(const uint8_t* p, size_t at, size_t k, size_t n) {
  if (k >= n || p[k] != 'm') return 0;
  if (k - at - 2 > 15) {  // sixteen separators take sixteen bytes at least
    unsigned separators = 0;
    for (size_t q = at + 2; q < k; ++q) separators += p[q] >= ':';
    if (separators > 15) return 0;
  }
  return k;
}

// The place of the final 'm' of an SGR sequence that starts at p[at] and ends within n, when it
// is one the shadow takes at once (at most 64 bytes to its final byte and 15 separators, as
// libvterm would have room for); 0 when it is not. A parameter byte is one of 0x30-0x3B
// (digits, ':' and ';'), sixteen of them looked at in one go where the bytes are there.
size_t SgrEnd(const uint8_t* p, size_t at, size_t n) {
  if (at + 2 >= n || p[at] != 0x1B || p[at + 1] != '[') return 0;
  const size_t limit = std::min(n, at + 64);
  size_t k = at + 2;
#if defined(__SSE2__)
  const __m128i zero = _mm_set1_epi8(0x30), eleven = _mm_set1_epi8(0x0B);
  for (; k + 16 <= limit; k += 16) {
    const __m128i x = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)), zero);
    const unsigned in = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, eleven), x)));
    if (in != 0xFFFF) return SgrFinal(p, at, k + static_cast<size_t>(std::countr_zero(~in)), n);
  }
#endif
  while (k < limit && static_cast<uint8_t>(p[k] - 0x30) <= 0x0B) ++k;
  return SgrFinal(p, at, k, n);
}

bool Printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

// ---- libvterm's callbacks -------------------------------------------------------------------
struct Callbacks {
  static AppScreen* S(void* user) { return static_cast<AppScreen*>(user); }
  static int PutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    return S(user)->PutGlyph(info->chars, info->width, info->protected_cell, pos.row, pos.col);
  }
  static int MoveCursor(VTermPos pos, VTermPos, int, void* user) {
    AppScreen* s = S(user);
    s->cursorRow_ = std::clamp(pos.row, 0, s->rows_ - 1);
    s->cursorCol_ = std::clamp(pos.col, 0, s->cols_ - 1);
    // libvterm tells of the move to the last column that a glyph there leaves the cursor in;
    // any other move ends the wait for the wrap.
    if (s->cursorRow_ != s->phantomRow_ || s->cursorCol_ != s->cols_ - 1) s->phantom_ = false;
    s->changed_ = true;
    return 1;
  }
  static int ScrollRect(VTermRect r, int down, int right, void* user) {
    return S(user)->Scroll(r.start_row, r.end_row, r.start_col, r.end_col, down, right);
  }
  static int MoveRect(VTermRect dest, VTermRect src, void* user) {
    return S(user)->MoveRect(dest.start_row, dest.start_col, src.start_row, src.start_col,
                             dest.end_row - dest.start_row, dest.end_col - dest.start_col);
  }
  static int Erase(VTermRect r, int selective, void* user) {
    return S(user)->Erase(r.start_row, r.end_row, r.start_col, r.end_col, selective != 0);
  }
  // The pen is the tracker's (see Feed): libvterm's, which sees few SGR sequences, is not used.
  static int InitPen(void*) { return 1; }
  static int SetPenAttr(VTermAttr, VTermValue*, void*) { return 1; }
  static int SetTermProp(VTermProp prop, VTermValue* value, void* user) { return S(user)->TermProp(prop, value); }
  static int Bell(void* user) {
    AppScreen* s = S(user);
    if (s->bell_) s->bell_(s->bellUser_);
    return 1;
  }
  static int Resize(int rows, int cols, VTermPos* delta, void* user) {
    int deltaRow = 0;
    const int r = S(user)->ResizeCallback(rows, cols, &deltaRow);
    if (delta) delta->row = deltaRow;
    return r;
  }
  static int SetLineInfo(int, const VTermLineInfo* info, const VTermLineInfo*, void* user) {
    if (info && (info->doublewidth || info->doubleheight)) S(user)->lineAttributes_ = true;
    return 1;
  }
  // Answers to the application's queries: the real terminal gives its own.
  static void Output(const char*, size_t, void*) {}
};

namespace {

// clang-format off
const VTermStateCallbacks StateCallbacks = {
    Callbacks::PutGlyph, Callbacks::MoveCursor, Callbacks::ScrollRect, Callbacks::MoveRect,
    Callbacks::Erase,    Callbacks::InitPen,    Callbacks::SetPenAttr, Callbacks::SetTermProp,
    Callbacks::Bell,     Callbacks::Resize,     Callbacks::SetLineInfo,
};
// clang-format on

// How many bytes at the end of bytes are the start of a UTF-8 character still incomplete.
size_t IncompleteUtf8Tail(const uint8_t* bytes, size_t count) {
  for (size_t k = 1; k <= 3 && k <= count; ++k) {
    const uint8_t b = bytes[count - k];
    if ((b & 0xC0) == 0x80) continue;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > k ? k : 0;
  }
  return 0;
}

size_t Utf8Need(uint8_t lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

// ---- The screen -----------------------------------------------------------------------------
AppScreen::~AppScreen() { Close(); }

bool AppScreen::Open(int rows, int cols) {
  Close();
  rows = std::clamp(rows, 1, MaxRows);
  cols = std::clamp(cols, 1, MaxCols);
  try {
    for (Grid* g : {&main_, &alternate_}) {
      g->cells.assign(static_cast<size_t>(rows) * cols, BlankCell);
      g->index.resize(rows);
      for (int r = 0; r < rows; ++r) g->index[r] = r;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  rows_ = rows;
  cols_ = cols;
  alt_ = reverse_ = false;
  cursorRow_ = cursorCol_ = 0;
  phantom_ = false;
  modes_ = InputModes{};
  heldUtf8Length_ = 0;
  pens_.Clear();
  marks_.Clear();
  history_.Clear();
  if (history_.IsOpen() && !history_.Open(cols, BlankCell)) history_.Close();
  pen_ = erasePen_ = 0;
  taken_ = takenErase_ = Pen{};
  penFg_ = penBg_ = colour::Default;
  penAttrs_ = 0;
  sgrs_.Open();
  vt_ = vterm_new(rows, cols);
  if (!vt_) return false;
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, Callbacks::Output, this);
  state_ = vterm_obtain_state(vt_);
  vterm_state_set_callbacks(state_, &StateCallbacks, this);
  vterm_state_reset(state_, 1);  // before any input, or libvterm reads state it never set up
  changed_ = true;
  return true;
}

void AppScreen::Close() {
  if (vt_) vterm_free(vt_);
  vt_ = nullptr;
  state_ = nullptr;
}

void AppScreen::Write(const uint8_t* bytes, size_t count) {
  if (!vt_ || count == 0) return;
  if (heldUtf8Length_ > 0) {
    const size_t need = Utf8Need(heldUtf8_[0]);
    while (heldUtf8Length_ < need && count > 0 && (bytes[0] & 0xC0) == 0x80) {
      heldUtf8_[heldUtf8Length_++] = *bytes++;
      --count;
    }
    if (heldUtf8Length_ < need && count == 0) return;  // still not whole
    const size_t n = heldUtf8Length_;
    heldUtf8Length_ = 0;
    if (n < need && Cuts(bytes[0]))
      FeedCut(heldUtf8_, n, 1);
    else
      Feed(heldUtf8_, n);
  }
  const size_t tail = IncompleteUtf8Tail(bytes, count);
  size_t whole = count - tail, cut = 0;
  if (tail > 0)
    while (const size_t k = IncompleteUtf8Tail(bytes, whole)) whole -= k, ++cut;
  Feed(bytes, whole);
  if (cut > 0) FeedCut(bytes + whole, count - tail - whole, cut);
  std::memcpy(heldUtf8_, bytes + count - tail, tail);
  heldUtf8Length_ = tail;
}

// A byte after an incomplete UTF-8 character that ends it unfinished (a control character does
// not: libvterm's decoder waits on across it).
bool AppScreen::Cuts(uint8_t b) { return b >= 0xC0 || (b >= 0x20 && b < 0x7F); }

// count bytes of UTF-8 that are cut characters, as many as cuts, the character after them
// still to come: the terminal has shown U+FFFD for each of them and moved on, and libvterm,
// given them in one write with the rest, would too. Given them alone it would wait instead, in
// the decoder of that write's text, for bytes that go to another (see Feed), and the cursor
// the shadow tells of (the pop-up's, at the hot key) would be short of the terminal's. Where
// they are text, libvterm is given the U+FFFD themselves.
void AppScreen::FeedCut(const uint8_t* bytes, size_t count, size_t cuts) {
  if (!tracker_.Ground() || tracker_.SingleShift()) {
    Feed(bytes, count);
    return;
  }
  static constexpr uint8_t Replacements[] =
      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD";
  for (size_t k = 0; k < cuts;) {
    const size_t m = std::min(cuts - k, (sizeof Replacements - 1) / 3);
    Feed(Replacements, 3 * m);
    k += m;
  }
}

// The bytes go to libvterm in order; runs of plain text are written into the grid here and
// libvterm is told only that its cursor moved over them. Its last character always goes
// through libvterm, which so knows what a combining character after it combines with.
//
// What libvterm makes of text depends on how it cuts it into calls of its text decoder, and
// broken UTF-8 shows that: a call starts at the first text byte after anything else and runs
// to the next control character (or the end of the write), decoded by G0's decoder when it
// starts with ASCII and by a UTF-8 decoder of its own when it does not; each of the two keeps
// what it waits for across calls. A run is taken only where it starts a call, and where the
// decoder that call gets waits for nothing, so libvterm's calls come out the same. (Only G0's
// decoder matters for that: the other one never decodes a call that starts with ASCII.)
namespace {

// What a UTF-8 decoder waits for after one byte (libvterm accepts the old long forms).
uint8_t Waiting(uint8_t waiting, uint8_t b) {
  if (b < 0x80) return 0;
  if (b < 0xC0) return waiting ? static_cast<uint8_t>(waiting - 1) : 0;
  if (b < 0xE0) return 1;
  if (b < 0xF0) return 2;
  if (b < 0xF8) return 3;
  if (b < 0xFC) return 4;
  if (b < 0xFE) return 5;
  return waiting;
}

}  // namespace

// libvterm 0.1.4's parser can copy past the end of a write with strncpy (found by fuzzing the
// output path); it stops at a NUL. Every write therefore goes in through a copy followed by
// NUL bytes, so such an over-read ends inside memory of ours and finds nothing to take.
//
// A piece never ends inside a UTF-8 character: libvterm cannot finish one across two writes
// when the first began with ASCII (that write's decoder keeps the lead byte, the next write's
// continuation bytes go to its other decoder), and shows replacement characters instead.
void WriteToVterm(VTerm* vt, const uint8_t* p, size_t n) {
  constexpr size_t Chunk = 4096;
  static char padded[Chunk + 64];
  while (n > 0) {
    const size_t k = n <= Chunk ? n : Chunk - IncompleteUtf8Tail(p, Chunk);
    std::memcpy(padded, p, k);
    std::memset(padded + k, 0, 64);
    vterm_input_write(vt, padded, k);
    p += k;
    n -= k;
  }
}

// Whether printable ASCII that starts a call of libvterm's text decoder (call) may go into the
// grid here: plain text (OutputTracker::PlainText), no line of double width, and a decoder
// that waits for nothing.
inline bool AppScreen::TextTakenHere(TextCall call) const {
  return fastText_ && tracker_.PlainText() && !lineAttributes_ && !(call == TextCall::G0Utf8 && waitingG0_ != 0);
}

// m characters of plain text at the cursor libvterm has yet to be told of (ShortText), in the
// pen; never into the last column, whose wrap is libvterm's.
inline bool AppScreen::PutShort(const uint8_t* text, int m) {
  if (pendingCol_ + m > cols_ - 1) return false;
  Cell* c = pendingCells_ + pendingCol_;
  if (c[0].width != 1 || c[m - 1].width != 1) {
    Mend(pendingRow_, pendingCol_);
    Mend(pendingRow_, pendingCol_ + m - 1);
  }
  Cell cell{U' ', 0, penFg_, penBg_, penAttrs_, 1, 0, pen_};
  for (int k = 0; k < m; ++k) {
    cell.ch = text[k];
    c[k] = cell;
  }
  changed_ = true;
  pendingForward_ += m;
  pendingCol_ += m;
  return true;
}

// The pen is followed by the tracker alone: an SGR sequence that starts in the ground state in
// this piece and has no control character inside it never reaches libvterm (which would only
// read it again, less well), and at every change of the pen what came before goes to libvterm
// first, to be drawn in the pen before it.
void AppScreen::Feed(const uint8_t* p, size_t n) {
  size_t start = 0;  // bytes before it are with libvterm
  size_t i = 0;
  size_t sequence = NoSequence;           // where the control sequence being stepped began, when it may be skipped
  size_t sgrAt = NoSequence, sgrEnd = 0;  // an SGR sequence already found ahead (SgrEnd), not read again
  while (i < n) {
    if (!tracker_.Ground() || p[i] < 0x20 || p[i] == 0x7F) {
      if (p[i] == 0x1B && tracker_.Ground() && fastText_) {
        // An SGR sequence whole in this piece, the commonest sequence by far, read at once.
        if (size_t k = i == sgrAt ? sgrEnd : SgrEnd(p, i, n); k != 0) {
          if (start < i) ToVterm(p + start, i - start);
          start = k + 1;
          TakeSgr(p, i, k, n);
          call_ = TextCall::None;
          i = k + 1;
          // Colour on every character: while a few characters and the next pen follow, one
          // after the other, they are taken here (the state the loop below would test stays
          // as it is).
          if (!TextTakenHere(tracker_.G0Utf8() ? TextCall::G0Utf8 : TextCall::G0Ascii)) continue;
          for (;;) {
            size_t j = i;
            while (j < n && j - i <= MinFastRun && Printable(p[j])) ++j;
            if (j == i || j - i > MinFastRun) break;
            k = SgrEnd(p, j, n);
            if (k == 0 || k + 1 >= n || !Printable(p[k + 1]) ||
                !(pendingForward_ > 0 ? PutShort(p + i, static_cast<int>(j - i)) : ShortText(p, start, i, j))) {
              sgrAt = j, sgrEnd = k;
              break;
            }
            start = k + 1;
            TakeSgr(p, j, k, n);
            i = k + 1;
          }
          continue;
        }
      }
      if (p[i] == 0x1B && tracker_.Ground())
        sequence = i;
      else if (p[i] < 0x20 || p[i] == 0x7F)
        sequence = NoSequence;
      tracker_.Step(p[i], modes_);
      if (tracker_.TakeEvents()) Events(p, i, start, sequence);
      if (tracker_.Ground()) sequence = NoSequence;
      call_ = TextCall::None;
      ++i;
      continue;
    }
    if (p[i] >= 0x80) {                                     // a byte of a UTF-8 character
      if (tracker_.SingleShift()) call_ = TextCall::Other;  // G2 or G3 decodes it
      if (call_ == TextCall::None || call_ == TextCall::G0Ascii) call_ = TextCall::Utf8;
      if (call_ == TextCall::G0Utf8) waitingG0_ = Waiting(waitingG0_, p[i]);
      tracker_.Text(false);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && p[j] >= 0x20 && p[j] < 0x7F) ++j;
    const auto g0Call = [&] {
      return tracker_.Shifted() ? TextCall::Other : tracker_.G0Utf8() ? TextCall::G0Utf8 : TextCall::G0Ascii;
    };
    if (tracker_.SingleShift()) {
      // The run's first character is the single shift's, in a call of its own; libvterm
      // starts the next call with the character after it.
      call_ = j - i >= 2 ? g0Call() : TextCall::None;
    } else if (call_ == TextCall::None) {
      call_ = g0Call();
      if (TextTakenHere(call_)) {
        if (j - i > MinFastRun) {
          FastText(p, start, i, j);
        } else {
          // Between two pens, with text after the second: this is not the last text libvterm
          // sees before something that needs it (a combining character, a repeat).
          sgrAt = j;
          sgrEnd = SgrEnd(p, j, n);
          if (sgrEnd != 0 && sgrEnd + 1 < n && Printable(p[sgrEnd + 1])) (void)ShortText(p, start, i, j);
        }
      }
    }
    if (call_ == TextCall::G0Utf8) waitingG0_ = 0;
    tracker_.Text(true);
    i = j;
  }
  if (start < n) ToVterm(p + start, n - start);
  FlushForward();
  call_ = TextCall::None;  // a call never goes past the end of a write
}

// ---- What the tracker tells of the byte just stepped ------------------------------------------
// Each handler is given the byte's place i and the start of what libvterm has yet to take
// (p[start] on), which it moves past what it hands over or keeps from libvterm. They run in
// this order: the place of a save before anything hands over the byte that makes it.
void AppScreen::Events(const uint8_t* p, size_t i, size_t& start, size_t sequence) {
  if (tracker_.TakeUnshared()) Drop(p, i, start, true);
  if (int slot; tracker_.TakeSave(slot)) OnSave(p, i, start, slot);
  if (tracker_.TakeSgr() && sequence != NoSequence && sequence >= start) {
    // The whole SGR sequence is the tracker's alone: what came before it goes to libvterm.
    if (start < sequence) ToVterm(p + start, sequence - start);
    start = i + 1;
  }
  if (tracker_.TakePenChanged()) OnPenChanged(p, i, start);
  if (tracker_.TakeAltEntered() && altHomes_) OnAltEntered(p, i, start);
  if (tracker_.TakeReset()) {
    lineAttributes_ = false;
    waitingG0_ = 0;
  }
  if (bool first = false; tracker_.TakeSwallowed(first)) Drop(p, i, start, first);
  bool placed = false;  // the cursor put where the terminal's switch of screens puts it
  if (tracker_.TakeSwitchIgnored()) {
    Drop(p, i, start, true);  // not even the cursor's save and restore of 1049
  } else if (int way; tracker_.TakeSwitch(way) && (homesOnSwitch_ || altOwnCursor_)) {
    OnSwitch(p, i, start, way);
    placed = true;
  }
  if (tracker_.TakeRepeat()) OnRepeat(p, i, start);
  // Known before libvterm is given the sequence, which may come after the next run.
  if (tracker_.TakeLineAttribute()) lineAttributes_ = true;
  if (int slot; tracker_.TakeRestore(slot) && !placed) OnRestore(p, i, start, slot);
}

// libvterm takes what came before the byte at p[i], and not that byte.
void AppScreen::Before(const uint8_t* p, size_t i, size_t& start) {
  if (start < i) {
    ToVterm(p + start, i - start);
    start = i;
  }
}

// libvterm takes everything to the byte at p[i], that byte too.
void AppScreen::Through(const uint8_t* p, size_t i, size_t& start) {
  if (start <= i) ToVterm(p + start, i + 1 - start);
  start = i + 1;
}

// The byte at p[i] never reaches libvterm, what came before it does. With cancel, CAN takes its
// place: it ends the sequence libvterm has begun, without a trace, where the byte would have
// ended it to some effect.
void AppScreen::Drop(const uint8_t* p, size_t i, size_t& start, bool cancel) {
  if (start < i) ToVterm(p + start, i - start);
  if (cancel) ToVterm(reinterpret_cast<const uint8_t*>("\x18"), 1);
  start = i + 1;
}

// libvterm's cursor, once it has heard of the moves over text written here.
AppScreen::Place AppScreen::VtermCursor() {
  FlushForward();
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return Place{pos.row, pos.col};
}

// The place saved is the cursor's before the sequence's last byte: libvterm has not taken that
// byte yet.
void AppScreen::OnSave(const uint8_t* p, size_t i, size_t& start, int slot) {
  Before(p, i, start);
  const Place pos = VtermCursor();
  tracker_.SavedAt(slot, std::max(pos.row, 0), std::max(pos.col, 0));
}

// Everything before the change is drawn with the pen before it: libvterm takes it now.
void AppScreen::OnPenChanged(const uint8_t* p, size_t i, size_t& start) {
  Through(p, i, start);
  TakePen();
}

// Homed only where the shadow did switch screens (it may follow a terminal that has no
// alternate screen and so does not).
void AppScreen::OnAltEntered(const uint8_t* p, size_t i, size_t& start) {
  const bool wasAlt = alt_;
  Through(p, i, start);
  if (alt_ && !wasAlt) ToVterm(reinterpret_cast<const uint8_t*>("\x1b[H"), 3);
}

// A switch of screens on a terminal that homes the cursor, or keeps one for each screen.
void AppScreen::OnSwitch(const uint8_t* p, size_t i, size_t& start, int way) {
  const bool wasAlt = alt_;
  if (way < 0 && altOwnCursor_ && alt_ && start <= i) {
    // Where the alternate screen's cursor is left: libvterm has all of the sequence but its
    // last byte, which (for 1049) would restore the normal screen's cursor.
    Before(p, i, start);
    const Place pos = VtermCursor();
    altRow_ = std::max(pos.row, 0), altCol_ = std::max(pos.col, 0);
  }
  Through(p, i, start);
  char move[32] = "\x1b[H";
  // The own cursor only where the shadow did switch screens (libvterm takes no 47).
  if (altOwnCursor_ && !homesOnSwitch_ && alt_ == wasAlt) {
    move[0] = '\0';
  } else if (way > 0) {
    const Place pos = VtermCursor();
    switchRow_ = pos.row, switchCol_ = pos.col;
    // Kept within the screen as it is now: the terminal's is clamped at a resize too.
    if (altOwnCursor_) std::snprintf(move, sizeof move, "\x1b[%d;%dH", AltCursorRow() + 1, AltCursorCol() + 1);
  } else {
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", switchRow_ + 1, switchCol_ + 1);
  }
  if (move[0]) ToVterm(reinterpret_cast<const uint8_t*>(move), std::strlen(move));
}

// libvterm repeats the last character by its width, for ever when there is none (nothing drawn
// yet, or a character of no width): such a REP is cancelled. What came before is drawn first,
// which tells that width.
void AppScreen::OnRepeat(const uint8_t* p, size_t i, size_t& start) {
  Before(p, i, start);
  if (lastGlyphWidth_ <= 0) Drop(p, i, start, true);
}

// libvterm restores the place saved as it was saved, which after the screen shrank may lie off
// it (libvterm then reads and writes its line attributes there), keeps its origin mode as it
// is, and has one save for both screens and takes no SCORC. xterm restores the origin mode
// saved with the place, and bounds the place to the screen, or to the margins in origin mode
// (else the fast text path's cursor move, bounded so, would take its text rows away from where
// libvterm's own text goes). libvterm's cursor is put where xterm's goes, from the tracker's
// save, which is xterm's: by that origin mode (setting it homes the cursor, to the margins'
// corner in origin mode) and a move from there, which libvterm bounds as xterm does.
void AppScreen::OnRestore(const uint8_t* p, size_t i, size_t& start, int slot) {
  Through(p, i, start);
  const TermState::Saved& s = tracker_.Term().saved[slot & 1];
  ToVterm(reinterpret_cast<const uint8_t*>(s.origin ? "\x1b[?6h" : "\x1b[?6l"), 5);
  const Place home = VtermCursor();
  char move[32];
  const int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", std::max(s.row - home.row, 0) + 1,
                              std::max(s.col - home.col, 0) + 1);
  ToVterm(reinterpret_cast<const uint8_t*>(move), static_cast<size_t>(n));
}

// What libvterm has yet to hear of the cursor's moves over text written into the grid here.
void AppScreen::FlushForward() {
  if (pendingForward_ == 0) return;
  const int n = pendingForward_;
  pendingForward_ = 0;
  VtermForward(static_cast<unsigned>(n));
}

// libvterm's cursor n columns on (CSI n C), over text written into the grid: this runs for nearly
// every line of a long output.
void AppScreen::VtermForward(unsigned n) {
  char bytes[16];
  ByteOut out{bytes, sizeof bytes};
  out.Put("\x1b[", 2);
  out.Number(n);
  out.Put("C", 1);
  WriteToVterm(vt_, reinterpret_cast<const uint8_t*>(bytes), out.length);
}

void AppScreen::ToVterm(const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  FlushForward();
  WriteToVterm(vt_, bytes, count);
}

// A short run between two pens (colour on every character) straight into the grid, libvterm's
// cursor moved over it later in one go; never into the last column, whose wrap is libvterm's.
bool AppScreen::ShortText(const uint8_t* p, size_t& start, size_t from, size_t to) {
  if (start < from) ToVterm(p + start, from - start);
  start = from;
  if (pendingForward_ == 0) {
    // libvterm has all before: the run starts at its cursor, and the cells are this row's
    // until libvterm is given anything again (which first moves its cursor over them).
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= cols_) return false;
    pendingRow_ = pos.row;
    pendingCol_ = pos.col;
    pendingCells_ = At(pos.row, 0);
  }
  if (!PutShort(p + from, static_cast<int>(to - from))) return false;
  start = to;
  return true;
}

// A run longer than the row goes row by row: what is left of the row straight into the grid,
// then the character of the last column, and the one that wraps after it, through libvterm,
// which alone knows how its cursor waits there and where the wrap takes it.
void AppScreen::FastText(const uint8_t* p, size_t& start, size_t from, size_t to) {
  size_t at = from;
  for (;;) {
    if (start < at) ToVterm(p + start, at - start);
    start = at;
    FlushForward();
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= cols_) return;
    if (pos.col == cols_ - 1) {
      if (to - at <= MinFastRun + 1) return;
      ++at;  // the last column's character, or the one that wraps
      continue;
    }
    const size_t room = static_cast<size_t>(cols_ - 1 - pos.col);
    const size_t m = std::min(to - at - 1, room);  // the run's last character is libvterm's
    if (m < MinFastRun) return;
    const int col = pos.col, last = pos.col + static_cast<int>(m) - 1;
    Mend(pos.row, col);
    Mend(pos.row, last);
    Cell* c = At(pos.row, col);
    const Cell pen{U' ', 0, penFg_, penBg_, penAttrs_, 1, 0, pen_};
    for (size_t k = 0; k < m; ++k) {
      c[k] = pen;
      c[k].ch = p[at + k];
    }
    changed_ = true;
    VtermForward(static_cast<unsigned>(m));  // libvterm has all before (FlushForward above)
    at += m;
    start = at;
  }
}

// libvterm 0.1.4 bounds only the bottom and right margins by a new size: a region whose top
// (or left) lies beyond the new bottom (or right) then has a negative height, and the next
// line feed in it has libvterm memmove a negative length. xterm resets the margins on a
// resize (as the tracker does for the real terminal); the shadow is made to do the same
// before libvterm sees the size. Setting either pair homes the cursor, which is put back; a
// sequence the application is in the middle of is cancelled for it and begun again after.
// This is done at every resize, whatever margins the tracker knows of: libvterm takes a
// region of one line, which xterm (and so the tracker) ignores.
void AppScreen::ResetMargins() {
  uint8_t pending[sizeof "\x1b[" + 160];
  const size_t unfinished = tracker_.Unfinished(pending, sizeof pending);
  char bytes[48];
  const int n = std::snprintf(bytes, sizeof bytes, "%s\x1b[r\x1b[s\x1b[%d;%dH", unfinished ? "\x18" : "",
                              cursorRow_ + 1, cursorCol_ + 1);
  WriteToVterm(vt_, reinterpret_cast<const uint8_t*>(bytes), static_cast<size_t>(n));
  WriteToVterm(vt_, pending, unfinished);
}

void AppScreen::Resize(int rows, int cols) {
  if (!vt_) return;
  rows = std::clamp(rows, 1, MaxRows);
  cols = std::clamp(cols, 1, MaxCols);
  if (rows == rows_ && cols == cols_) return;
  ResetMargins();
  vterm_set_size(vt_, rows, cols);
  tracker_.Resized();
  phantom_ = false;
  cursorRow_ = std::clamp(cursorRow_, 0, rows_ - 1);
  cursorCol_ = std::clamp(cursorCol_, 0, cols_ - 1);
  changed_ = true;
}

bool AppScreen::SetKeepsHistory(bool keeps) {
  if (keeps && history_.Open(cols_, BlankCell)) return true;
  history_.Close();
  return !keeps;
}

void AppScreen::PutRow(int r, const Cell* cells, int count) {
  if (r < 0 || r >= rows_) return;
  Cell* dst = At(r, 0);
  const int n = std::clamp(count, 0, cols_);
  std::memcpy(dst, cells, static_cast<size_t>(n) * sizeof(Cell));
  std::fill(dst + n, dst + cols_, BlankCell);
  if (n > 0 && dst[n - 1].width == 2 && n == cols_ && count > cols_) dst[n - 1] = BlankCell;
  changed_ = true;
}

// The erase pen is taken when an erase needs it, not at every change of the pen.
Cell AppScreen::PenBlank() {
  const Pen erase = ErasePen(taken_);
  if (!(erase == takenErase_)) {
    takenErase_ = erase;
    erasePen_ = Intern(erase);
  }
  return Cell{U' ', 0, penFg_, penBg_, 0, 1, 1, erasePen_};
}

// ---- Pens and marks -------------------------------------------------------------------------
// The SGR sequence at p[at] to its final byte at p[end], found in the memo, whose entry also
// says where the pen it gave last time is in the table: the same pen again (a pen repeated
// along a line, or a sequence that sets a whole pen) is then taken without a look-up.
void AppScreen::TakeSgr(const uint8_t* p, size_t at, size_t end, size_t n) {
  const SgrMemo::Found e = sgrs_.Find(p + at + 2, end - at - 2, n - at - 2);
  if (!tracker_.Sgr(e.masks)) return;
  const Pen& pen = tracker_.Term().pen;
  if (e.pen != SgrMemo::NoPen && pens_.Holds(e.pen, pen)) {
    taken_ = pen;
    pen_ = e.pen;
    TakeAttrs(pen);
    return;
  }
  TakePen();
  if (pens_.Holds(pen_, pen)) e.pen = pen_;
}

void AppScreen::TakePen() {
  const Pen& pen = tracker_.Term().pen;
  if (!(pen == taken_)) {
    taken_ = pen;
    pen_ = Intern(pen);
  }
  TakeAttrs(pen);
}

// The cells' own fg, bg and attrs, which the calculator's pick-up reads, from the same pen.
namespace {
constexpr struct AttrsOfFlags {
  uint16_t of[512] = {};  // by the pen's sgr:: flags
  constexpr AttrsOfFlags() {
    for (unsigned f = 0; f < 512; ++f) {
      uint16_t a = 0;
      if (f & sgr::Bold) a |= attr::Bold;
      if (f & sgr::Italic) a |= attr::Italic;
      if (f & (sgr::Blink | sgr::RapidBlink)) a |= attr::Blink;
      if (f & sgr::Reverse) a |= attr::Reverse;
      if (f & sgr::Strike) a |= attr::Strike;
      of[f] = a;
    }
  }
} AttrsOf;
static_assert(sgr::Overline < 512);
}  // namespace

void AppScreen::TakeAttrs(const Pen& pen) {
  penFg_ = pen.fg;
  penBg_ = pen.bg;
  penAttrs_ = static_cast<uint16_t>(AttrsOf.of[pen.flags & 511] | (pen.underline ? attr::Underline : 0));
}

uint32_t AppScreen::Intern(const Pen& pen) {
  uint32_t index = pens_.Add(pen);
  if (index == Interned<Pen>::Full) {
    Collect();
    index = pens_.Add(pen);
  }
  return index == Interned<Pen>::Full ? 0 : index;
}

uint32_t AppScreen::InternMarks(const Marks& marks) {
  uint32_t index = marks_.Add(marks);
  if (index == Interned<Marks>::Full) {
    Collect();
    index = marks_.Add(marks);
  }
  return index == Interned<Marks>::Full ? 0 : MarksTag | index;
}

// The tables are full: what no cell of either screen refers to goes.
void AppScreen::Collect() {
  std::vector<uint8_t> pens(pens_.Size(), 0), marks(marks_.Size(), 0);
  const auto mark = [](std::vector<uint8_t>& used, uint32_t index) {
    if (index < used.size()) used[index] = 1;
  };
  mark(pens, pen_);
  mark(pens, erasePen_);
  for (const Grid* g : {&main_, &alternate_})
    for (const Cell& c : g->cells) {
      mark(pens, c.pen);
      if (c.mark & MarksTag) mark(marks, c.mark & ~MarksTag);
    }
  for (const Cell& c : blankRow_) mark(pens, c.pen);
  history_.ForEachCell([&](const Cell& c) {
    mark(pens, c.pen);
    if (c.mark & MarksTag) mark(marks, c.mark & ~MarksTag);
  });
  pens_.Keep(pens);
  marks_.Keep(marks);
}

int AppScreen::CodePoints(const Cell& cell, char32_t out[1 + MaxMarks]) const {
  int n = 0;
  out[n++] = cell.ch;
  if (cell.mark & MarksTag) {
    const Marks& m = marks_[cell.mark & ~MarksTag];
    for (int k = 0; k < MaxMarks && m.cp[k]; ++k) out[n++] = m.cp[k];
  } else if (cell.mark) {
    out[n++] = cell.mark;
  }
  return n;
}

size_t AppScreen::Bytes() const {
  size_t n = pens_.Bytes() + marks_.Bytes() + sgrs_.Bytes() + blankRow_.capacity() * sizeof(Cell) + history_.Bytes();
  for (const Grid* g : {&main_, &alternate_})
    n += g->cells.capacity() * sizeof(Cell) + g->index.capacity() * sizeof(int);
  return n;
}

}  // namespace platform::vt
