// The pop-up on the real terminal: the terminal's alternate screen taken (or the application's
// drawn over), video memory drawn in the window the terminal's size allows, the application's
// screen and state put back afterwards, a resize under it, and the notice of a window too small.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/gnuscreen.h"
#include "platform/host/parts.h"
#include "platform/kit.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/overlay/notice.h"
#include "platform/overlay/view.h"

namespace platform::host {

// ---- The pop-up on the real terminal --------------------------------------------------------
void SendBytes(const ByteOut& out) { Terminal.display.Send(out.data, out.length); }

// The frame, as large as the terminal now is.
Cell* FrameCells() {
  const size_t cells = static_cast<size_t>(Terminal.display.Rows()) * Terminal.display.Cols();
  if (Shown.frame.size() != cells) Shown.frame.assign(cells, BlankCell);
  return Shown.frame.data();
}

void ComposeApplication() {
  ComposeFrame(Hosted.app, nullptr, FrameCells(), Terminal.display.Rows(), Terminal.display.Cols());
}

// The application's screen from the shadow, drawn with its cursor and input modes.
void DrawApplication() {
  ComposeApplication();
  Terminal.display.Frame(Shown.frame.data(), Hosted.app.CursorRow(), Hosted.app.CursorCol(), Hosted.app.CursorVisible(),
                         Hosted.app.Modes());
}

// Video memory in the window the terminal's size allows, over the application's screen. Where
// the window shows other cells of the application than video memory was copied from (the help
// screen's rows on a short terminal, or a terminal resized), the cells video memory still
// holds as copied are drawn as video memory has them. (Session draws with it, and remembers
// what it drew.)
void Draw() {
  const int rows = Terminal.display.Rows(), cols = Terminal.display.Cols();
  const WindowPlace shown =
      ShownWindow(rows, cols, Hosted.app.CursorRow(), Hosted.app.CursorCol(), HelpScreenUp(memory::Video));
  const Overlay overlay{shown, memory::Video, memory::VideoWritten,
                        Terminal.caps.direct ? DirectColours : Terminal.caps.colours};
  ComposeFrame(Hosted.app, &overlay, FrameCells(), rows, cols);
  uint8_t column, row;
  GetCursor(column, row);
  const int cursorRow = shown.top + row, cursorCol = shown.left + column;
  const bool inWindow = column < geometry::Columns && row < geometry::Rows && cursorRow >= 0 && cursorRow < rows;
  // The calculator reads plain keys and no mouse; clicks go back to the terminal's own use.
  Terminal.display.Frame(Shown.frame.data(), std::clamp(cursorRow, 0, rows - 1), cursorCol, inWindow, InputModes{});
}

// Over the normal screen the pop-up takes the terminal's alternate screen, which gives the
// normal screen back exactly, scrollback and all, and resized as it would be under any program
// on the alternate screen. 1049, which every terminal with an alternate screen has (some have
// no 1047); it saves the cursor over what the application saved with DECSC, which the host
// saves again after (LeavePopupScreen). Over the application's own alternate screen (or a
// terminal without one) it draws over what is there.
// keys: the calculator reads the keys, in kitty's disambiguated form where the terminal speaks
// it; else they stay the application's, as it set them.
void EnterPopupScreen(bool whole, bool keys) {
  Shown.switched = !Hosted.app.AltScreen() && Terminal.altHonoured;
  char bytes[256];
  ByteOut out{bytes, sizeof bytes};
  if (Shown.switched || whole) {
    Terminal.display.Begin(Terminal.display.Rows(), Terminal.display.Cols(), Hosted.app.Modes());
    if (Shown.switched) out.Put("\x1b[?1049h");
  } else {
    ComposeApplication();
    Terminal.display.Adopt(Shown.frame.data(), Terminal.display.Rows(), Terminal.display.Cols(), Hosted.app.Modes());
  }
  PutPopupModes(Hosted.app.Term(), out);
  // Esc then comes as a sequence of its own, and needs no wait to be told from a key's start.
  Shown.kittyPushed = Terminal.kitty && keys;
  if (Shown.kittyPushed) out.Put("\x1b[>1u");
  SendBytes(out);
  Session.ForceRedraw();
  KeepGiveBack();
}

// Moving the cursor ends the terminal's wait to wrap after the last column; writing that
// column's character again starts it anew. The cursor is on it already.
void RetypeWrapPending() {
  if (!Hosted.app.WrapPending() || !Hosted.app.Term().autowrap) return;
  const Cell* row = Hosted.app.Row(Hosted.app.CursorRow());
  int col = Hosted.app.Cols() - 1;
  if (row[col].width == 0 && col > 0) {
    --col;
    Terminal.display.Send("\b");
  }
  Terminal.display.Retype(row[col]);
  char bytes[128];
  ByteOut out{bytes, sizeof bytes};
  PutPen(Hosted.app.Term().pen, out);
  SendBytes(out);
}

// A terminal whose alternate screen keeps a cursor of its own starts the application's next
// switch there from where the pop-up left it: before the pop-up leaves that screen its cursor
// is put where the application (or nothing, at first) left it, as with no pop-up.
void PutAltCursorBack() {
  if (!Shown.switched || !Hosted.app.AltScreenOwnCursor()) return;
  char bytes[32];
  const int n =
      std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH", Hosted.app.AltCursorRow() + 1, Hosted.app.AltCursorCol() + 1);
  Terminal.display.Send(bytes, static_cast<size_t>(n));
}

// Rows of the normal screen as it was under the pop-up, from its line `from`; `shown` of them,
// the rest blank.
void ComposeNormal(int from, int shown) {
  const auto& n = Shown.normal;
  const int rows = Terminal.display.Rows(), cols = Terminal.display.Cols();
  Cell* frame = FrameCells();
  const int width = std::min(cols, n.cols);
  for (int r = 0; r < rows; ++r) {
    Cell* row = frame + static_cast<size_t>(r) * cols;
    std::fill(row, row + cols, BlankCell);
    const int line = from + r;
    if (r >= shown || line < 0 || line >= n.rows) continue;
    std::memcpy(row, &n.cells[static_cast<size_t>(line) * n.cols], static_cast<size_t>(width) * sizeof(Cell));
    if (width < n.cols && row[width - 1].width == 2) row[width - 1] = BlankCell;  // cut at the right edge
  }
}

// On the normal screen of a terminal that moved it by the pop-up's cursor: its lines as the
// same resize on the normal screen would have left them, those that would have gone into the
// scrollback sent there (scrolled off the top), and the shadow told the same. Lines its
// scrollback holds that would be on the screen stay there too (no terminal gives them back).
void ShowNormalAsWithoutPopup() {
  auto& n = Shown.normal;
  const int rows = Terminal.display.Rows(), cols = Terminal.display.Cols();
  ComposeNormal(n.top, n.kept);
  Terminal.display.Adopt(Shown.frame.data(), rows, cols, InputModes{});
  for (int from = n.saved; from < n.wantGone;) {
    const int step = std::min(n.wantGone - from, rows);
    ComposeNormal(from, rows);
    Terminal.display.Frame(Shown.frame.data(), rows - 1, 0, false, InputModes{});
    char bytes[32];
    const int length = std::snprintf(bytes, sizeof bytes, "\x1b[0m\x1b[r\x1b[%d;1H", rows);
    Terminal.display.Send(bytes, static_cast<size_t>(length));
    for (int i = 0; i < step; ++i) Terminal.display.Send("\n");
    from += step;
    ComposeNormal(from, rows - step);
    Terminal.display.Adopt(Shown.frame.data(), rows, cols, InputModes{});
  }
  ComposeNormal(n.wantGone, rows);
  Terminal.display.Frame(Shown.frame.data(), 0, 0, false, InputModes{});
  Terminal.display.Flush();
  n.top = n.wantGone;
  n.kept = rows;
  n.saved = std::max(n.saved, n.wantGone);
  for (int r = 0; r < rows && r < Hosted.app.Rows(); ++r)
    Hosted.app.PutRow(r, Shown.frame.data() + static_cast<size_t>(r) * cols, cols);
  char move[32];
  const int row = std::clamp(n.cursor - n.wantGone, 0, Hosted.app.Rows() - 1);
  const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, Hosted.app.CursorCol() + 1);
  Hosted.app.Write(reinterpret_cast<const uint8_t*>(move), static_cast<size_t>(length));
}

