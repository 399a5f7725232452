// The shadow: the application's screen as the program in the pseudo-terminal has drawn it. libvterm's
// parser and state layers interpret its output; the cells live here, in a grid whose rows are
// reached through an index, so that a scroll moves row numbers and no cells. Two grids, the
// main screen and the alternate one, as the application switches between them.
//
// Beside the cells this keeps the input modes the application asked for (cursor keys,
// keypad, bracketed paste, mouse and focus reporting) and the rest of the real terminal's
// state (termstate.h), which the pop-up changes and puts back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vt/history.h"
#include "platform/vt/interned.h"
#include "platform/vt/sgrmemo.h"
#include "platform/vt/termstate.h"

struct VTerm;
struct VTermState;

namespace platform::vt {

// A colour as the application gave it: the terminal's default, an index of the 256-colour
// palette, or a direct RGB value.
namespace colour {
inline constexpr uint32_t Default = 0;
inline constexpr uint32_t IndexedTag = 0x01000000u;
inline constexpr uint32_t RgbTag = 0x02000000u;
inline constexpr uint32_t TagMask = 0xFF000000u;
constexpr uint32_t Indexed(uint8_t index) { return IndexedTag | index; }
constexpr uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return RgbTag | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}
}  // namespace colour

namespace attr {
inline constexpr uint16_t Bold = 1, Underline = 2, Italic = 4, Blink = 8, Reverse = 16, Strike = 32;
inline constexpr uint16_t Protected = 64;  // kept from a selective erase; not drawn
inline constexpr uint16_t Drawn = Bold | Underline | Italic | Blink | Reverse | Strike;
}  // namespace attr

// Where a cell's mark is not one combining character but an index into the screen's table of
// marks: two or more code points after the base (combining marks, a zero-width joiner and what
// it joins, variation selectors).
inline constexpr char32_t MarksTag = 0x80000000u;
inline constexpr int MaxMarks = 5;  // libvterm keeps six code points to a cell
struct Marks {
  char32_t cp[MaxMarks];  // in order, 0 after the last
};

// One character cell. Compared as bytes, so every field is always set.
//
// fg, bg and attrs are the cell as libvterm's model has it, which the calculator's pick-up and
// video memory are made from; pen is the pen the application wrote it with, exactly (an index
// into the screen's pen table, 0 the default pen), which drawing it again writes back. The
// host's own cells (the calculator's) have HostPen and are drawn from fg, bg and attrs.
struct Cell {
  char32_t ch;    // the character; a blank is a space
  char32_t mark;  // one combining character drawn over it, MarksTag | an index, or 0
  uint32_t fg;    // colour::
  uint32_t bg;
  uint16_t attrs;      // attr::
  uint8_t width;       // 1; 2 for the left half of a wide character, 0 for its right half
  uint8_t erased = 0;  // 1: cleared by an erase (with the erase pen), never written
  uint32_t pen = 0;
};
static_assert(sizeof(Cell) == 24);
inline constexpr uint32_t HostPen = 0xFFFFFFFFu;

inline bool SameCell(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }
// Cleared and never written since: a blank that a terminal shows only by erasing it.
inline bool IsErased(const Cell& c) { return c.erased && c.ch == U' ' && c.mark == 0 && c.width == 1; }
inline constexpr Cell BlankCell{U' ', 0, colour::Default, colour::Default, 0, 1, 1, 0};

// The input modes of the application that change what the real terminal sends.
struct InputModes {
  bool applicationCursor = false;  // DECCKM: cursor keys as ESC O x
  bool applicationKeypad = false;  // DECKPAM
  bool bracketedPaste = false;     // 2004
  bool focusEvents = false;        // 1004
  uint8_t mouse = 0;               // bits: 1 = 9 (X10), 2 = 1000, 4 = 1002, 8 = 1003
  uint8_t mouseEncoding = 0;       // bits: 1 = 1005 (UTF-8), 2 = 1006 (SGR), 4 = 1015 (urxvt)
  bool operator==(const InputModes&) const = default;
};

