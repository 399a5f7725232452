// Where the calculator's pop-up goes on a tmux client, and which of its 80x25 rows it shows.
//
// The window onto the pane is the host's: columns 1-80 and the bottom 25 rows of the pane,
// moved just enough to hold the cursor. The pop-up is that window on the client, as many rows
// of it as the client has (16 to 25); where the pane is smaller than the window, the pop-up
// reaches over what is beside the pane, and tmux keeps it inside the client. The binding
// computes the same place with tmux's formats (binding.cpp); the pop-up recomputes it here
// from the values the binding passed, so both agree on which cell of the pane is where.
#pragma once

#include "platform/geometry.h"

namespace platform::tmux {

// What the binding passes, as tmux knew it when the key was pressed.
struct PopupInput {
  int clientCols, clientRows;  // the client's terminal, status line included
  int paneLeft, paneTop;       // the pane's top left on the client
  int paneCols, paneRows;
  int cursorCol, cursorRow;  // in the pane
};

struct PopupPlace {
  int left, top;              // the pop-up on the client, as tmux places it
  int rows;                   // its height; its width is geometry::Columns
  int windowLeft, windowTop;  // the calculator's cell (1,1) in the pane's coordinates
};

// The pop-up's place. Over a short client it shows the calculator's bottom rows (the panel):
// the window is placed so that those rows land where the pop-up is.
PopupPlace PlacePopup(const PopupInput& in);

}  // namespace platform::tmux
