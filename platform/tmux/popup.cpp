// One pop-up, in the process tmux runs for it on the client where the key was pressed.
//
//   capture-pane -e of the pane -> a screen of the window's extent (libvterm) -> video memory
//   -> Popup; keys from the pop-up's terminal -> pop-up session -> BIOS ring; video memory
//   over the pane's own cells -> display -> the pop-up's terminal. Popup returns: after End,
//   the binding and the option go; the process ends, tmux closes the pop-up, and then the
//   session's leftovers -> send-keys -l into the pane.
//
// The pane is named by its id, which tmux never gives another pane while the server lives, so
// keys meant for a pane that died go nowhere. The pop-up's terminal going away (the server
// killed, the client gone) ends the process with nothing sent.
#include "platform/tmux/popup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/kit.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/overlay/display.h"
#include "platform/overlay/keys.h"
#include "platform/overlay/session.h"
#include "platform/overlay/view.h"
#include "platform/overlay/window.h"
#include "platform/tmux/capture.h"
#include "platform/tmux/kept.h"
#include "platform/tmux/kit.h"
#include "platform/tmux/quote.h"
#include "platform/tmux/run.h"
#include "platform/vt/shadow.h"

namespace platform::tmux {

using overlay::AppScreen;
using overlay::Cell;
using overlay::Display;
using overlay::WindowPlace;

namespace {

// The session's side of the machine: the pop-up's terminal is read and drawn on, and a lone Esc
// taken at once, as tmux hands it on only after its own escape-time's quiet.
void TakeInput(overlay::PopupSession& session, void*);
void DrawFrame(void*);
void WaitForInput(int timeoutMs, void*);
int64_t Now(void*) { return MonotonicMs(); }
constexpr overlay::PopupSession::Machine PopupMachine{TakeInput, nullptr, DrawFrame, WaitForInput, Now, nullptr};

struct ThisPopup {
  const PopupArgs* args = nullptr;
  PopupPlace place{};
  AppScreen screen;      // the pane's cells, in an extent that holds the whole window
  WindowPlace window{};  // the window in that screen
  Display display;       // the pop-up's terminal
  termios saved{};       // its modes before the calculator had it raw
  bool raw = false;
  bool open = false;       // Popup is running
  bool removal = false;    // End was chosen
  bool removed = false;    // the binding is gone: console lines go to the status line
  bool appCursor = false;  // the pane's cursor keys in application mode, for Trans
  PaneView view{};         // the pane as tmux has it for this client, in the view the user has
  overlay::PopupSession session{PopupMachine, overlay::LoneEsc::AtOnce};
  std::vector<Cell> frame, popupFrame;  // the whole extent composed, and the pop-up's part of it
  Started query;                        // the pane's cells, asked for as the process started
};

ThisPopup This;  // the one pop-up this process runs

void ToPopup(const char* bytes, size_t count, void*) {
  while (count > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(0);  // the pop-up is gone
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void Restore() {
  if (This.raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &This.saved);
  This.raw = false;
}

void Notice(const std::string& text) {
  if (This.args) Run({"display-message", "-c", This.args->client, LiteralFormat(text)});
}

bool ParseInt(const char* text, int& value, int low, int high) {
  if (*text == 0) {  // tmux leaves a value out where it does not apply (no window offset)
    value = 0;
    return true;
  }
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || *end || v < low || v > high) return false;
  value = static_cast<int>(v);
  return true;
}

// The pane's screen as capture-pane -e gave it, placed in a screen large enough for the
// window wherever it lies; cells beside the pane are blank.
bool LoadPane(const std::string& capture) {
  const PopupInput& in = This.view.input;
  const int top = std::min(0, This.place.windowTop), left = std::min(0, This.place.windowLeft);
  const int bottom = std::max(in.paneRows, This.place.windowTop + geometry::Rows);
  const int right = std::max(in.paneCols, This.place.windowLeft + geometry::Columns);
  if (!This.screen.Open(bottom - top, right - left)) return false;
  This.window = {This.place.windowTop - top, This.place.windowLeft - left};
  std::string out = "\x1b[?7l\x1b[m";
  size_t at = 0;
  for (int row = 0; row < in.paneRows && at <= capture.size(); ++row) {
    size_t end = capture.find('\n', at);
    if (end == std::string::npos) end = capture.size();
    out += "\x1b[" + std::to_string(row - top + 1) + ";" + std::to_string(-left + 1) + "H";
    out.append(capture, at, end - at);
    at = end + 1;
  }
  This.screen.Write(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  return true;
}

// tmux keeps a pop-up's cells in whatever colours and attributes they are given and brings
// them down to each client's terminal itself, as it does a pane's; so the pane's cells go in
// whole, in the forms tmux reads, whatever the pop-up's TERM says.
const overlay::Caps& PopupCaps() {
  static overlay::Caps caps;
  static bool made = false;
  if (!made) {
    made = true;
    overlay::AnsiCaps(caps);
    caps.colours = 256;
    caps.direct = true;
    std::strcpy(caps.italic, "\x1b[3m");
    std::strcpy(caps.strike, "\x1b[9m");
    for (int i = 8; i < 256; ++i) {
      std::snprintf(caps.setaf[i], sizeof caps.setaf[i], "\x1b[38;5;%dm", i);
      std::snprintf(caps.setab[i], sizeof caps.setab[i], "\x1b[48;5;%dm", i);
    }
  }
  return caps;
}

// Video memory as the pop-up shows it: the rows in view, over the pane's own cells.
void DrawFrame(void*) {
  const int rows = This.screen.Rows(), cols = This.screen.Cols();
  This.frame.resize(static_cast<size_t>(rows) * cols);
  const overlay::Overlay overlay{This.window, memory::Video, memory::VideoWritten, PopupCaps().colours};
  overlay::ComposeFrame(This.screen, &overlay, This.frame.data(), rows, cols);
  const int first = geometry::ShownTop(This.place.rows, overlay::HelpScreenUp(memory::Video));
  This.popupFrame.resize(static_cast<size_t>(This.place.rows) * geometry::Columns);
  for (int r = 0; r < This.place.rows; ++r) {
    const Cell* from = &This.frame[static_cast<size_t>(This.window.top + first + r) * cols + This.window.left];
    Cell* to = &This.popupFrame[static_cast<size_t>(r) * geometry::Columns];
    std::copy(from, from + geometry::Columns, to);
    // A wide character cut by the pop-up's edge shows as a blank, as tmux shows it.
    if (to[0].width == 0) to[0] = overlay::BlankCell;
    if (to[geometry::Columns - 1].width == 2) to[geometry::Columns - 1] = overlay::BlankCell;
  }
  uint8_t column, row;
  GetCursor(column, row);
  const bool visible = column < geometry::Columns && row >= first && row < first + This.place.rows;
  This.display.Frame(This.popupFrame.data(), visible ? row - first : 0, visible ? column : 0, visible,
                     overlay::InputModes{});
  This.display.Flush();
}

void TakeInput(overlay::PopupSession& session, void*) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (session.Room() == 0 || ::poll(&p, 1, 0) <= 0) return;
  uint8_t bytes[overlay::KeyDecoder::Capacity];
  const ssize_t n = ::read(STDIN_FILENO, bytes, session.Room());
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    // The pop-up's terminal went away (its server or client ended): nothing is typed.
    Restore();
    std::_Exit(0);
  }
  if (n > 0) session.Feed(bytes, static_cast<size_t>(n), MonotonicMs());
}

void WaitForInput(int timeoutMs, void*) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) < 0 && errno != EINTR) {
    Restore();
    std::_Exit(0);
  }
}

