// The lines that went off the top of the normal screen, newest last, as a terminal with a
// scrollback of its own keeps them: a resize that grows the screen takes them back from here
// where the terminal's own resize takes them back from its scrollback (GNU screen's does).
// A ring of rows allocated once for the screen's width, so that a line going off costs one
// copy and no allocation; a change of width lays the ring out again.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace platform::vt {

// Of the shadow's cells (shadow.h), which hold a width: a wide character is never cut in two.
template <typename Cell>
class LineHistory {
 public:
  static constexpr int Lines = 500;

  // Room for Lines rows of cols cells, the lines kept so far cut or widened to that; false
  // (and nothing kept) when there is no memory for it.
  bool Open(int cols, const Cell& blank) {
    if (cols == cols_ && !cells_.empty()) return true;
    std::vector<Cell> cells;
    try {
      cells.assign(static_cast<size_t>(Lines) * cols, blank);
    } catch (const std::bad_alloc&) {
      Close();
      return false;
    }
    const int width = std::min(cols, cols_);
    for (int k = 0; k < count_; ++k) {
      Cell* dst = &cells[static_cast<size_t>(k) * cols];
      std::memcpy(dst, Line(k), static_cast<size_t>(width) * sizeof(Cell));
      if (width < cols_ && dst[width - 1].width == 2) dst[width - 1] = blank;  // cut at the new edge
    }
    cells_.swap(cells);
    cols_ = cols;
    first_ = 0;
    return true;
  }
  void Close() {
    std::vector<Cell>().swap(cells_);
    cols_ = count_ = first_ = 0;
  }
  bool IsOpen() const { return !cells_.empty(); }
  void Clear() { count_ = first_ = 0; }
  int Count() const { return count_; }

  // A row of the screen's width goes off the top; the oldest goes when the ring is full.
  void Push(const Cell* row) {
    if (cells_.empty()) return;
    Cell* slot;
    if (count_ < Lines) {
      slot = Line(count_++);
    } else {
      slot = Line(0);
      first_ = (first_ + 1) % Lines;
    }
    std::memcpy(slot, row, static_cast<size_t>(cols_) * sizeof(Cell));
  }
  // The newest line, taken back out (the screen's width of cells).
  bool Pop(Cell* row) {
    if (count_ == 0) return false;
    std::memcpy(row, Line(--count_), static_cast<size_t>(cols_) * sizeof(Cell));
    return true;
  }

  // Every cell kept, for the tables' collection of what no cell refers to.
  template <typename F>
  void ForEachCell(F&& f) const {
    for (int k = 0; k < count_; ++k)
      for (int c = 0; c < cols_; ++c) f(Line(k)[c]);
  }
  size_t Bytes() const { return cells_.capacity() * sizeof(Cell); }

 private:
  Cell* Line(int k) { return &cells_[static_cast<size_t>((first_ + k) % Lines) * cols_]; }
  const Cell* Line(int k) const { return &cells_[static_cast<size_t>((first_ + k) % Lines) * cols_]; }

  std::vector<Cell> cells_;
  int cols_ = 0;
  int count_ = 0;
  int first_ = 0;  // the ring's oldest line
};

}  // namespace platform::vt
