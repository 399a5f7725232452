// The window and its conversions. Colours are matched by distance in RGB: an application's
// palette index or direct colour to the nearest PC colour on the way in, and a PC attribute
// to the palette colour of the same name on the way out.
#include "platform/overlay/window.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"

namespace platform::overlay {

using namespace vt;
namespace {

// clang-format off
constexpr Rgb Xterm16[16] = {
    {0, 0, 0},       {205, 0, 0},   {0, 205, 0},   {205, 205, 0},   {0, 0, 238},     {205, 0, 205},
    {0, 205, 205},   {229, 229, 229}, {127, 127, 127}, {255, 0, 0},   {0, 255, 0},     {255, 255, 0},
    {92, 92, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
};
// clang-format on

// clang-format off
constexpr Rgb Vga[16] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},  {170, 0, 0},    {170, 0, 170},
    {170, 85, 0},   {170, 170, 170}, {85, 85, 85},  {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255},
};
// clang-format on

int Distance(Rgb a, Rgb b) {
  const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

Rgb ColourRgb(uint32_t c) {
  if ((c & colour::TagMask) == colour::IndexedTag) return PaletteRgb(static_cast<uint8_t>(c));
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// The nearest PC colour among the first count (8 for a background, 16 for a foreground).
uint8_t NearestPc(uint32_t c, int count) {
  if ((c & colour::TagMask) == colour::IndexedTag && (c & 0xFF) < 16) {
    const uint8_t pc = AnsiToPc[c & 0xFF];
    return static_cast<uint8_t>(count == 8 ? pc & 7 : pc);
  }
  const Rgb rgb = ColourRgb(c);
  uint8_t best = 0;
  for (int k = 1; k < count; ++k)
    if (Distance(rgb, Vga[k]) < Distance(rgb, Vga[best])) best = static_cast<uint8_t>(k);
  return best;
}

// A wide or combined cell may be cut by the edge of a composition: its other half becomes a
// blank, as a terminal would show it.
void MendRow(Cell* row, int from, int to, int cols) {
  from = std::max(from, 0);
  to = std::min(to, cols);
  for (int k = from; k < to; ++k) {
    if (row[k].width == 0 && (k == 0 || row[k - 1].width != 2)) row[k].ch = U' ', row[k].width = 1;
    if (row[k].width == 2 && (k + 1 >= cols || row[k + 1].width != 0))
      row[k].ch = U' ', row[k].mark = 0, row[k].width = 1;
  }
}

}  // namespace

WindowPlace PlaceWindow(int rows, int cols, int cursorRow, int cursorCol) {
  int top = rows - geometry::Rows;
  if (cursorRow < top) top = cursorRow;
  int left = cursorCol - (geometry::Columns - 1);
  if (left > cols - geometry::Columns) left = cols - geometry::Columns;
  return {top, std::max(left, 0)};
}

Rgb PaletteRgb(uint8_t index) {
  if (index < 16) return Xterm16[index];
  if (index < 232) {
    static constexpr uint8_t Level[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return {Level[i / 36], Level[(i / 6) % 6], Level[i % 6]};
  }
  const uint8_t grey = static_cast<uint8_t>(8 + 10 * (index - 232));
  return {grey, grey, grey};
}

Rgb PcRgb(uint8_t pc) { return Vga[pc & 15]; }

uint8_t NearestPalette(Rgb c, int count) {
  if (count > 16) {
    // The colour cube and the grey ramp are regular: look up the nearest of each, then choose.
    const auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
    static constexpr uint8_t Level[6] = {0, 95, 135, 175, 215, 255};
    const int r = level(c.r), g = level(c.g), b = level(c.b);
    const Rgb cube{Level[r], Level[g], Level[b]};
    const int average = (c.r + c.g + c.b) / 3;
    const int greyStep = average > 238 ? 23 : average < 8 ? 0 : (average - 8) / 10;
    const uint8_t greyLevel = static_cast<uint8_t>(8 + 10 * greyStep);
    const uint8_t cubeIndex = static_cast<uint8_t>(16 + 36 * r + 6 * g + b);
    return Distance(c, {greyLevel, greyLevel, greyLevel}) < Distance(c, cube) ? static_cast<uint8_t>(232 + greyStep)
                                                                              : cubeIndex;
  }
  uint8_t best = 0;
  for (int k = 1; k < count && k < 16; ++k)
    if (Distance(c, Xterm16[k]) < Distance(c, Xterm16[best])) best = static_cast<uint8_t>(k);
  return best;
}

uint8_t CellToCp437(const Cell& cell) {
  if (cell.width == 0) return ' ';
  if (cell.ch >= 0x20 && cell.ch < 0x7F) return static_cast<uint8_t>(cell.ch);
  return UnicodeToCp437(cell.ch);
}

uint8_t CellToAttribute(const Cell& cell) {
  uint8_t fg = cell.fg == colour::Default ? 7 : NearestPc(cell.fg, 16);
  uint8_t bg = cell.bg == colour::Default ? 0 : NearestPc(cell.bg, 8);
  if ((cell.attrs & attr::Bold) && fg < 8) fg = static_cast<uint8_t>(fg | 8);  // bold shows bright
  if (cell.attrs & attr::Reverse) {
    const uint8_t oldFg = fg;
    fg = bg;
    bg = static_cast<uint8_t>(oldFg & 7);
  }
  return static_cast<uint8_t>(fg | (bg << 4) | ((cell.attrs & attr::Blink) ? 0x80 : 0));
}

void CopyWindowToVideo(const AppScreen& app, WindowPlace place, uint8_t* video) {
  for (int r = 0; r < geometry::Rows; ++r) {
    const int row = place.top + r;
    const Cell* cells = row >= 0 && row < app.Rows() ? app.Row(row) : nullptr;
    for (int c = 0; c < geometry::Columns; ++c) {
      const int col = place.left + c;
      uint8_t* v = video + (r * geometry::Columns + c) * 2;
      if (!cells || col >= app.Cols()) {
        v[0] = ' ', v[1] = 0x07;
        continue;
      }
      Cell cell = cells[col];
      if (app.ReverseScreen()) cell.attrs ^= attr::Reverse;
      v[0] = CellToCp437(cell);
      v[1] = CellToAttribute(cell);
    }
  }
}

Cell VideoCell(uint8_t ch, uint8_t attribute, int colours) {
  const char32_t cp = ch == 0 ? U' ' : Cp437ToUnicode[ch];
  Cell cell{cp, 0, colour::Default, colour::Default, 0, 1, 0, HostPen};
  const uint8_t fg = attribute & 15, bg = (attribute >> 4) & 7;
  if (attribute & 0x80) cell.attrs |= attr::Blink;
  if (colours < 8) {
    // A monochrome adapter: 70h reverse, x1h underlined, the intensity bit bright.
    if (bg == 7)
      cell.attrs |= attr::Reverse;
    else if ((fg & 7) == 1)
      cell.attrs |= attr::Underline;
    if (fg & 8) cell.attrs |= attr::Bold;
    if (bg != 7 && (fg & 7) == 0) cell.ch = U' ';  // black on black shows nothing
    return cell;
  }
  if (colours >= DirectColours) {
    const Rgb f = Vga[fg], b = Vga[bg];
    cell.fg = colour::Rgb(f.r, f.g, f.b);
    cell.bg = colour::Rgb(b.r, b.g, b.b);
    return cell;
  }
  if (colours < 16 && fg >= 8) {
    cell.attrs |= attr::Bold;
    cell.fg = colour::Indexed(PcToAnsi[fg & 7]);
  } else {
    cell.fg = colour::Indexed(PcToAnsi[fg]);
  }
  cell.bg = colour::Indexed(PcToAnsi[bg]);
  return cell;
}

// The application's reverse-screen mode (DECSCNM) is not drawn into the cells: the real
// terminal has it from the application itself.
void ComposeFrame(const AppScreen& app, const Overlay* overlay, Cell* frame, int rows, int cols) {
  for (int r = 0; r < rows; ++r) {
    Cell* out = frame + static_cast<size_t>(r) * cols;
    const int n = r < app.Rows() ? std::min(cols, app.Cols()) : 0;
    if (n > 0) std::memcpy(out, app.Row(r), static_cast<size_t>(n) * sizeof(Cell));
    for (int c = n; c < cols; ++c) out[c] = BlankCell;
    if (n > 0 && n < app.Cols()) MendRow(out, n - 1, n, cols);
  }
  if (!overlay) return;
  const WindowPlace p = overlay->place;
  for (int r = std::max(0, -p.top); r < geometry::Rows && p.top + r < rows; ++r) {
    Cell* out = frame + static_cast<size_t>(p.top + r) * cols;
    for (int c = 0; c < geometry::Columns && p.left + c < cols; ++c) {
      const int i = (r * geometry::Columns + c) * 2;
      if (!overlay->written[i / 2]) continue;
      out[p.left + c] = VideoCell(overlay->video[i], overlay->video[i + 1], overlay->colours);
    }
    MendRow(out, p.left - 1, p.left + geometry::Columns + 1, cols);
  }
}

}  // namespace platform::overlay
