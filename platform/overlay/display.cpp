// Drawing frames on the real terminal by difference with what it shows. A row is compared
// whole first (most rows of most frames did not change); in a changed row, runs of changed
// cells are written after one cursor move, short gaps of unchanged cells are written over
// rather than jumped, and a row that ends in erased cells is finished with one erase to its end.
#include "platform/overlay/display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/cp437.h"
#include "platform/overlay/window.h"

#include <term.h>  // for tiparm; last, as its macros would rename what follows it

namespace platform::overlay {

using namespace vt;
namespace {

constexpr int JumpGap = 5;  // unchanged cells worth a cursor move rather than writing them again

// Wide characters whose width every terminal agrees on: the East Asian ideographs, kana,
// hangul and full-width forms. After any other wide character the real cursor's column is not
// trusted and the next write moves it explicitly.
bool AgreedWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

constexpr char32_t Joiner = U'\u200D';  // ZWJ: the character after it is joined to the one before

// Code points that make terminals disagree on how wide a cell is, and so with the shadow: what a
// zero-width joiner joins, an emoji or text presentation selector, a keycap, a skin tone, the
// halves of a flag. libvterm gives each its own cell or none; a terminal may join them into one.
bool WidthUnsure(char32_t c) {
  return c == Joiner || c == U'\uFE0E' || c == U'\uFE0F' || c == U'\u20E3' || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0x1F1E6 && c <= 0x1F1FF);
}

}  // namespace

void Display::Init(const Caps* caps, Sink sink, void* user) {
  caps_ = caps;
  sink_ = sink;
  user_ = user;
}

void Display::Put(const char* bytes, size_t count) {
  if (outLength_ + count > sizeof out_) Flush();
  if (count > sizeof out_) {
    if (sink_) sink_(bytes, count, user_);
    return;
  }
  std::memcpy(out_ + outLength_, bytes, count);
  outLength_ += count;
}

void Display::Put(const char* text) { Put(text, std::strlen(text)); }

void Display::Flush() {
  if (outLength_ && sink_) sink_(out_, outLength_, user_);
  outLength_ = 0;
}

void Display::Begin(int rows, int cols, const InputModes& modes) {
  Resize(rows, cols);
  sent_ = modes;
  penKnown_ = appPenKnown_ = cursorKnown_ = cursorShownKnown_ = joined_ = false;
}

void Display::Adopt(const Cell* shown, int rows, int cols, const InputModes& modes) {
  Begin(rows, cols, modes);
  std::memcpy(front_.data(), shown, front_.size() * sizeof(Cell));
  clearNeeded_ = false;
}

void Display::Resize(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  front_.assign(static_cast<size_t>(rows_) * cols_, BlankCell);
  clearNeeded_ = true;
}

void Display::Retype(const Cell& cell) {
  penKnown_ = appPenKnown_ = cursorKnown_ = false;
  SetPen(cell);
  PutText(cell, true);
  penKnown_ = appPenKnown_ = false;
}

// The cell's code points, all of them (or the base alone, without marks); returns the last.
char32_t Display::PutText(const Cell& cell, bool marks) {
  char32_t cps[1 + MaxMarks];
  int n = 1;
  cps[0] = cell.ch;
  if (source_) {
    n = source_->CodePoints(cell, cps);
  } else if (cell.mark && !(cell.mark & MarksTag)) {
    cps[n++] = cell.mark;
  }
  if (cps[0] < 0x20) cps[0] = U' ';
  if (!marks) n = 1;
  char buf[4 * (1 + MaxMarks)];
  size_t length = 0;
  for (int k = 0; k < n; ++k) {
    if (cps[k] < 0x80)
      buf[length++] = static_cast<char>(cps[k]);
    else
      length += static_cast<size_t>(EncodeUtf8(cps[k], buf + length));
  }
  Put(buf, length);
  return cps[n - 1];
}

void Display::ShowCursor(bool visible) {
  if (cursorShownKnown_ && visible == cursorShown_) return;
  Put(visible ? caps_->showCursor : caps_->hideCursor);
  cursorShown_ = visible;
  cursorShownKnown_ = true;
}

void Display::Bell() {
  Put(caps_->beep);
  Flush();
}

void Display::MoveTo(int row, int col) {
  joined_ = false;
  if (cursorKnown_ && cursorRow_ == row && cursorCol_ == col) return;
  char buf[32];
  if (cursorKnown_ && cursorRow_ == row && col == 0) {
    Put("\r");
  } else if (caps_->cup[0] == 0) {
    const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row + 1, col + 1);
    Put(buf, static_cast<size_t>(n));
  } else {
    const char* s = tiparm(caps_->cup, row, col);
    if (s && WithoutPadding(s, buf, sizeof buf)) Put(buf);
  }
  cursorRow_ = row;
  cursorCol_ = col;
  cursorKnown_ = true;
}

