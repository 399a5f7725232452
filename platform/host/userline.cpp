#include "platform/host/userline.h"

#include <cstring>

#include "platform/cp437.h"

namespace platform::host {

using namespace vt;
namespace {

// A line longer than this many rows is not one a shell is editing.
constexpr int MaxLineRows = 16;

bool Written(const Cell& cell) { return !SameCell(cell, BlankCell); }

Pen PenOf(const Cell& cell) {
  Pen pen;
  static constexpr struct {
    uint16_t cell, sgr;
  } Flags[] = {{attr::Bold, sgr::Bold},
               {attr::Italic, sgr::Italic},
               {attr::Blink, sgr::Blink},
               {attr::Reverse, sgr::Reverse},
               {attr::Strike, sgr::Strike}};
  for (const auto& f : Flags)
    if (cell.attrs & f.cell) pen.flags |= f.sgr;
  pen.underline = (cell.attrs & attr::Underline) ? 1 : 0;
  pen.fg = cell.fg;
  pen.bg = cell.bg;
  return pen;
}

bool PlainState(const TermState& t) {
  return std::strcmp(t.charsets.g[0], "(B") == 0 && t.charsets.shift == 0 && !t.top && !t.bottom && !t.left &&
         !t.right && !t.leftRightMode && !t.origin && t.autowrap && !t.insert;
}

}  // namespace

LineRows UserLine(const AppScreen& app) {
  const int last = app.Cols() - 1;
  LineRows rows{app.CursorRow(), app.CursorRow()};
  while (rows.top > 0 && app.CursorRow() - rows.top < MaxLineRows && Written(app.Row(rows.top - 1)[last])) --rows.top;
  // Below the cursor, a written last column flows on only into a row with something in it; a
  // cursor waiting to wrap has not flowed on yet.
  const auto flowsOn = [&](int r) {
    if (r == app.CursorRow() && app.WrapPending()) return false;
    const Cell* next = app.Row(r + 1);
    for (int c = 0; c < app.Cols(); ++c)
      if (Written(next[c])) return Written(app.Row(r)[last]);
    return false;
  };
  while (rows.bottom + 1 < app.Rows() && rows.bottom - app.CursorRow() < MaxLineRows && flowsOn(rows.bottom))
    ++rows.bottom;
  return rows;
}

bool LineBlank(const AppScreen& app, LineRows rows) {
  for (int r = rows.top; r <= rows.bottom; ++r)
    for (int c = 0; c < app.Cols(); ++c)
      if (Written(app.Row(r)[c])) return false;
  return true;
}

void PutBelowLine(const AppScreen& app, LineRows rows, ByteOut& out) {
  if (rows.bottom > app.CursorRow()) {
    out.Put("\x1b[");
    out.Number(static_cast<unsigned>(rows.bottom - app.CursorRow()));
    out.Put("B");
  }
  out.Put("\r\n");
}

bool PutUserLine(const AppScreen& app, LineRows rows, ByteOut& out) {
  const TermState& term = app.Term();
  if (!PlainState(term)) return false;
  const size_t start = out.length;
  const int cols = app.Cols();
  // Left waiting to wrap at the end of the line, the cursor is left so by typing the row whole.
  const bool waiting = app.WrapPending() && app.CursorRow() == rows.bottom;
  out.Put("\x1b[0m");
  Pen pen;
  for (int r = rows.top; r <= rows.bottom; ++r) {
    const Cell* row = app.Row(r);
    // A row the line flows on from is typed to its last column, so that the next wraps; the
    // last one only as far as it has anything.
    int end = cols;
    if (r == rows.bottom && !waiting)
      while (end > 0 && !Written(row[end - 1])) --end;
    for (int c = 0; c < end; ++c) {
      const Cell& cell = row[c];
      if (cell.width == 0) continue;  // the right half of a wide character
      if (const Pen want = PenOf(cell); !(want == pen)) {
        PutPen(want, out);
        pen = want;
      }
      char bytes[12];
      int n = EncodeUtf8(cell.ch < 0x20 || cell.ch == 0x7F ? U' ' : cell.ch, bytes);
      if (cell.mark) n += EncodeUtf8(cell.mark, bytes + n);
      out.Put(bytes, static_cast<size_t>(n));
    }
  }
  PutPen(term.pen, out);
  if (!waiting) {
    out.Put("\r");
    if (rows.bottom > app.CursorRow()) {
      out.Put("\x1b[");
      out.Number(static_cast<unsigned>(rows.bottom - app.CursorRow()));
      out.Put("A");
    }
    if (app.CursorCol() > 0) {
      out.Put("\x1b[");
      out.Number(static_cast<unsigned>(app.CursorCol()));
      out.Put("C");
    }
  }
  if (out.length >= out.capacity) {  // cut: it would draw half a line
    out.length = start;
    return false;
  }
  return true;
}

void KeptLine::Keep(const AppScreen& app) {
  length = 0;
  if (app.AltScreen()) return;  // no line is being edited there
  rows = UserLine(app);
  ByteOut out{bytes, sizeof bytes};
  if (!LineBlank(app, rows) && PutUserLine(app, rows, out)) length = out.length;
}

}  // namespace platform::host