// Follows the application's output byte by byte as libvterm's parser does, for what the host
// needs to know beside the cells: the input modes to mirror, and whether the next bytes of
// printable ASCII are plain text that the grid can take without libvterm's help (the parser
// is in its ground state, the character set in use is ASCII, no insert mode, no margins, no
// protection, no single shift pending).
class OutputTracker {
 public:
  // One byte that is not text in the ground state.
  void Step(uint8_t byte, InputModes& modes);
  // A whole SGR sequence met in the ground state, as Step would take it, by what it does to
  // the pen; true when it changed the pen.
  bool Sgr(const PenMasks& masks) {
    const Pen before = term_.pen;
    term_.pen = Apply(before, masks);
    return !(term_.pen == before);
  }
  // Text went by in the ground state. A single shift lasts until libvterm has made one
  // character of it, which an ASCII byte always completes.
  void Text(bool ascii) {
    if (ascii) singleShift_ = false;
  }
  bool Ground() const { return state_ == State::Ground; }
  // The bytes that put libvterm back into the sequence it is in the middle of (after a CAN
  // ends it), so that bytes of the host's own can go between; 0 in the ground state. A
  // string's text so far is not given again: the shadow makes nothing of it.
  size_t Unfinished(uint8_t* out, size_t capacity) const;
  // The real terminal's state as these bytes leave it.
  const TermState& Term() const { return term_; }
  void SetAltScreen(bool has) { term_.hasAlt = has; }
  void Resized() { term_.Resized(); }
  bool PlainText() const {
    return state_ == State::Ground && shift_ == 0 && ascii_[0] && !singleShift_ && !insert_ && !margins_ && !protected_;
  }
  // G0 is still the UTF-8 decoder libvterm starts with (not ASCII proper, designated).
  bool G0Utf8() const { return g0Utf8_; }
  bool SingleShift() const { return singleShift_; }
  bool Shifted() const { return shift_ != 0; }
  // Any of the Take calls below has something to say: the one test per byte when none has.
  bool TakeEvents() { return Taken(events_); }
  // A full reset since the last call: everything the emulator keeps was set back.
  bool TakeReset() { return Taken(reset_); }
  // The byte just stepped must not reach libvterm: it belongs to a control sequence with more
  // parameters than libvterm 0.1.4 has room for (it writes past its array and crashes). The
  // first such byte says so with first; the rest of the sequence, to its final byte, follows.
  bool TakeSwallowed(bool& first) {
    const bool r = swallowed_;
    first = cancel_;
    swallowed_ = cancel_ = false;
    return r;
  }
  // The byte just stepped saves the cursor (DECSC, SCOSC, 1048, 1049) into slot, whose place
  // the caller puts in with SavedAt.
  bool TakeSave(int& slot) {
    slot = term_.justSaved;
    term_.justSaved = -1;
    return slot >= 0;
  }
  void SavedAt(int slot, int row, int col) {
    term_.saved[slot & 1].row = static_cast<uint16_t>(row);
    term_.saved[slot & 1].col = static_cast<uint16_t>(col);
  }
  // The byte just stepped switches to the alternate screen (way +1) or back (-1); or is one
  // that a terminal without an alternate screen ignores.
  bool TakeSwitch(int& way) {
    way = term_.justSwitched;
    term_.justSwitched = 0;
    return way != 0;
  }
  bool TakeSwitchIgnored() { return Taken(term_.switchIgnored); }
  // The byte just stepped ends a REP (repeat the last character).
  bool TakeRepeat() { return Taken(repeat_); }
  // The byte just stepped restores the cursor saved in slot (DECRC, SCORC, 1048, 1049), as
  // xterm restores it: its place, and its origin mode, which libvterm does not keep.
  bool TakeRestore(int& slot) {
    slot = term_.justRestored;
    term_.justRestored = -1;
    return slot >= 0;
  }
  // The byte just stepped ends a double-width or double-height line's sequence (ESC # 3, 4
  // or 6): text after it must go through libvterm, which alone knows that row's width.
  bool TakeLineAttribute() { return Taken(lineAttribute_); }
  // The byte just stepped switched to the alternate screen from the normal one.
  bool TakeAltEntered() { return Taken(altEntered_); }
  // The byte just stepped ends a sequence libvterm must not act on (the tracker, following
  // xterm, takes it for nothing).
  bool TakeUnshared() { return Taken(unshared_); }
  // The byte just stepped ends an SGR sequence (which the tracker alone need see).
  bool TakeSgr() { return Taken(sgr_); }
  // The byte just stepped changed the pen (Term().pen).
  bool TakePenChanged() { return Taken(penChanged_); }