uint32_t Display::Reduce(uint32_t c) const {
  if (c == colour::Default || caps_->colours < 8) return colour::Default;
  const int count = caps_->colours;
  if ((c & colour::TagMask) == colour::IndexedTag) {
    const uint8_t index = static_cast<uint8_t>(c);
    if (index < count) return c;
    if (index < 16) return colour::Indexed(static_cast<uint8_t>(index & 7));
    return colour::Indexed(NearestPalette(PaletteRgb(index), count >= 16 ? 16 : 8));
  }
  if (caps_->direct) return c;
  const Rgb rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  return colour::Indexed(NearestPalette(rgb, count >= 256 ? 256 : count >= 16 ? 16 : 8));
}

Display::Pen Display::PenOf(const Cell& cell) const {
  uint16_t attrs = cell.attrs & attr::Drawn;
  // An attribute the terminal cannot show is not asked for, so it never forces a reset.
  if (!caps_->bold[0]) attrs &= ~attr::Bold;
  if (!caps_->underline[0]) attrs &= ~attr::Underline;
  if (!caps_->italic[0]) attrs &= ~attr::Italic;
  if (!caps_->blink[0]) attrs &= ~attr::Blink;
  if (!caps_->reverse[0]) attrs &= ~attr::Reverse;
  if (!caps_->strike[0]) attrs &= ~attr::Strike;
  return {Reduce(cell.fg), Reduce(cell.bg), attrs};
}

void Display::PutColour(uint32_t c, bool foreground) {
  if ((c & colour::TagMask) == colour::IndexedTag) {
    Put(foreground ? caps_->setaf[c & 0xFF] : caps_->setab[c & 0xFF]);
    return;
  }
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, (c >> 16) & 0xFF,
                              (c >> 8) & 0xFF, c & 0xFF);
  Put(buf, static_cast<size_t>(n));
}

// The application's cells are written in the pen the application wrote them with, whole, in
// its own forms: it chose them for this terminal. The host's own cells go through terminfo.
void Display::SetPen(const Cell& cell) {
  if (source_ && cell.pen != HostPen) {
    const vt::Pen& pen = source_->PenOf(cell.pen);
    if (appPenKnown_ && pen == appPen_) return;
    char bytes[128];
    ByteOut out{bytes, sizeof bytes};
    PutPen(pen, out);
    Put(out.data, out.length);
    appPen_ = pen;
    appPenKnown_ = true;
    penKnown_ = false;
    return;
  }
  if (appPenKnown_) penKnown_ = appPenKnown_ = false;
  const Pen want = PenOf(cell);
  if (!penKnown_) {
    Put(caps_->sgr0);
    pen_ = Pen{colour::Default, colour::Default, 0};
    penKnown_ = true;
  }
  if (want == pen_) return;
  // Terminfo has no way to end one attribute or colour alone: a reset, then all of the new pen.
  if ((pen_.attrs & ~want.attrs) || (pen_.fg != colour::Default && want.fg == colour::Default) ||
      (pen_.bg != colour::Default && want.bg == colour::Default)) {
    Put(caps_->sgr0);
    pen_ = Pen{colour::Default, colour::Default, 0};
  }
  const uint16_t added = want.attrs & ~pen_.attrs;
  if (added & attr::Bold) Put(caps_->bold);
  if (added & attr::Underline) Put(caps_->underline);
  if (added & attr::Italic) Put(caps_->italic);
  if (added & attr::Blink) Put(caps_->blink);
  if (added & attr::Reverse) Put(caps_->reverse);
  if (added & attr::Strike) Put(caps_->strike);
  if (want.fg != pen_.fg) PutColour(want.fg, true);
  if (want.bg != pen_.bg) PutColour(want.bg, false);
  pen_ = want;
}

