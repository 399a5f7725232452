#include "platform/tmux/binding.h"

#include "platform/overlay/notice.h"
#include "platform/tmux/geometry.h"
#include "platform/tmux/quote.h"

namespace platform::tmux {
namespace {

// Formats of tmux's, expanded when the key is pressed; the place is that of PlacePopup.
constexpr const char* Rows = "#{?#{e|<:#{client_height},25},#{client_height},25}";
// The cursor the user sees: in copy mode (or view mode) the mode's own, in its view.
constexpr const char* InView = "#{||:#{==:#{pane_mode},copy-mode},#{==:#{pane_mode},view-mode}}";
std::string Cursor(const char* axis) {
  return std::string("#{?") + InView + ",#{copy_cursor_" + axis + "},#{cursor_" + axis + "}}";
}
const std::string CursorX = Cursor("x"), CursorY = Cursor("y");
constexpr const char* StatusLines =
    "#{?#{&&:#{!=:#{status},off},#{==:#{status-position},top}},#{?#{==:#{status},on},1,#{status}},0}";

std::string RightBy() { return "#{?#{e|>:" + CursorX + ",79},#{e|-:" + CursorX + ",79},0}"; }

std::string UpBy() {
  const std::string below = "#{e|-:#{e|-:#{pane_height}," + CursorY + "}," + Rows + "}";
  return "#{?#{e|>:" + below + ",0}," + below + ",0}";
}

// The pop-up's values, one word each (quoted, since one may be empty).
// clang-format off
const std::string Values[PopupValues - 1] = {
    "#{pane_id}",  "#{client_name}", "#{client_width}", "#{client_height}", "#{pane_left}",
    "#{pane_top}", "#{window_offset_x}", "#{window_offset_y}", StatusLines,  "#{pane_width}",
    "#{pane_height}", CursorX,        CursorY,
};
// clang-format on

}  // namespace

Binding MakeBinding(const std::string& program, const std::string& startDirectory,
                    const std::vector<std::string>& options) {
  // The pop-up's command as run-shell -C expands and then parses it: its place is expanded
  // only by display-popup, which runs after tmux has sized the window for the client where the
  // key was pressed (the key's own expansion sees the window as another client had it).
  std::string popup = "display-popup -B -E -w 80 -h ";
  popup += Rows;
  popup += " -x '##{e|+:##{popup_pane_left},";
  popup += LiteralFormat(RightBy());
  popup += "}' -y '##{e|-:##{popup_pane_bottom},";
  popup += LiteralFormat(UpBy());
  popup += "}' -- ";
  popup += ExpandedWord(program);
  popup += ' ';
  popup += PopupArgument;
  for (const std::string& value : Values) {
    popup += " '";
    popup += value;
    popup += '\'';
  }
  popup += ' ';
  popup += ExpandedWord(startDirectory);
  popup += " --";
  for (const std::string& option : options) {
    popup += ' ';
    popup += ExpandedWord(option);
  }
  char notice[128];
  overlay::SizeNotice("#{client_width}x#{client_height}", notice, sizeof notice);
  return {
      "#{&&:#{e|>=:#{client_width}," + std::to_string(geometry::Columns) + "},#{e|>=:#{client_height}," +
          std::to_string(geometry::MinRows) + "}}",
      "run-shell -C " + QuoteWord(popup),
      "display-message " + QuoteWord(notice),
  };
}

std::string GeometryFormat() {
  std::string format;
  for (int v = ClientCols; v <= CursorRow; ++v) {
    if (v > ClientCols) format += ' ';
    format += Values[v];
  }
  return format + ' ' + InView + " #{scroll_position}";
}

std::string MakeIdentity(const char* release, const std::string& program, const std::string& startDirectory,
                         const std::vector<std::string>& options) {
  std::string id = release;
  id += " program=" + QuoteWord(program) + " help=" + QuoteWord(startDirectory) + " options=";
  for (size_t i = 0; i < options.size(); ++i) id += (i ? " " : "") + QuoteWord(options[i]);
  return id;
}

}  // namespace platform::tmux