 private:
  // A flag read once: it says so and is cleared.
  static bool Taken(bool& flag) {
    const bool r = flag;
    flag = false;
    return r;
  }
  enum class State : uint8_t { Ground, Escape, Csi, String, StringEscape, Discard };
  // libvterm keeps 16 parameters of a control sequence; the 16th separator would overflow it.
  static constexpr uint8_t MaxSeparators = 15;
  enum class CsiPart : uint8_t { Leader, Params, Intermediates };
  void EscapeDone(uint8_t final, InputModes& modes);
  void CsiDone(uint8_t final, InputModes& modes);

  State state_ = State::Ground;
  CsiPart part_ = CsiPart::Leader;
  uint8_t seq_[160];  // the escape or control sequence so far, from the byte after ESC
  uint8_t seqLength_ = 0;
  bool overflow_ = false;                     // longer than seq_: carried out, but not looked at
  bool ascii_[4] = {true, true, true, true};  // G0-G3 hold ASCII
  uint8_t shift_ = 0;                         // the set in GL
  bool g0Utf8_ = true;
  bool singleShift_ = false;
  bool insert_ = false;
  bool margins_ = false;    // DECLRMM
  bool protected_ = false;  // DECSCA
  bool reset_ = false;
  bool repeat_ = false;
  bool lineAttribute_ = false;
  bool penChanged_ = false;
  bool altEntered_ = false;
  bool sgr_ = false;
  bool unshared_ = false;
  bool events_ = false;     // one of the flags above, or swallowed_, is set
  uint8_t separators_ = 0;  // ':' and ';' of the control sequence so far
  bool swallowed_ = false;
  bool cancel_ = false;
  TermState term_;
};

// Every write into libvterm goes through this: it keeps the library's parser from reading
// past the end of the bytes it is given.
void WriteToVterm(VTerm* vt, const uint8_t* bytes, size_t count);

// The largest screen the host takes: a terminal reporting more is treated as this large (the
// application is told so too), which keeps the shadow's grids, and the frames drawn from them,
// within tens of megabytes.
inline constexpr int MaxRows = 1000, MaxCols = 1000;

class AppScreen {
 public:
  AppScreen() = default;
  ~AppScreen();
  AppScreen(const AppScreen&) = delete;
  AppScreen& operator=(const AppScreen&) = delete;

  // Allocates the grids and the emulator; false when there is no memory for them.
  bool Open(int rows, int cols);
  // Plain text straight into the grid (the default), or every glyph through libvterm; the
  // screens must come out the same either way.
  void SetFastText(bool on) { fastText_ = on; }
  // The real terminal puts the cursor at the top left when it switches to its alternate screen
  // (kitty, and GNU screen, do; xterm and libvterm leave it where it is): the shadow does too,
  // or whatever the application writes there before it moves the cursor lands rows apart.
  void SetAltScreenHomes(bool on) { altHomes_ = on; }
  void Close();
  bool IsOpen() const { return vt_ != nullptr; }