// The application's screen and state back, from the shadow where the terminal does not keep
// them itself.
void LeavePopupScreen() {
  char bytes[512];
  ByteOut out{bytes, sizeof bytes};
  if (Shown.kittyPushed) out.Put("\x1b[<u");
  Shown.kittyPushed = false;
  if (Shown.switched) {
    out.Put("\x1b[?1049l");
    SendBytes(out);
    // The terminal has put the cursor back where it was, moved as its resize moved the
    // screen's lines, which the shadow cannot know.
    if (Shown.normal.taken) {
      ShowNormalAsWithoutPopup();
      Shown.normal.taken = false;
    } else if (Shown.resized && !Hosted.app.Term().origin) {
      Terminal.display.Flush();
      AskCursor();
    }
    out.length = 0;
    PutSavedCursor(Hosted.app.Term(), 0, Hosted.app.Rows(), Hosted.app.Cols(), out);
    SendBytes(out);
  } else {
    SendBytes(out);
    DrawApplication();
  }
  Terminal.display.SetModes(Hosted.app.Modes());
  Terminal.display.ShowCursor(Hosted.app.CursorVisible());
  out.length = 0;
  PutApplicationModes(Hosted.app.Term(), Hosted.app.CursorRow(), Hosted.app.CursorCol(), Hosted.app.Rows(), out);
  SendBytes(out);
  RetypeWrapPending();
  Terminal.display.Flush();
}