void Display::EmitCell(int row, int col, const Cell* back, Cell* front) {
  Cell cell = back[col];
  if (cell.width == 0) cell = Cell{U' ', 0, cell.fg, cell.bg, cell.attrs, 1, 0, cell.pen};  // never alone
  const bool lastCell = row == rows_ - 1 && col + cell.width >= cols_;
  if (lastCell && caps_->autoMargins && !caps_->eatNewline) {
    // Writing there would scroll the whole screen on this terminal: leave it.
    front[col] = back[col];
    return;
  }
  // A character joined to the one before it is written right after it, as it was the first
  // time, so that the terminal joins them again.
  if (!(joined_ && joinRow_ == row && joinCol_ == col)) MoveTo(row, col);
  SetPen(cell);
  // A combining character after the last column is taken by some terminals for a character of
  // its own, which wraps and scrolls; there the base character is drawn alone.
  const char32_t last = PutText(cell, col + cell.width < cols_);
  front[col] = back[col].width == 0 ? cell : back[col];
  if (cell.width == 2) front[col + 1] = back[col + 1];
  cursorCol_ += cell.width;
  if (cursorCol_ >= cols_ || cell.mark || (cell.width == 2 && !AgreedWide(cell.ch))) cursorKnown_ = false;
  joined_ = last == Joiner;
  joinRow_ = row;
  joinCol_ = col + cell.width;
}

// Cells the application erased are erased again, with the pen they were erased with (ECH, which
// leaves the cursor where it is); returns the column after them.
int Display::EraseRun(int row, int col, int end, const Cell* back, Cell* front) {
  int k = col;
  while (k < end && IsErased(back[k]) && SameCell(back[k], back[col])) ++k;
  MoveTo(row, col);
  SetPen(back[col]);
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "\x1b[%dX", k - col);
  Put(buf, static_cast<size_t>(n));
  std::copy(back + col, back + k, front + col);
  return k;
}

void Display::EraseToEnd(const Cell& blank) {
  SetPen(blank);
  Put(caps_->clearLine[0] ? caps_->clearLine : "\x1b[K");
}

bool Display::RowWidthsSure(const Cell* back) const {
  for (int c = 0; c < cols_; ++c) {
    if (WidthUnsure(back[c].ch)) return false;
    if (!back[c].mark) continue;
    char32_t cps[1 + MaxMarks];
    int n = 2;
    cps[1] = back[c].mark;
    if (source_) n = source_->CodePoints(back[c], cps);
    for (int k = 1; k < n; ++k)
      if (WidthUnsure(cps[k])) return false;
  }
  return true;
}

// A row the terminal may find narrower or wider than the shadow does is written whole, from its
// first column, with no cursor move in it: the terminal lays its characters out by its own
// widths, as it did when the application wrote them, and what the shadow holds beyond is erased
// as the row ends. Autowrap is off meanwhile, so that a row it finds wider never wraps.
void Display::DrawRowInOrder(int row, const Cell* back, Cell* front, bool clearFirst) {
  MoveTo(row, 0);
  if (clearFirst) {
    SetPen(BlankCell);
    Put("\x1b[2K");
  }
  Put("\x1b[?7l");
  int tail = cols_;
  while (tail > 0 && IsErased(back[tail - 1]) && SameCell(back[tail - 1], back[cols_ - 1])) --tail;
  char buf[32];
  for (int c = 0; c < tail;) {
    if (IsErased(back[c])) {
      int k = c;
      while (k < tail && SameCell(back[k], back[c])) ++k;
      SetPen(back[c]);
      const int n = std::snprintf(buf, sizeof buf, "\x1b[%dX\x1b[%dC", k - c, k - c);
      Put(buf, static_cast<size_t>(n));
      c = k;
      continue;
    }
    Cell cell = back[c];
    if (cell.width == 0) cell = Cell{U' ', 0, cell.fg, cell.bg, cell.attrs, 1, 0, cell.pen};
    SetPen(cell);
    PutText(cell, true);
    c += cell.width == 2 ? 2 : 1;
  }
  if (tail < cols_) EraseToEnd(back[tail]);
  Put("\x1b[?7h");
  std::copy(back, back + cols_, front);
  cursorKnown_ = joined_ = false;
}

