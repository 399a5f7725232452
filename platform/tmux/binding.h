// The hot key's binding in tmux's root table, and the copy's identity kept in the server.
//
//   hot key (M-c, or --key) -> if-shell -F (the client holds 80x16?)
//            yes: run-shell -C "display-popup ... program --tmux-popup <pane, client, sizes>"
//                 (the place and the values expanded when the key is pressed)
//            no:  display-message "Quorvel needs 80x16; ..."
#pragma once

#include <string>
#include <vector>

namespace platform::tmux {

inline constexpr const char* IdentityOption = "@quorvel";
// The first argument of the pop-up's program; a binding that runs it is one of ours.
inline constexpr const char* PopupArgument = "--tmux-popup";

struct Binding {
  std::string condition;  // if-shell -F's format
  std::string popup;      // the command when it holds
  std::string notice;     // the command when it does not
};

// program and startDirectory absolute; options as given at the start.
Binding MakeBinding(const std::string& program, const std::string& startDirectory,
                    const std::vector<std::string>& options);

// The identity: the release, the program, the help files' directory and the options.
std::string MakeIdentity(const char* release, const std::string& program, const std::string& startDirectory,
                         const std::vector<std::string>& options);

// What the pop-up's own process asks tmux, blank-separated: the values ClientCols to CursorRow
// as the window is once tmux has sized it for the client, then whether the pane shows a copy
// mode's view (1 or 0) and that view's scroll position.
std::string GeometryFormat();

// What the pop-up's program is given after PopupArgument, in this order.
enum PopupValue {
  PaneId,
  ClientName,
  ClientCols,
  ClientRows,
  PaneLeft,
  PaneTop,
  OffsetX,
  OffsetY,
  StatusTop,
  PaneCols,
  PaneRows,
  CursorCol,
  CursorRow,
  StartDirectory,
  PopupValues
};

}  // namespace platform::tmux