// The emulators that resize the normal screen by the alternate screen's cursor, known by what
// they set for their windows (no multiplexer standing between, which resizes on its own).
InactiveResize InactiveResizeOf() {
  const char* term = std::getenv("TERM");
  if (!term || std::getenv("TMUX") || std::getenv("STY")) return InactiveResize::Own;
  if (std::strncmp(term, "rxvt", 4) == 0) return InactiveResize::KeepsScrollback;
  if (std::strncmp(term, "xterm", 5) == 0 && std::strncmp(term, "xterm-kitty", 11) != 0 && std::getenv("XTERM_VERSION"))
    return InactiveResize::TakesIntoAlternate;
  if (std::strcmp(term, "st") == 0 || std::strncmp(term, "st-", 3) == 0) return InactiveResize::Drops;
  return InactiveResize::Own;
}

// What a switch to the alternate screen does with the cursor the probe of the alternate screen
// finds out (probe.h), of any terminal that says where its cursor is in time for the start.
// These rules by name stand only where the probe had no answer by then (a slow link), where
// nothing asked later could tell without a switch of the terminal's screens under the
// session: they give what the probe finds of the terminals named.
// Kitty homes the cursor when it switches to the alternate screen. It is known by its TERM, or
// by the variable it sets for its windows where no multiplexer (which would have it from the
// environment it was started in) stands between.
bool AltScreenHomes() {
  const char* term = std::getenv("TERM");
  if (term && std::strncmp(term, "xterm-kitty", 11) == 0) return true;
  return std::getenv("KITTY_WINDOW_ID") && !std::getenv("TMUX");
}

// rxvt-unicode's alternate screen keeps a cursor of its own (as konsole's and qterminal's do,
// which name themselves nowhere). It is known by its TERM (rxvt-unicode, rxvt-unicode-256color), or by the COLORTERM it
// sets (rxvt, rxvt-xpm, with -mono for a monochrome one) where TERM was set to another's and no multiplexer stands
// between.
bool AltScreenOwnCursor() {
  const char* term = std::getenv("TERM");
  if (term && std::strncmp(term, "rxvt-unicode", 12) == 0) return true;
  const char* colorterm = std::getenv("COLORTERM");
  if (!colorterm || std::strncmp(colorterm, "rxvt", 4) != 0) return false;
  return !std::getenv("TMUX") && !std::getenv("STY");
}

bool TerminalSize(int& rows, int& cols) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
  rows = ws.ws_row ? std::min<int>(ws.ws_row, MaxRows) : 24;
  cols = ws.ws_col ? std::min<int>(ws.ws_col, MaxCols) : 80;
  return true;
}

