// The pop-up's process: what the binding passed, and the run of one pop-up.
#pragma once

#include <string>
#include <string_view>

#include "platform/tmux/binding.h"
#include "platform/tmux/geometry.h"

namespace platform::tmux {

struct PopupArgs {
  std::string pane;    // tmux's pane id (%N): never reused while the server lives
  std::string client;  // the client where the key was pressed
  std::string startDirectory;
  PopupInput input;
};

// The pane as its pop-up finds it, once tmux has sized the window for the pop-up's client.
struct PaneView {
  PopupInput input;
  bool copyMode = false;  // the user sees a copy mode's view of the pane, not the live screen
  int scroll = 0;         // that view's lines back from the live screen's top
};

// Reads the geometry values (the first PopupValue ones after ClientName), each checked as
// ParsePopupArgs checks them.
bool ParseGeometry(const char* const* values, PopupInput& in);
// Reads what GeometryFormat expanded to.
bool ParsePaneView(std::string_view line, PaneView& view);

// Reads the values after PopupArgument; false (with why) when they are not what a binding
// of this program passes.
bool ParsePopupArgs(char* const* values, int count, PopupArgs& args, std::string& why);

// Asks tmux for the pane's cells at once, so that tmux answers while the calculator sets up.
void AskForPane(const PopupArgs& args);
// Runs the pop-up to its end: never returns.
[[noreturn]] void RunPopup(const PopupArgs& args);
// True once End was chosen: the binding goes when the pop-up has closed.
void RequestPopupRemoval();
// A line for the client's status line, shown once the pop-up is done.
void PopupMessage(const char* text);
[[noreturn]] void ExitPopup(int code);

}  // namespace platform::tmux
