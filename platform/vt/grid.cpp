// The shadow's grid as libvterm's state changes it: glyphs put, cells erased and moved, scrolls
// (the lines off the normal screen's top kept where the terminal keeps them), the properties
// libvterm reports, and a resize of either screen. The rest of the shadow is shadow.cpp's.
#include <vterm.h>

#include <algorithm>
#include <cstring>

#include "platform/vt/shadow.h"

namespace platform::vt {

// Before the cell at (row,col) is overwritten: the other half of a wide character it is part
// of becomes a blank.
void AppScreen::Mend(int row, int col) {
  Cell* c = At(row, col);
  if (c->width == 0 && col > 0 && c[-1].width == 2) {
    c[-1].ch = U' ', c[-1].mark = 0, c[-1].width = 1;
  }
  if (c->width == 2 && col + 1 < cols_ && c[1].width == 0) {
    c[1].ch = U' ', c[1].mark = 0, c[1].width = 1;
  }
}

void AppScreen::EraseCells(int row, int from, int to, bool selective) {
  if (from >= to) return;
  if (from > 0) Mend(row, from);
  if (to < cols_) Mend(row, to - 1);
  const Cell blank = PenBlank();
  Cell* c = At(row, 0);
  if (!selective) {
    // Rows are erased by the million in a long output: copied from a blank row made once.
    if (blankRow_.size() != static_cast<size_t>(cols_) || !SameCell(blankRow_[0], blank))
      blankRow_.assign(static_cast<size_t>(cols_), blank);
    std::memcpy(c + from, blankRow_.data(), static_cast<size_t>(to - from) * sizeof(Cell));
    return;
  }
  for (int k = from; k < to; ++k)
    if (!(c[k].attrs & attr::Protected)) c[k] = blank;
  // A selective erase can leave half of a wide character that it spared.
  for (int k = from; k < to; ++k) {
    if (c[k].width == 0 && (k == 0 || c[k - 1].width != 2)) c[k] = blank;
    if (c[k].width == 2 && (k + 1 >= cols_ || c[k + 1].width != 0)) c[k] = blank;
  }
}

int AppScreen::PutGlyph(const uint32_t* chars, int width, bool isProtected, int row, int col) {
  lastGlyphWidth_ = width;
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_ || width < 1) return 1;
  phantom_ = col + width >= cols_;
  phantomRow_ = row;
  changed_ = true;
  Cell* c = At(row, col);
  const uint16_t attrs = static_cast<uint16_t>(penAttrs_ | (isProtected ? attr::Protected : 0));
  char32_t ch = chars[0];
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) ch = U' ';  // never a control character on the real terminal
  // libvterm's decoder accepts the old five- and six-byte forms, which give no character.
  if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = U'\uFFFD';
  char32_t mark = 0;
  if (chars[0] && chars[1]) {
    Marks marks{};
    int n = 0;
    for (int k = 1; k <= MaxMarks && chars[k]; ++k) {
      const char32_t m = chars[k];
      if (m > 0x10FFFF || (m >= 0xD800 && m <= 0xDFFF) || m < 0x20) continue;
      marks.cp[n++] = m;
    }
    mark = n == 1 ? marks.cp[0] : n > 1 ? InternMarks(marks) : 0;
  }
  if (width == 1 && c->width == 1) {  // by far the commonest case: nothing else to mend
    *c = Cell{ch, mark, penFg_, penBg_, attrs, 1, 0, pen_};
    return 1;
  }
  if (width > 2) width = 2;
  if (width == 2 && col + 1 >= cols_) {
    // No room for it even after the wrap (a screen one column wide, or no autowrap at the
    // edge): a cell one column wide holds a blank, never a wide character, which drawing the
    // cell again would spread over two.
    width = 1;
    ch = U' ';
    mark = 0;
  }
  Mend(row, col);
  if (width == 2) Mend(row, col + 1);
  *c = Cell{ch, mark, penFg_, penBg_, attrs, static_cast<uint8_t>(width), 0, pen_};
  if (width == 2) c[1] = Cell{0, 0, penFg_, penBg_, attrs, 0, 0, pen_};
  return 1;
}

void AppScreen::MoveCells(int destRow, int srcRow, int destCol, int srcCol, int width) {
  if (width <= 0) return;
  std::memmove(At(destRow, destCol), At(srcRow, srcCol), static_cast<size_t>(width) * sizeof(Cell));
}

