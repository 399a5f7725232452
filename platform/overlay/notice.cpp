/*
 * Formats the size message into a caller's buffer and lays it, one byte to a cell, over a single
 * blanked row of a frame, leaving the other rows as they were.
 */
#include "platform/overlay/notice.h"

#include <cstdio>
#include <cstring>

#include "platform/overlay/window.h"

namespace platform::overlay {

size_t SizeNotice(const char* size, char* text, size_t capacity) {
  const int n = std::snprintf(text, capacity, "Quorvel needs %dx%d; this window is %s", geometry::Columns,
                              geometry::MinRows, size);
  if (n < 0 || capacity == 0) return 0;
  // snprintf returns the length it wanted, so a cut text counts only what was stored: 41
  // characters into 20 bytes give 19.
  return static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

size_t SizeNotice(int rows, int cols, char* text, size_t capacity) {
  char size[32];
  std::snprintf(size, sizeof size, "%dx%d", cols, rows);
  return SizeNotice(size, text, capacity);
}

int PutNotice(const char* text, Cell* frame, int rows, int cols) {
  if (rows <= 0 || cols <= 0) return 0;
  const int row = (rows - 1) / 2;
  const int length = static_cast<int>(std::strlen(text));
  // 41 characters in 80 columns start at column 19; a longer text starts at 0.
  const int from = length < cols ? (cols - length) / 2 : 0;
  Cell* cells = frame + static_cast<size_t>(row) * cols;
  for (int c = 0; c < cols; ++c) cells[c] = BlankCell;
  for (int k = 0; k < length && from + k < cols; ++k) {
    cells[from + k].ch = static_cast<unsigned char>(text[k]);
    cells[from + k].attrs = attr::Reverse;
  }
  return row;
}

}  // namespace platform::overlay