// Trans's result (and whatever else the calculator left in the ring, and the key held back
// while it was full), then the bytes not yet decoded, as the pane is to get them: the keys
// typed after the one that closed the calculator, as the host types them into its shell.
std::string Leftovers() {
  std::string text;
  This.session.TypeLeftovers(
      This.appCursor, 0x7F,
      [](const char* bytes, size_t count, void* to) { static_cast<std::string*>(to)->append(bytes, count); }, &text);
  uint8_t raw[overlay::KeyDecoder::Capacity];
  text.append(reinterpret_cast<const char*>(raw), This.session.TakeRaw(raw, sizeof raw));
  return text;
}

// The keys reach the pane once the pop-up has closed, as the host types them once its window
// is gone: tmux closes the pop-up when this process ends, so a child of its own, holding
// nothing of the pop-up's terminal, types them when this process is gone (the end of a pipe
// only this process holds tells it), and ends.
void TypeAfterClose(const std::string& text) {
  std::vector<std::string> sendKeys = {"send-keys", "-t", This.args->pane, "-l", text};
  // In copy mode the keys would be the mode's commands, not the program's input: the mode
  // ends first, as the user would end it to type there.
  if (This.view.copyMode) sendKeys.insert(sendKeys.begin(), {"send-keys", "-t", This.args->pane, "-X", "cancel", ";"});
  int gone[2];
  if (::pipe2(gone, O_CLOEXEC) != 0) {
    Run(sendKeys);
    return;
  }
  // The pop-up's terminal hangs up its process group as this process, its leader, ends: the
  // child is not to end with it, and may not have run a line of its own by then, so it is
  // born ignoring the hang-up (this process is about to end anyway).
  ::signal(SIGHUP, SIG_IGN);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(gone[0]), ::close(gone[1]);
    Run(sendKeys);
    return;
  }
  if (pid == 0) {
    ::close(gone[1]);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && null >= 0; ++fd) ::dup2(null, fd);
    ::setsid();
    char byte;
    while (::read(gone[0], &byte, 1) < 0 && errno == EINTR) {
    }
    Run(sendKeys);
    ::_exit(0);
  }
  ::close(gone[0]);  // the other end closes as this process ends
}