int AppScreen::Scroll(int sr, int er, int sc, int ec, int down, int right) {
  sr = std::max(sr, 0), sc = std::max(sc, 0), er = std::min(er, rows_), ec = std::min(ec, cols_);
  const int height = er - sr, width = ec - sc;
  if (height <= 0 || width <= 0 || (down == 0 && right == 0)) return 1;
  changed_ = true;
  const int absDown = down < 0 ? -down : down, absRight = right < 0 ? -right : right;
  // Lines that go off the top of the normal screen go into the terminal's scrollback.
  if (down > 0 && right == 0 && sr == 0 && er == rows_ && sc == 0 && ec == cols_ && !alt_ && history_.IsOpen())
    for (int r = 0; r < std::min(down, height); ++r) history_.Push(Row(r));
  if (absDown >= height || absRight >= width) {
    for (int r = sr; r < er; ++r) EraseCells(r, sc, ec, false);
    return 1;
  }
  if (right == 0 && sc == 0 && ec == cols_) {
    int* index = active()->index.data();
    if (down > 0) {
      std::rotate(index + sr, index + sr + down, index + er);
      for (int r = er - down; r < er; ++r) EraseCells(r, 0, cols_, false);
    } else {
      std::rotate(index + sr, index + er + down, index + er);
      for (int r = sr; r < sr - down; ++r) EraseCells(r, 0, cols_, false);
    }
    return 1;
  }
  // A part of the width: the cells move within their rows.
  const int moveWidth = width - absRight;
  const int destCol = right >= 0 ? sc : sc - right;
  const int srcCol = right >= 0 ? sc + right : sc;
  if (down >= 0) {
    for (int r = sr; r < er - down; ++r) MoveCells(r, r + down, destCol, srcCol, moveWidth);
  } else {
    for (int r = er - 1; r >= sr - down; --r) MoveCells(r, r + down, destCol, srcCol, moveWidth);
  }
  if (down > 0) {
    for (int r = er - down; r < er; ++r) EraseCells(r, sc, ec, false);
  } else if (down < 0) {
    for (int r = sr; r < sr - down; ++r) EraseCells(r, sc, ec, false);
  }
  for (int r = sr; r < er; ++r) {
    if (right > 0) EraseCells(r, ec - right, ec, false);
    if (right < 0) EraseCells(r, sc, sc - right, false);
    // Cells that moved may have left a wide character split at the rectangle's edges.
    Cell* c = At(r, 0);
    for (int k = std::max(sc - 1, 0); k < std::min(ec + 1, cols_); ++k) {
      if (c[k].width == 0 && (k == 0 || c[k - 1].width != 2)) c[k].ch = U' ', c[k].width = 1;
      if (c[k].width == 2 && (k + 1 >= cols_ || c[k + 1].width != 0)) c[k].ch = U' ', c[k].mark = 0, c[k].width = 1;
    }
  }
  return 1;
}

int AppScreen::MoveRect(int destRow, int destCol, int srcRow, int srcCol, int rows, int cols) {
  if (rows <= 0 || cols <= 0) return 1;
  if (destRow < 0 || srcRow < 0 || destCol < 0 || srcCol < 0) return 1;
  if (destRow + rows > rows_ || srcRow + rows > rows_ || destCol + cols > cols_ || srcCol + cols > cols_) return 1;
  changed_ = true;
  if (destRow <= srcRow) {
    for (int r = 0; r < rows; ++r) MoveCells(destRow + r, srcRow + r, destCol, srcCol, cols);
  } else {
    for (int r = rows - 1; r >= 0; --r) MoveCells(destRow + r, srcRow + r, destCol, srcCol, cols);
  }
  return 1;
}

int AppScreen::Erase(int sr, int er, int sc, int ec, bool selective) {
  sr = std::max(sr, 0), sc = std::max(sc, 0), er = std::min(er, rows_), ec = std::min(ec, cols_);
  changed_ = true;
  for (int r = sr; r < er; ++r) EraseCells(r, sc, ec, selective);
  return 1;
}

int AppScreen::TermProp(int prop, const void* v) {
  const VTermValue* value = static_cast<const VTermValue*>(v);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:  // the tracker's is xterm's (CursorVisible)
      changed_ = true;
      break;
    case VTERM_PROP_ALTSCREEN:
      if (hasAlt_ && alt_ != static_cast<bool>(value->boolean)) {
        alt_ = value->boolean;
        if (alt_)
          for (int r = 0; r < rows_; ++r) EraseCells(r, 0, cols_, false);
        changed_ = true;
      }
      break;
    case VTERM_PROP_REVERSE:
      reverse_ = value->boolean;
      changed_ = true;
      break;
    default: break;
  }
  return 1;
}

void AppScreen::ResizeGrid(Grid& grid, int rows, int cols, int shift) {
  std::vector<Cell> cells(static_cast<size_t>(rows) * cols, BlankCell);
  for (int r = 0; r < rows; ++r) {
    const int from = r + shift;
    if (from < 0 || from >= rows_) continue;
    const Cell* src = &grid.cells[static_cast<size_t>(grid.index[from]) * cols_];
    Cell* dst = &cells[static_cast<size_t>(r) * cols];
    std::memcpy(dst, src, static_cast<size_t>(std::min(cols, cols_)) * sizeof(Cell));
    if (dst[cols - 1].width == 2) dst[cols - 1] = BlankCell;  // cut at the new right edge
  }
  grid.cells.swap(cells);
  grid.index.resize(rows);
  for (int r = 0; r < rows; ++r) grid.index[r] = r;
}

int AppScreen::ResizeCallback(int rows, int cols, int* deltaRow) {
  // The rows that would fall off below the cursor go off the top instead, so that the line
  // being typed stays in view.
  int shift = cursorRow_ >= rows ? cursorRow_ - rows + 1 : 0;
  const bool keeping = !alt_ && history_.IsOpen();
  if (keeping)
    for (int r = 0; r < shift; ++r) history_.Push(Row(r));
  if (history_.IsOpen() && !history_.Open(cols, BlankCell)) history_.Close();  // the width of the rows it takes
  // A growth takes as many lines back as it has room for, wherever the cursor is.
  const int pulled = keeping && rows > rows_ ? std::min(rows - rows_, history_.Count()) : 0;
  shift -= pulled;
  ResizeGrid(*active(), rows, cols, shift);
  for (int r = pulled - 1; r >= 0; --r) history_.Pop(&main_.cells[static_cast<size_t>(r) * cols]);
  ResizeGrid(alt_ ? main_ : alternate_, rows, cols, 0);
  rows_ = rows;
  cols_ = cols;
  cursorRow_ = std::clamp(cursorRow_ - shift, 0, rows - 1);
  cursorCol_ = std::clamp(cursorCol_, 0, cols - 1);
  *deltaRow = -shift;
  changed_ = true;
  return 1;
}

}  // namespace platform::vt