void Display::DrawRow(int row, const Cell* back, Cell* front) {
  if (!RowWidthsSure(back)) {
    DrawRowInOrder(row, back, front, false);
    return;
  }
  // From tail on the row is erased with one pen: one erase to the end of the line clears
  // whatever is there.
  int tail = cols_;
  if (caps_->clearLine[0] && IsErased(back[cols_ - 1]))
    while (tail > 0 && SameCell(back[tail - 1], back[cols_ - 1])) --tail;
  // Erased in colour: a terminal may keep cells erased in colour apart from the part of a row
  // never written (tmux does), which only a row cleared whole and written again from its start
  // gets back as the application made it.
  const Cell& end = back[cols_ - 1];
  const bool coloured = source_ && end.pen != HostPen ? end.pen != 0 : end.bg != colour::Default;
  if (tail < cols_ && coloured &&
      std::memcmp(back + tail, front + tail, static_cast<size_t>(cols_ - tail) * sizeof(Cell)) != 0) {
    DrawRowInOrder(row, back, front, true);
    return;
  }
  int c = 0;
  while (c < cols_) {
    if (c >= tail) {
      if (std::memcmp(back + c, front + c, static_cast<size_t>(cols_ - c) * sizeof(Cell)) != 0) {
        MoveTo(row, c);
        EraseToEnd(back[c]);
        std::copy(back + c, back + cols_, front + c);
      }
      return;
    }
    if (SameCell(back[c], front[c])) {
      ++c;
      continue;
    }
    // A changed right half is written with its left half; a write over the right half of a
    // wide character on show takes its left half away on the terminal, so that is written too.
    if (c > 0 && (back[c].width == 0 || front[c].width == 0)) --c;
    while (c < tail) {
      const bool nextChanged = c + 1 < cols_ && back[c + 1].width == 0 && !SameCell(back[c + 1], front[c + 1]);
      const bool joinedOn = joined_ && joinRow_ == row && joinCol_ == c;
      if (SameCell(back[c], front[c]) && !nextChanged && !joinedOn) {
        int k = c;
        while (k < tail && k - c < JumpGap && SameCell(back[k], front[k])) ++k;
        if (k == tail || k - c >= JumpGap) break;  // a cursor move, or the erase, is cheaper
      }
      if (IsErased(back[c])) {
        c = EraseRun(row, c, tail, back, front);
        continue;
      }
      EmitCell(row, c, back, front);
      c += back[c].width == 2 ? 2 : 1;
    }
  }
}

void Display::SendModes(const InputModes& want) {
  if (want == sent_) return;
  const auto mode = [&](bool was, bool now, const char* number) {
    if (was == now) return;
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "\x1b[?%s%c", number, now ? 'h' : 'l');
    Put(buf, static_cast<size_t>(n));
  };
  mode(sent_.applicationCursor, want.applicationCursor, "1");
  if (sent_.applicationKeypad != want.applicationKeypad) Put(want.applicationKeypad ? "\x1b=" : "\x1b>");
  mode(sent_.bracketedPaste, want.bracketedPaste, "2004");
  mode(sent_.focusEvents, want.focusEvents, "1004");
  static constexpr const char* Encodings[3] = {"1005", "1006", "1015"};
  for (int b = 0; b < 3; ++b) mode(sent_.mouseEncoding & (1 << b), want.mouseEncoding & (1 << b), Encodings[b]);
  static constexpr const char* Tracking[4] = {"9", "1000", "1002", "1003"};
  for (int b = 0; b < 4; ++b) mode(sent_.mouse & (1 << b), want.mouse & (1 << b), Tracking[b]);
  sent_ = want;
}

void Display::Frame(const Cell* frame, int cursorRow, int cursorCol, bool cursorVisible, const InputModes& modes) {
  if (clearNeeded_) {
    Put(caps_->sgr0);
    Put(caps_->clear);
    pen_ = Pen{colour::Default, colour::Default, 0};
    penKnown_ = true;
    appPenKnown_ = false;
    std::fill(front_.begin(), front_.end(), BlankCell);
    cursorRow_ = cursorCol_ = 0;
    cursorKnown_ = true;
    clearNeeded_ = false;
  }
  const size_t rowBytes = static_cast<size_t>(cols_) * sizeof(Cell);
  for (int r = 0; r < rows_; ++r) {
    const Cell* back = frame + static_cast<size_t>(r) * cols_;
    Cell* front = &front_[static_cast<size_t>(r) * cols_];
    if (std::memcmp(back, front, rowBytes) != 0) DrawRow(r, back, front);
  }
  SendModes(modes);
  // The pen at rest is the default one: a terminal fills what a resize lays out in the current
  // background (terminology does, even on the alternate screen), and a frame is followed by a
  // wait of unknown length.
  if (appPenKnown_ || (penKnown_ && !(pen_ == Pen{colour::Default, colour::Default, 0}))) {
    Put(caps_->sgr0);
    pen_ = Pen{colour::Default, colour::Default, 0};
    penKnown_ = true;
    appPenKnown_ = false;
  }
  const bool show = cursorVisible && cursorRow >= 0 && cursorRow < rows_ && cursorCol >= 0 && cursorCol < cols_;
  if (show) MoveTo(cursorRow, cursorCol);
  ShowCursor(show);
  Flush();
}

}  // namespace platform::overlay