[[noreturn]] void CannotRead(const Output& r) {
  Notice("Quorvel cannot read the pane: " +
         (r.err.empty() ? std::string("tmux did not answer") : r.err.substr(0, r.err.find('\n'))));
  ExitPopup(0);
}

}  // namespace

bool ParseGeometry(const char* const* values, PopupInput& in) {
  int offsetX = 0, offsetY = 0, statusTop = 0;
  struct Field {
    int index;
    int* value;
  };
  const Field fields[] = {{ClientCols, &in.clientCols}, {ClientRows, &in.clientRows}, {PaneLeft, &in.paneLeft},
                          {PaneTop, &in.paneTop},       {OffsetX, &offsetX},          {OffsetY, &offsetY},
                          {StatusTop, &statusTop},      {PaneCols, &in.paneCols},     {PaneRows, &in.paneRows},
                          {CursorCol, &in.cursorCol},   {CursorRow, &in.cursorRow}};
  for (const Field& f : fields)
    if (!ParseInt(values[f.index], *f.value, 0, 10000)) return false;
  if (!geometry::Fits(in.clientRows, in.clientCols) || in.paneCols < 1 || in.paneRows < 1) return false;
  in.paneLeft -= offsetX;
  in.paneTop += statusTop - offsetY;
  in.cursorCol = std::min(in.cursorCol, in.paneCols - 1);
  in.cursorRow = std::min(in.cursorRow, in.paneRows - 1);
  return true;
}

bool ParsePaneView(std::string_view line, PaneView& view) {
  constexpr int Geometry = CursorRow - ClientCols + 1;
  std::string words[Geometry + 2];
  size_t from = 0;
  for (std::string& word : words) {
    if (from > line.size()) return false;
    const size_t blank = std::min(line.find(' ', from), line.size());
    word = line.substr(from, blank - from);
    from = blank + 1;
  }
  if (from <= line.size()) return false;  // more words than were asked for
  const char* values[PopupValues] = {};
  for (int i = 0; i < Geometry; ++i) values[ClientCols + i] = words[i].c_str();
  int scroll = 0;
  if (!ParseGeometry(values, view.input) || !ParseInt(words[Geometry + 1].c_str(), scroll, 0, 1000000)) return false;
  view.copyMode = words[Geometry] == "1";
  view.scroll = view.copyMode ? scroll : 0;
  return true;
}

bool ParsePopupArgs(char* const* values, int count, PopupArgs& args, std::string& why) {
  why = "these arguments are only for the tmux binding of Quorvel";
  if (count < PopupValues + 1 || std::strcmp(values[PopupValues], "--") != 0) return false;
  args.pane = values[PaneId];
  args.client = values[ClientName];
  args.startDirectory = values[StartDirectory];
  if (args.pane.size() < 2 || args.pane[0] != '%') return false;
  return ParseGeometry(values, args.input);
}

