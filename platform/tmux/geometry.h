// Where the calculator's pop-up goes on a tmux client, and which of its 80x25 rows it shows.
//
// The window onto the pane is the host's: columns 1-80 and the bottom 25 rows of the pane,
// moved just enough to hold the cursor. The pop-up is that window on the client, as many rows
// of it as the client has (16 to 25); where the pane is smaller than the window, the pop-up
// reaches over what is beside the pane, and tmux keeps it inside the client. The binding
// computes the same place with tmux's formats (binding.cpp); the pop-up recomputes it here
// from the values the binding passed, so both agree on which cell of the pane is where.
#pragma once

namespace platform::tmux {

inline constexpr int PopupColumns = 80;
inline constexpr int FullRows = 25;
inline constexpr int MinRows = 16;  // header and panel: rows 10-25 of the calculator's screen

// What the binding passes, as tmux knew it when the key was pressed.
struct PopupInput {
  int clientCols, clientRows;  // the client's terminal, status line included
  int paneLeft, paneTop;       // the pane's top left on the client
  int paneCols, paneRows;
  int cursorCol, cursorRow;    // in the pane
};

struct PopupPlace {
  int left, top;            // the pop-up on the client, as tmux places it
  int rows;                 // its height; its width is PopupColumns
  int windowLeft, windowTop;  // the calculator's cell (1,1) in the pane's coordinates
};

// The client can show the calculator at all.
constexpr bool ClientFits(int cols, int rows) { return cols >= PopupColumns && rows >= MinRows; }
constexpr int PopupRows(int clientRows) { return clientRows < FullRows ? clientRows : FullRows; }

// The pop-up's place. Over a short client it shows the calculator's bottom rows (the panel):
// the window is placed so that those rows land where the pop-up is.
PopupPlace PlacePopup(const PopupInput& in);

// The first of the calculator's rows (0-based) the pop-up shows: the bottom rows while the
// calculator runs (its tape grows upward from above the panel, so what changed above the panel
// says nothing), the top rows while the help screen, which covers rows 1-24, is up.
int ShownTop(int popupRows, bool helpUp);

}  // namespace platform::tmux