  // The application's output, in pieces as they were read. A UTF-8 character split between
  // two pieces is held back until its rest arrives.
  void Write(const uint8_t* bytes, size_t count);
  void Resize(int rows, int cols);

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  // Row r (0-based) of the screen on show.
  const Cell* Row(int r) const { return &active()->cells[static_cast<size_t>(active()->index[r]) * cols_]; }
  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  // Row r of the screen on show holds these cells again (count of them, taken from this
  // screen before, so their pens are its own; the rest of the row blank), as the real terminal
  // shows it where its resize kept lines the shadow's own resize let go.
  void PutRow(int r, const Cell* cells, int count);
  // As xterm has it, whose DECRC leaves it be (libvterm's puts back the one saved).
  bool CursorVisible() const { return tracker_.Term().cursorVisible; }
  // A character went into the last column and the cursor waits there: the next character
  // wraps to the next line first.
  bool WrapPending() const { return phantom_; }
  bool AltScreen() const { return alt_; }
  // Whether the real terminal has an alternate screen: without one (GNU screen's default) the
  // application's switches to it change nothing, here as there.
  void SetAltScreen(bool has) {
    hasAlt_ = has;
    tracker_.SetAltScreen(has);
  }
  // The terminal homes the cursor when it switches to its alternate screen and puts it back
  // when it leaves (GNU screen, with `altscreen on`), where xterm and libvterm leave it be.
  void SetHomesOnSwitch(bool homes) { homesOnSwitch_ = homes; }
  // The terminal's alternate screen keeps a cursor of its own (rxvt-unicode swaps the two
  // screens' cursors): a switch to it puts the cursor where it was last left there (the top
  // left at first), and leaving it puts the cursor back where it was on the normal screen,
  // with 1047 and 1049 alike. xterm and libvterm keep the one cursor where it is.
  void SetAltScreenOwnCursor(bool own) { altOwnCursor_ = own; }
  bool AltScreenOwnCursor() const { return altOwnCursor_; }
  // The terminal's resize that grows its normal screen takes lines back out of its scrollback
  // (GNU screen's does): the shadow keeps the lines that go off the top (history.h) and does
  // the same. False when there is no memory for them (and none are kept).
  bool SetKeepsHistory(bool keeps);
  int HistoryLines() const { return history_.Count(); }
  // Where that cursor is when the normal screen is on show, within the screen as it is now.
  int AltCursorRow() const { return std::min(altRow_, rows_ - 1); }
  int AltCursorCol() const { return std::min(altCol_, cols_ - 1); }
  bool ReverseScreen() const { return reverse_; }  // DECSCNM: the whole screen in reverse video
  const InputModes& Modes() const { return modes_; }
  const TermState& Term() const { return tracker_.Term(); }
  // The pen a cell was written with (Cell::pen), and all its code points (the base first) into
  // out, returning how many.
  const Pen& PenOf(uint32_t index) const { return pens_[index]; }
  int CodePoints(const Cell& cell, char32_t out[1 + MaxMarks]) const;
  // The bytes the grids and their tables take.
  size_t Bytes() const;
  // Whether anything on show changed since the last call.
  bool TakeChanged() {
    const bool c = changed_;
    changed_ = false;
    return c;
  }

  // Where its bells go. It never answers the application's queries: the real terminal does.
  void SetBell(void (*bell)(void*), void* user) { bell_ = bell, bellUser_ = user; }

 private:
  struct Grid {
    std::vector<Cell> cells;  // storage rows, each cols_ wide
    std::vector<int> index;   // screen row -> storage row
  };
  Grid* active() { return alt_ ? &alternate_ : &main_; }
  const Grid* active() const { return alt_ ? &alternate_ : &main_; }
  Cell* At(int row, int col) { return &active()->cells[static_cast<size_t>(active()->index[row]) * cols_ + col]; }
  Cell PenBlank();
  void EraseCells(int row, int from, int to, bool selective);
  void Mend(int row, int col);
  void MoveCells(int destRow, int srcRow, int destCol, int srcCol, int width);
  void ResizeGrid(Grid& grid, int rows, int cols, int shift);
  void ResetMargins();
  void Feed(const uint8_t* bytes, size_t count);
  static bool Cuts(uint8_t byte);
  void FeedCut(const uint8_t* bytes, size_t count, size_t cuts);
  // Feed's handlers of what the tracker tells of a byte (see Events).
  static constexpr size_t NoSequence = ~size_t{0};
  struct Place {
    int row, col;
  };
  void Events(const uint8_t* p, size_t i, size_t& start, size_t sequence);
  void Before(const uint8_t* p, size_t i, size_t& start);
  void Through(const uint8_t* p, size_t i, size_t& start);
  void Drop(const uint8_t* p, size_t i, size_t& start, bool cancel);
  Place VtermCursor();
  void OnSave(const uint8_t* p, size_t i, size_t& start, int slot);
  void OnPenChanged(const uint8_t* p, size_t i, size_t& start);
  void OnAltEntered(const uint8_t* p, size_t i, size_t& start);
  void OnSwitch(const uint8_t* p, size_t i, size_t& start, int way);
  void OnRepeat(const uint8_t* p, size_t i, size_t& start);
  void OnRestore(const uint8_t* p, size_t i, size_t& start, int slot);
  void FastText(const uint8_t* bytes, size_t& start, size_t from, size_t to);
  bool ShortText(const uint8_t* bytes, size_t& start, size_t from, size_t to);
  bool PutShort(const uint8_t* text, int count);
  void ToVterm(const uint8_t* bytes, size_t count);
  void FlushForward();
  void VtermForward(unsigned columns);
  uint32_t Intern(const Pen& pen);
  uint32_t InternMarks(const Marks& marks);
  void Collect();
  void TakeSgr(const uint8_t* bytes, size_t at, size_t end, size_t count);
  void TakePen();
  void TakeAttrs(const Pen& pen);

