/*
 * Adjusts the window for the help screen, which it detects by comparing video memory with the
 * newest saved screen.
 */
#include "platform/overlay/view.h"

#include <cstring>

#include "platform/memory.h"

namespace platform::overlay {

WindowPlace ShownWindow(int rows, int cols, int cursorRow, int cursorCol, bool helpUp) {
  WindowPlace place = PlaceWindow(rows, cols, cursorRow, cursorCol);
  // A 16-row terminal gets top -9, hiding nine rows; 0 shows them.
  if (helpUp && place.top < 0) place.top = 0;
  return place;
}

bool HelpScreenUp(const uint8_t* video) {
  if (memory::ScreenSaveDepth() < 2) return false;
  const uint8_t* copy = memory::ScreenSave(memory::ScreenSaveDepth() - 1);
  return copy && std::memcmp(copy, video, geometry::Rows * geometry::Columns * 2) != 0;
}

}  // namespace platform::overlay
