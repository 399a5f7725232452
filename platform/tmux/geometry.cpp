#include "platform/tmux/geometry.h"

#include <algorithm>
#include <cstring>

namespace platform::tmux {

PopupPlace PlacePopup(const PopupInput& in) {
  const int rows = geometry::ShownRows(in.clientRows);
  // As the binding asks: the left edge at the pane's, moved right to hold the cursor; the
  // bottom at the pane's, moved up to hold it. tmux then keeps the pop-up on the client.
  int left = in.paneLeft + std::max(0, in.cursorCol - (geometry::Columns - 1));
  if (left + geometry::Columns >= in.clientCols) left = in.clientCols - geometry::Columns;
  left = std::max(left, 0);
  const int bottom = in.paneTop + in.paneRows - std::max(0, in.paneRows - in.cursorRow - rows);
  int top = bottom < rows ? 0 : bottom - rows;
  if (top + rows >= in.clientRows) top = in.clientRows - rows;
  top = std::max(top, 0);
  const int hidden = geometry::Rows - rows;  // calculator rows above the pop-up
  return {left, top, rows, left - in.paneLeft, top - in.paneTop - hidden};
}

}  // namespace platform::tmux
