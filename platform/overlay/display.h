// The real terminal as the host draws on it while the pop-up is up. The display keeps a copy of
// what the real terminal shows (cells, pen, cursor, input modes) and turns each new frame into
// the few bytes that change it: only cells that differ are written. The application's cells go
// back in the pen it wrote them with, every code point of them, and those it erased are erased
// again; the host's own cells have their colours brought down to what the terminal has (direct
// colour, 256, 16, 8 or none). What differs between terminals comes from terminfo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"

namespace platform::overlay {

struct Caps {
  int colours = 8;         // 0 (monochrome), 8, 16, 88 or 256
  bool direct = false;     // 24-bit SGR colours
  bool eatNewline = true;  // xenl: writing the last column does not wrap at once
  bool autoMargins = true;
  char sgr0[24] = "\x1b[m";
  char bold[16] = "\x1b[1m";
  char underline[16] = "\x1b[4m";
  char italic[16] = "";
  char blink[16] = "\x1b[5m";
  char reverse[16] = "\x1b[7m";
  char strike[16] = "";
  char enterScreen[40] = "";  // smcup: the terminal's own alternate screen, for the host
  char leaveScreen[40] = "";
  char hideCursor[24] = "\x1b[?25l";
  char showCursor[32] = "\x1b[?25h";
  char clear[24] = "\x1b[H\x1b[2J";
  char clearLine[16] = "\x1b[K";
  char beep[8] = "\x07";
  char cup[64] = "";  // terminfo's cup when it is not the ANSI form
  char setaf[256][24] = {};
  char setab[256][24] = {};
};

// The built-in capabilities of an ANSI terminal with 8 colours, used where terminfo has no
// entry for the terminal.
void AnsiCaps(Caps& caps);
// The capabilities of term (nullptr: $TERM) from terminfo, with direct colour where terminfo
// says so or COLORTERM is "truecolor" or "24bit". False (caps left as AnsiCaps) when terminfo
// has no such terminal; why then says so.
bool LoadCaps(Caps& caps, const char* term, const char** why);
// The terminal's ($TERM's) capabilities, read from terminfo the first time they are asked for.
const Caps& TerminalCaps();
// Copies a capability string into out without its padding ($<5>); the bytes written with the
// terminating NUL, or 0 when it does not fit.
size_t WithoutPadding(const char* in, char* out, size_t capacity);
// Whether the terminal can host at all: it must be able to move its cursor.
bool CanAddressCursor(const Caps& caps);

class Display {
 public:
  using Sink = void (*)(const char* bytes, size_t count, void* user);
  void Init(const Caps* caps, Sink sink, void* user);
  // The screen whose cells are drawn: their pens and code points are looked up there. Without
  // one every cell is drawn from its fg, bg and attrs (as the host's own cells always are),
  // with one code point of marks.
  void SetSource(const AppScreen* source) { source_ = source; }

  // Starts drawing on a screen of rows x cols that is the display's alone (the alternate
  // screen the pop-up switched to): cleared at the next frame. modes are the input modes the
  // terminal is in, pen and cursor are not known.
  void Begin(int rows, int cols, const InputModes& modes = {});
  // Starts drawing on a screen of rows x cols that already shows shown (the application's
  // own alternate screen): only what differs from it is drawn.
  void Adopt(const Cell* shown, int rows, int cols, const InputModes& modes);
  // The size changed: the next frame starts from a cleared screen.
  void Resize(int rows, int cols);
  // Draws frame (rows x cols cells, as given to Begin or Resize) with the cursor and the
  // input modes wanted, and sends the bytes.
  void Frame(const Cell* frame, int cursorRow, int cursorCol, bool cursorVisible, const InputModes& modes);
  // The whole screen again at the next frame, as after a resize.
  void Invalidate() { clearNeeded_ = true; }
  void Bell();
  // Bytes of the caller's own, in order with the frames'.
  void Send(const char* bytes, size_t count) { Put(bytes, count); }
  void Send(const char* text) { Put(text); }
  void SetModes(const InputModes& modes) { SendModes(modes); }
  void ShowCursor(bool visible);
  // Writes cell where the real cursor is, in its own colours and attributes, as the way to
  // leave the terminal waiting to wrap after the last column; the pen is not known after.
  void Retype(const Cell& cell);
  void Flush();

  int Rows() const { return rows_; }
  int CursorRow() const { return cursorRow_; }  // where the last draw left the cursor
  int Cols() const { return cols_; }

 private:
  struct Pen {
    uint32_t fg, bg;
    uint16_t attrs;
    bool operator==(const Pen&) const = default;
  };
  void Put(const char* bytes, size_t count);
  void Put(const char* text);
  void MoveTo(int row, int col);
  void SetPen(const Cell& cell);
  Pen PenOf(const Cell& cell) const;
  uint32_t Reduce(uint32_t colour) const;
  void PutColour(uint32_t colour, bool foreground);
  void DrawRow(int row, const Cell* back, Cell* front);
  void EmitCell(int row, int col, const Cell* back, Cell* front);
  int EraseRun(int row, int col, int end, const Cell* back, Cell* front);
  bool RowWidthsSure(const Cell* back) const;
  void EraseToEnd(const Cell& blank);
  void DrawRowInOrder(int row, const Cell* back, Cell* front, bool clearFirst);
  char32_t PutText(const Cell& cell, bool marks);
  void SendModes(const InputModes& want);

  const Caps* caps_ = nullptr;
  const AppScreen* source_ = nullptr;
  Sink sink_ = nullptr;
  void* user_ = nullptr;
  int rows_ = 0, cols_ = 0;
  std::vector<Cell> front_;  // what the real terminal shows
  bool clearNeeded_ = true;
  int cursorRow_ = 0, cursorCol_ = 0;
  bool cursorKnown_ = false;  // false after a wide character or the last column
  bool cursorShown_ = true;
  bool cursorShownKnown_ = false;
  Pen pen_{colour::Default, colour::Default, 0};  // as terminfo set it
  bool penKnown_ = false;
  vt::Pen appPen_;  // as an application's pen set it
  bool appPenKnown_ = false;
  bool joined_ = false;  // the last character written ends in a joiner, and the cursor is after it
  int joinRow_ = 0, joinCol_ = 0;
  InputModes sent_;
  char out_[1 << 16];
  size_t outLength_ = 0;
};

}  // namespace platform::overlay
