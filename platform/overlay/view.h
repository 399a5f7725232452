// Which of the calculator's 25 rows a terminal of fewer rows shows. The calculator keeps its
// 80x25 screen whatever the terminal's size; the window onto it moves with what the calculator
// has up: the panel (the bottom rows, where the header and the panel are) or the help screen
// (the top rows, which it covers down to row 24). Rows off the window stay in video memory
// and come into view when the terminal grows.
#pragma once

#include <cstdint>

#include "platform/overlay/window.h"

namespace platform::overlay {

// The window as a terminal of rows x cols shows it, the application's cursor at (cursorRow,
// cursorCol): PlaceWindow's, brought down to the screen's top while the help screen is up.
WindowPlace ShownWindow(int rows, int cols, int cursorRow, int cursorCol, bool helpUp);

// Whether the help screen is up: the calculator holds a second whole-screen copy (the help
// viewer's, made over the pop-up's) and has drawn since it made it. A viewer that found no
// text to show draws nothing and leaves without putting its copy back: that is no help screen.
bool HelpScreenUp(const uint8_t* video);

}  // namespace platform::overlay
