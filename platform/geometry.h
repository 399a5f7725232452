// The calculator's screen as every machine shows it: 80x25 cells of video memory, of which a
// terminal of 16 to 24 rows shows the bottom rows (the header and the panel: rows 10-25) and,
// while the help screen (rows 1-24) is up, the top rows.
#pragma once

#include "platform/machine.h"

namespace platform::geometry {

inline constexpr int Columns = VideoColumns;
inline constexpr int Rows = VideoRows;
inline constexpr int MinRows = 16;  // the fewest that show the whole panel, or a usable help screen

// Whether a screen (or a client) of this size can show the calculator at all.
constexpr bool Fits(int rows, int cols) { return rows >= MinRows && cols >= Columns; }

// How many of the calculator's rows a screen of this many rows shows.
constexpr int ShownRows(int rows) { return rows < Rows ? rows : Rows; }

// The first of the calculator's rows (0-based) a screen of shownRows shows: the bottom rows
// while the calculator runs (its tape grows upward from above the panel), the top rows while
// the help screen is up.
constexpr int ShownTop(int shownRows, bool helpUp) { return shownRows >= Rows || helpUp ? 0 : Rows - shownRows; }

}  // namespace platform::geometry