// A resize to rows under the pop-up, in a terminal that moves the normal screen by the
// pop-up's cursor: what it did to the normal screen, and what it would have done with the
// normal screen's own cursor, from the normal screen as it was.
void FollowNormalUnderPopup(int rows) {
  auto& n = Shown.normal;
  const int before = Terminal.display.Rows();
  if (!n.taken) {
    n.taken = true;
    n.rows = Hosted.app.Rows();
    n.cols = Hosted.app.Cols();
    n.cursor = Hosted.app.CursorRow();
    n.cells.resize(static_cast<size_t>(n.rows) * n.cols);
    for (int r = 0; r < n.rows; ++r)
      std::memcpy(&n.cells[static_cast<size_t>(r) * n.cols], Hosted.app.Row(r),
                  static_cast<size_t>(n.cols) * sizeof(Cell));
    n.top = n.saved = n.wantGone = 0;
    n.kept = n.rows;
  }
  if (rows < before) {
    const int popupCursor = std::clamp(Terminal.display.CursorRow(), 0, before - 1);
    const int slide = std::max(0, popupCursor + 1 - rows);
    n.top += slide;
    n.saved += slide;
    n.kept = std::clamp(n.kept - slide, 0, rows);
    n.wantGone += std::max(0, n.cursor - n.wantGone + 1 - rows);
  } else if (Terminal.inactiveResize != InactiveResize::Drops) {
    // The normal screen itself would have taken its lines back out of the scrollback (older
    // ones too, which the host has not). xterm takes them onto the pop-up's screen: those of
    // the normal screen's the host has and shows again.
    if (Terminal.inactiveResize == InactiveResize::TakesIntoAlternate) n.saved -= std::min(n.saved, rows - before);
    n.wantGone -= std::min(n.wantGone, rows - before);
  }
}

// After a resize under the pop-up in xterm: the normal screen made what the same resize on it
// would have made it, at once, so that the scrollback lines the next growth takes are the
// normal screen's own, which the host has, and not older ones. (Elsewhere it is mended once,
// when the pop-up ends: urxvt would keep lines sent into the scrollback now after a growth
// that should take them back.) The pop-up is drawn again on a fresh alternate screen.
void MendNormalUnderPopup() {
  Terminal.display.Flush();
  Terminal.display.Send("\x1b[?1049l");
  ShowNormalAsWithoutPopup();
  Terminal.display.Send("\x1b[?1049h");
  Terminal.display.Begin(Terminal.display.Rows(), Terminal.display.Cols(), InputModes{});
  Terminal.display.Flush();
}

// The application hears of a new size at once, with the pop-up up as without: it redraws
// for it as it would under any program on the alternate screen, and what it writes waits in
// the pty until the pop-up ends. The calculator moves to the new window and is drawn whole.
// A terminal moves its cursor with the lines its resize moves (into its scrollback and back
// out of it), which the shadow cannot: the cursor is asked of a terminal that answers, before
// the application writes for the new size.
void OnResize() {
  int rows, cols;
  if (!TerminalSize(rows, cols)) return;
  SyncShadow();
  if (Shown.open && Shown.switched && Terminal.inactiveResize != InactiveResize::Own) FollowNormalUnderPopup(rows);
  Terminal.display.Resize(rows, cols);
  Hosted.app.Resize(rows, cols);
  if (Terminal.answersCursor && !Shown.open && !Hosted.app.Term().origin) AskCursor();
  if (Hosted.shell.master >= 0) SetPtySize(Hosted.shell.master, rows, cols);
  if (Shown.open) {
    Shown.resized = true;
    Session.ForceRedraw();
    if (Shown.normal.taken && Terminal.inactiveResize == InactiveResize::TakesIntoAlternate) MendNormalUnderPopup();
  }
}

