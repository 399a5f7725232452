// The calculator's window onto the application's screen, and the two conversions across it:
// application cells into video memory (code page 437 and the 16 attribute colours) when the
// calculator opens, and video memory back into cells for the real terminal while it runs.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

#include "platform/vt/shadow.h"

namespace platform::overlay {

// The screen model's words, which the overlay draws from.
using vt::AppScreen;
using vt::BlankCell;
using vt::ByteOut;
using vt::Cell;
using vt::InputModes;
namespace attr = vt::attr;
namespace colour = vt::colour;

struct WindowPlace {
  int top;   // the application's row (0-based) that is the window's row 1
  int left;  // the application's column that is the window's column 1
};

// Columns 1-80 and the bottom 25 rows, moved just enough to hold the cursor. On a screen of
// fewer than 25 rows the window's top rows are above it (top is negative) and only its bottom
// rows are seen; on one narrower than 80 columns the window is cut at the right.
WindowPlace PlaceWindow(int rows, int cols, int cursorRow, int cursorCol);

// ---- Colours ------------------------------------------------------------------------------
struct Rgb {
  uint8_t r, g, b;
};
// The colours of the 256-colour palette as xterm sets them by default.
Rgb PaletteRgb(uint8_t index);
// The colours of the PC's 16 attribute colours (0 black, 1 blue, ... 14 yellow, 15 white).
Rgb PcRgb(uint8_t pc);
// The nearest of the first count palette colours (8, 16 or 256) to a colour.
uint8_t NearestPalette(Rgb c, int count);
// The palette index of each PC colour, and back.
inline constexpr uint8_t PcToAnsi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
inline constexpr uint8_t AnsiToPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// ---- Application cells into video memory --------------------------------------------------
uint8_t CellToCp437(const Cell& cell);
// Bits 0-3 the foreground, 4-6 the background (one of the 8 dark colours), 7 blink.
uint8_t CellToAttribute(const Cell& cell);
// Copies the window's 80 x 25 cells into video (4000 bytes); cells off the screen (above,
// below or right of it) are blank.
void CopyWindowToVideo(const AppScreen& app, WindowPlace place, uint8_t* video);

// ---- Video memory into cells --------------------------------------------------------------
// A video cell as the real terminal shows it, given how many colours that terminal has:
// bright foregrounds become bold where there are only 8, and on a monochrome terminal the
// attribute is shown as a monochrome adapter shows it (reverse, underline, bright). A terminal
// with direct colour (colours DirectColours) is given the PC's own colours exactly, whatever
// its palette's theme makes of the 16 named ones.
inline constexpr int DirectColours = 1 << 24;
Cell VideoCell(uint8_t ch, uint8_t attribute, int colours);

// What the real terminal is to show: the application's screen, and while the calculator is
// up its window over it. Cells of video memory the calculator has not written show the
// application's own cell, which video memory holds only approximately; those it has written
// are its own, whatever they hold.
struct Overlay {
  WindowPlace place;
  const uint8_t* video;    // 4000 bytes
  const uint8_t* written;  // 2000 cells: nonzero where the calculator wrote the cell
  int colours;
};
// frame holds rows x cols cells.
void ComposeFrame(const AppScreen& app, const Overlay* overlay, Cell* frame, int rows, int cols);

}  // namespace platform::overlay
