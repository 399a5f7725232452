/*
 * Keeps nothing between calls; help is detected afresh by comparing video memory with a saved
 * screen.
 */
#include "platform/terminal/view.h"

#include <cstring>

#include "platform/state.h"

namespace platform::terminal {

WindowPlace ShownWindow(int rows, int cols, int cursorRow, int cursorCol, bool helpUp) {
  WindowPlace place = PlaceWindow(rows, cols, cursorRow, cursorCol);
  // On 16 rows top is at most -9, hiding the window's rows 1-9; 0 shows rows 1-16 instead.
  if (helpUp && place.top < 0) place.top = 0;
  return place;
}

bool HelpScreenUp(const uint8_t* video) {
  if (state::ScreenSaveDepth() < 2) return false;
  const uint8_t* copy = state::ScreenSave(state::ScreenSaveDepth() - 1);
  return copy && std::memcmp(copy, video, WindowRows * WindowColumns * 2) != 0;
}

}  // namespace platform::terminal