// Only once everything the shell wrote before the hot key is on the terminal (popupWanted
// waits for that): the pop-up's screen never comes ahead of the session's output.
void OpenPopup() {
  SyncShadow();
  // GNU screen homes the cursor when it switches screens, kitty and rxvt-unicode move it as
  // well, each its own way, and a terminal not known may have a way of its own: on the
  // alternate screen the shadow's cursor is taken from the terminal's, from a terminal that has
  // answered where its cursor is (one that never does is not kept waiting for). Its answer is
  // taken only where nothing of the application's came meanwhile. (In origin mode the answer
  // is within the margins, which the shadow's cursor is not placed by.)
  if (Terminal.gnuScreen || (Terminal.answersCursor && Hosted.app.AltScreen() && !Hosted.app.Term().origin))
    AskCursor();
  Shown.open = true;
  Shown.resized = false;
  Shown.normal.taken = false;
  memory::ForgetScreenSaves();
  Shown.place = PlaceWindow(Hosted.app.Rows(), Hosted.app.Cols(), Hosted.app.CursorRow(), Hosted.app.CursorCol());
  CopyWindowToVideo(Hosted.app, Shown.place, memory::Video);
  memory::ForgetVideoWrites();
  SetCursor(static_cast<uint8_t>(Hosted.app.CursorCol() - Shown.place.left),
            static_cast<uint8_t>(Hosted.app.CursorRow() - Shown.place.top));
  Session.Open();
  EnterPopupScreen(false);
  Session.Draw();
  kit::CallPopupHook();
  ClosePopup();
}

void ClosePopup() {
  // Keys left in the BIOS buffer reach the application as if typed: Trans's result, or keys
  // typed after the one that closed the calculator, the one held back while the ring was full
  // among them.
  Session.TypeLeftovers(Hosted.app.Modes().applicationCursor, EraseChar(), ToShell, nullptr);
  // Bytes not yet decoded are the user's next keys for the application, in front of the rest.
  uint8_t raw[KeyDecoder::Capacity];
  const size_t k = Session.TakeRaw(raw, sizeof raw);
  const size_t keep = std::min(Keys.inputLength, sizeof Keys.input - k);
  std::memmove(Keys.input + k, Keys.input, keep);
  std::memcpy(Keys.input, raw, k);
  Keys.inputLength = k + keep;
  PutAltCursorBack();
  LeavePopupScreen();
  Shown.open = false;
  KeepGiveBack();
  Shown.resized = false;
}

// Too small for the calculator: the bell, as the kit gives it for a screen it cannot pop up
// over, and the reason, said on the pop-up's screen for two seconds or until a key, which is
// taken as the notice's dismissal (an Esc given to the shell would make its next key a meta
// key); keys typed after it go to the application as typed, in its own key modes, so the
// notice leaves them as the application set them. Then the screen is given back as after a
// pop-up.
constexpr int64_t NoticeMs = 2000;

void TakeOneKey() {
  if (Keys.inputLength == 0 && !ReadTerminal()) return;
  Decoded key = DecodeKey(Keys.input, Keys.inputLength);
  if (key.kind == Decoded::Incomplete) {
    // A lone Esc, or a sequence whose rest is on its way.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, LoneEscMs) > 0 && ReadTerminal()) key = DecodeKey(Keys.input, Keys.inputLength);
    if (key.kind == Decoded::Incomplete) key.used = Keys.inputLength;
  }
  Consume(std::min(key.used, Keys.inputLength));
}

void ShowSizeNotice() {
  SyncShadow();
  Terminal.display.Bell();
  const int rows = Terminal.display.Rows(), cols = Terminal.display.Cols();
  char text[96];
  SizeNotice(rows, cols, text, sizeof text);
  Shown.open = true;  // so that an end meanwhile gives the screen back
  EnterPopupScreen(false, false);
  ComposeApplication();
  PutNotice(text, Shown.frame.data(), rows, cols);
  Terminal.display.Frame(Shown.frame.data(), Hosted.app.CursorRow(), Hosted.app.CursorCol(), false, Hosted.app.Modes());
  Terminal.display.Flush();
  const int64_t until = NowMs() + NoticeMs;
  for (int64_t left = NoticeMs; left > 0; left = until - NowMs()) {
    if (Keys.inputLength > 0) {
      TakeOneKey();
      break;
    }
    pollfd fds[2] = {{Life.signalRead, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int r = ::poll(fds, 2, static_cast<int>(left));
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      TakeOneKey();
      break;
    }
    if (r > 0) break;  // a signal (a resize, a stop), which the loop then takes
  }
  PutAltCursorBack();
  LeavePopupScreen();
  Shown.open = false;
  Shown.resized = false;
  KeepGiveBack();
}

}  // namespace platform::host
