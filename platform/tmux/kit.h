// The resident kit over tmux: inside a tmux server that can show pop-ups, the copy is a key
// binding in the server's root table and an option naming it, not a host around the shell.
//
//   start (a pane's shell, or run-shell from tmux.conf): bind M-c, set @quorvel, banner, exit 0
//   M-c in any pane: tmux opens a pop-up running this program again in Popup mode:
//     the pane's cells (capture-pane -e) -> video memory -> Popup, keys from the pop-up's
//     terminal -> key decoder -> BIOS ring; Trans -> send-keys -l into that pane; the
//     persistent registers read from the server's options with the pane and written back
//     as the pop-up closes (kept.h)
//   End: the binding and the option removed, the removal line on the client's status line
//
// The real machine (posix/machine.cpp) calls through Calls when a tmux mode was chosen.
#pragma once

#include <cstdint>

#include "platform/kit.h"

namespace platform::tmux {

enum class Mode : uint8_t {
  Off,         // the terminal host (outside tmux, --host, a tmux without pop-ups)
  Start,       // a start in a pane
  QuietStart,  // --tmux: no banner, and an already resident copy is no failure
  Popup,       // the pop-up's own process, started by the binding
};

// From the program's entry, before the start: takes the arguments that choose the machine
// (--host, --tmux, and the pop-up's values) out of argv and decides. Returns the new argc.
int ChooseMachine(int argc, char** argv);
Mode CurrentMode();
// The colours the pop-up draws in, whatever its TERM says (tmux takes them all and brings them
// down to each client's terminal itself).
int PopupColours();

// The kit's calls in a tmux mode, for the machine to choose.
extern const kit::Calls Calls;

// The pop-up's keyboard and screen while Popup runs (popup.cpp).
bool PopupOpen();
void PumpKeys(bool wait);
void Bell();

}  // namespace platform::tmux