void RunPopup(const PopupArgs& args) {
  This.args = &args;
  // Help files are looked for where the start looked: its directory, then the data directory.
  // A start directory gone since is not replaced by wherever tmux started the pop-up: "/"
  // holds no help files, so the installed ones serve.
  if (::chdir(args.startDirectory.c_str()) != 0 && ::chdir("/") != 0) {
    // Not even "/": the directory tmux gave the pop-up it is.
  }
  kit::CallResidencyHook(false);  // the calculator's set-up; its banner goes nowhere
  if (This.query.pid < 0) AskForPane(args);
  Output r = Finish(This.query);
  if (r.status != 0) CannotRead(r);
  // The pane's size and cursor as the pop-up's tmux call found them, not as the binding saw
  // them: the key's formats were expanded before tmux sized the window for this client.
  const size_t viewLine = r.out.find('\n');
  if (viewLine == std::string::npos || !ParsePaneView(std::string_view(r.out).substr(0, viewLine), This.view))
    This.view = {args.input, false, 0};
  r.out.erase(0, viewLine == std::string::npos ? r.out.size() : viewLine + 1);
  const size_t firstLine = r.out.find('\n');
  This.appCursor = r.out.compare(0, 1, "1") == 0;
  if (firstLine != std::string::npos && firstLine > 1) TakeKept(std::string_view(r.out).substr(2, firstLine - 2));
  if (firstLine == std::string::npos) ExitPopup(0);
  std::string_view cells = std::string_view(r.out).substr(firstLine + 1);
  Output scrolled;
  if (This.view.scroll > 0) {
    // Scrolled back in copy mode: the lines in view, which only now are known.
    scrolled = Run({"capture-pane", "-e", "-p", "-N", "-t", args.pane, "-S", std::to_string(-This.view.scroll), "-E",
                    std::to_string(This.view.input.paneRows - 1 - This.view.scroll)});
    if (scrolled.status != 0) CannotRead(scrolled);
    cells = scrolled.out;
  }
  This.place = PlacePopup(This.view.input);
  if (!LoadPane(StandardSgr(cells))) ExitPopup(0);
  overlay::CopyWindowToVideo(This.screen, This.window, memory::Video);
  memory::ForgetVideoWrites();
  memory::ForgetScreenSaves();
  const int column = This.view.input.cursorCol - This.place.windowLeft,
            row = This.view.input.cursorRow - This.place.windowTop;
  SetCursor(static_cast<uint8_t>(std::clamp(column, 0, geometry::Columns - 1)),
            static_cast<uint8_t>(std::clamp(row, 0, geometry::Rows - 1)));
  if (::tcgetattr(STDIN_FILENO, &This.saved) == 0) {
    termios raw = This.saved;
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    This.raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  This.display.Init(&PopupCaps(), ToPopup, nullptr);
  This.display.SetSource(&This.screen);  // the pane's cells are drawn in the pens it wrote them with
  This.display.Begin(This.place.rows, geometry::Columns);
  This.session.Open();
  This.open = true;
  This.session.Draw();
  kit::CallPopupHook();
  This.open = false;
  Restore();
  const std::string keys = Leftovers();
  if (This.removal) {
    // The binding goes only if it is still this program's: one the user made since stays.
    const bool ours =
        Run({"list-keys", "-T", "root", kit::ChosenHotKey().name}).out.find(PopupArgument) != std::string::npos;
    std::vector<std::string> removal = KeptRemoval();
    for (const char* word : {";", "set-option", "-s", "-u", IdentityOption}) removal.push_back(word);
    if (ours)
      for (const char* word : {";", "unbind-key", "-n", kit::ChosenHotKey().name}) removal.push_back(word);
    const Output gone = Run(removal);
    if (gone.status != 0) Notice("Quorvel could not remove its binding: " + gone.err.substr(0, gone.err.find('\n')));
    This.removed = true;
    kit::CallResidencyHook(true);
  } else if (const std::vector<std::string> changes = KeptChanges(); !changes.empty()) {
    // Written before the pop-up closes, so that the next Alt-C, however soon, finds them.
    const Output kept = Run(changes);
    if (kept.status != 0) Notice("Quorvel could not keep its registers: " + kept.err.substr(0, kept.err.find('\n')));
  }
  if (!keys.empty()) TypeAfterClose(keys);
  ExitPopup(0);
}

void AskForPane(const PopupArgs& args) {
  This.query = Start({"display-message",
                      "-p",
                      "-c",
                      args.client,
                      "-t",
                      args.pane,
                      GeometryFormat(),
                      ";",
                      "display-message",
                      "-p",
                      "-t",
                      args.pane,
                      "#{keypad_cursor_flag} " + KeptFormat(),
                      ";",
                      "capture-pane",
                      "-e",
                      "-p",
                      "-N",
                      "-t",
                      args.pane});
}

void RequestPopupRemoval() { This.removal = true; }

int PopupColours() { return PopupCaps().colours; }

void PopupMessage(const char* text) {
  if (This.removed) Notice(text);
}

void ExitPopup(int code) {
  Restore();
  std::exit(code);
}

bool PopupOpen() { return This.open; }

void PumpKeys(bool wait) { This.session.Pump(wait); }

// tmux drops a bell written into a pop-up, so it goes to the client's terminal itself, as
// tmux's own bells do: one byte, to a terminal of this user's only.
void Bell() {
  This.session.Draw();  // what the bell is about is on the screen first
  if (!This.args || This.args->client.rfind("/dev/", 0) != 0) return;
  const int fd = ::open(This.args->client.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::isatty(fd) && ::fstat(fd, &st) == 0 && st.st_uid == ::getuid()) {
    const ssize_t written = ::write(fd, "\a", 1);
    (void)written;
  }
  ::close(fd);
}

}  // namespace platform::tmux