  // libvterm's state callbacks.
  friend struct Callbacks;
  int PutGlyph(const uint32_t* chars, int width, bool isProtected, int row, int col);
  int Scroll(int startRow, int endRow, int startCol, int endCol, int down, int right);
  int MoveRect(int destRow, int destCol, int srcRow, int srcCol, int rows, int cols);
  int Erase(int startRow, int endRow, int startCol, int endCol, bool selective);
  int TermProp(int prop, const void* value);
  int ResizeCallback(int rows, int cols, int* deltaRow);

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  int rows_ = 0, cols_ = 0;
  Grid main_, alternate_;
  LineHistory<Cell> history_;   // off the top of main_, where SetKeepsHistory asked for it
  std::vector<Cell> blankRow_;  // a row of the pen's blanks, for erasing
  bool alt_ = false;
  bool hasAlt_ = true;
  bool homesOnSwitch_ = false;
  int switchRow_ = 0, switchCol_ = 0;  // where the cursor was when the switch homed it
  bool altOwnCursor_ = false;
  int altRow_ = 0, altCol_ = 0;  // where the alternate screen's own cursor was last left
  bool reverse_ = false;
  int cursorRow_ = 0, cursorCol_ = 0;
  bool phantom_ = false;  // WrapPending
  int phantomRow_ = 0;
  // The pen as the cells' fg, bg and attrs have it, and as it is (with its erase pen) in pens_.
  uint32_t penFg_ = colour::Default, penBg_ = colour::Default;
  uint16_t penAttrs_ = 0;
  uint32_t pen_ = 0, erasePen_ = 0;
  Pen taken_, takenErase_;  // the pens pen_ and erasePen_ are (erasePen_ taken when an erase needs it)
  Interned<Pen> pens_;
  SgrMemo sgrs_;
  Interned<Marks> marks_;
  bool changed_ = true;
  InputModes modes_;
  OutputTracker tracker_;
  bool fastText_ = true;
  int pendingForward_ = 0;               // columns libvterm's cursor is still to move (FlushForward)
  int pendingRow_ = 0, pendingCol_ = 0;  // where the cursor is then
  Cell* pendingCells_ = nullptr;         // that row's cells
  bool altHomes_ = false;
  bool lineAttributes_ = false;  // double-width or double-height lines are in use
  int lastGlyphWidth_ = 0;       // of the last character libvterm put: what a REP repeats
  // libvterm's text calls and its two UTF-8 decoders (see Feed).
  enum class TextCall : uint8_t { None, G0Utf8, G0Ascii, Utf8, Other };
  TextCall call_ = TextCall::None;
  bool TextTakenHere(TextCall call) const;
  uint8_t waitingG0_ = 0;  // continuation bytes G0's decoder waits for
  uint8_t heldUtf8_[4];    // the start of a UTF-8 character whose rest is still to come
  size_t heldUtf8Length_ = 0;
  void (*bell_)(void*) = nullptr;
  void* bellUser_ = nullptr;
};

}  // namespace platform::vt
