// The host's loop, its pop-up, and the real terminal's set-up and restoration.
//
// Outside the pop-up the host is a relay: what the shell writes goes to the real terminal as
// it is read, byte for byte, and then into the shadow screen, which only watches. Nothing is
// drawn. The pop-up draws on the terminal's alternate screen (or, over an application already
// there, over the application), and afterwards puts back what it changed from the shadow.
//
// Restoration: every way out (the shell's exit, a terminating signal, a fatal error, a crash)
// leaves the terminal as the session left it, with whatever the application left on turned
// off; a crash handler writes a fixed form of it.
#include "platform/terminal/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/state.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/pty.h"
#include "platform/terminal/relay.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/termstate.h"
#include "platform/terminal/userline.h"
#include "platform/terminal/window.h"

// Sanitizer builds end the process from their own report; the terminal is restored first.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace platform::terminal::host {
namespace {

constexpr size_t ShellReadBytes = 65536;
constexpr int ShellReadsPerTurn = 16;  // then the keyboard gets its turn
constexpr const char* LogVariable = "QUORVEL_TTY_LOG";  // developers: a file to copy output to
// How long the answers to the start's questions to the terminal are waited for, and taken out
// of what the user types, at most.
constexpr int64_t RepliesMs = 2000;
constexpr int64_t StartRepliesMs = 300;  // of which the start itself waits this long

// The start's questions: where the cursor is, kitty's keyboard flags, whether Alt sends Esc (1036) and whether the
// alternate screen (1047) is there, then the primary device attributes, which every terminal
// answers and so ends the answers.
constexpr char Questions[] = "\x1b[6n\x1b[?u\x1b[?1036$p\x1b[?1047$p\x1b[c";
// Input modes off, as the crash handler gives the terminal back without knowing which are on.
constexpr char InputModesOff[] =
    "\x1b[?1l\x1b>\x1b[?2004l\x1b[?1004l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?9l\x1b[?1015l\x1b[?1006l\x1b[?1005l";

struct WatchEntry {
  int fd;
  void (*ready)(int, void*);
  void* user;
};

struct Host {
  bool running = false;
  bool looping = false;  // Run has begun; until then a terminating signal ends the start at once
  // The real terminal.
  bool capsLoaded = false;
  Caps caps;
  Display display;
  int ttyOut = STDOUT_FILENO;  // a non-blocking descriptor of its own for writing to it
  termios saved{};  // its modes before the host changed them
  termios raw{};    // its modes while the host has it
  bool rawOn = false;
  bool terminalLost = false;  // a write of the host's own to it failed: nothing more is written
  int logFd = -1;
  bool awaitingReplies = false;  // the answers to Questions are still to come
  bool cursorKnown = false;      // the answer with the cursor's place came
  bool starting = false;         // the shell has not started: its output has not begun
  int64_t repliesUntil = 0;
  bool kitty = false;         // it speaks kitty's keyboard protocol
  bool altHonoured = true;    // it has an alternate screen of its own
  bool metaTurnedOn = false;  // the host set its meta-sends-escape mode and puts it back at the end
  bool suspended = false;     // given back for a stop (SIGTSTP); taken again at SIGCONT
  // The shell.
  Shell shell;
  bool shellExited = false;  // reaped
  bool ptyClosed = false;    // nobody holds the pty any more
  AppScreen app;             // the shadow: what the application's screen holds
  Relay relay;               // the shell's output on its way to the terminal and the shadow
  // Signals arrive as bytes on this pipe.
  int signalRead = -1, signalWrite = -1;
  // Keys.
  uint8_t hotChar = 'c';
  bool hotKeyEnabled = true;
  bool removalPending = false;
  HotKeyScanner hotKeys;
  BurstMeter bursts;  // tells a typed hot key from one inside an unbracketed paste
  KeyDecoder decoder;
  bool carrying = false;  // a decoded key the full BIOS ring had no room for
  uint16_t carried = 0;
  uint8_t input[16384];  // bytes from the terminal not yet handled
  size_t inputLength = 0;
  uint8_t toShell[65536];  // bytes for the shell that it has not taken yet
  size_t toShellLength = 0;
  // The pop-up.
  bool popupOpen = false;
  bool popupSwitched = false;  // it switched the terminal to its alternate screen (else drew over the application)
  WindowPlace place{0, 0};
  uint8_t original[WindowRows * WindowColumns * 2];  // video memory as the calculator was given it
  uint8_t shown[WindowRows * WindowColumns * 2];     // video memory as last drawn
  uint16_t shownCursor = 0;
  bool redraw = false;         // the frame must be drawn again whatever video memory holds
  bool resizePending = false;  // the application gets the new size when the pop-up ends
  std::vector<Cell> frame;
  KeptLine userLine;  // to be drawn again under a message of the host's or the stopping shell's
  WatchEntry watches[MaxWatches];
  int watchCount = 0;
};

Host H;
void (*EndHook)() = nullptr;
volatile sig_atomic_t endHookRan = 0;

// Async-signal-safe: run from the crash handlers too.
void RunEndHook() {
  if (endHookRan || !EndHook) return;
  endHookRan = 1;
  EndHook();
}

int64_t NowMs() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// ---- Output to the real terminal ----------------------------------------------------------
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void RestoreTerminal();
[[noreturn]] void Fatal(const char* what, int error);

void Log(const uint8_t* bytes, size_t count) {
  if (H.logFd >= 0 && !WriteAll(H.logFd, reinterpret_cast<const char*>(bytes), count)) {
    ::close(H.logFd);
    H.logFd = -1;
  }
}

void FlushRelay() { H.relay.Flush(); }
void SyncShadow() { H.relay.Sync(); }

// Bytes of the host's own for the terminal, after whatever of the shell's is still on its way.
void ToTerminal(const char* bytes, size_t count, void*) {
  FlushRelay();
  Log(reinterpret_cast<const uint8_t*>(bytes), count);
  if (H.terminalLost) return;
  // The loop notices and ends; ending here could recurse through the restore's own writes.
  if (!WriteAll(H.ttyOut, bytes, count)) H.terminalLost = true;
}

// Bytes written into the application's screen: to the terminal and the shadow alike.
void ToScreen(const char* bytes, size_t count) {
  ToTerminal(bytes, count, nullptr);
  H.app.Write(reinterpret_cast<const uint8_t*>(bytes), count);
}

bool KeepUserLine() {
  FlushRelay();
  SyncShadow();
  H.userLine.Keep(H.app);
  return H.userLine.length > 0;
}

void DrawUserLine() {
  ToScreen(H.userLine.bytes, H.userLine.length);
  H.userLine.length = 0;
}

// ---- Restoration --------------------------------------------------------------------------
void PutInputModesOff(const InputModes& m, ByteOut& out) {
  if (m.applicationCursor) out.Put("\x1b[?1l");
  if (m.applicationKeypad) out.Put("\x1b>");
  if (m.bracketedPaste) out.Put("\x1b[?2004l");
  if (m.focusEvents) out.Put("\x1b[?1004l");
  if (m.mouse) out.Put("\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?9l");
  if (m.mouseEncoding) out.Put("\x1b[?1015l\x1b[?1006l\x1b[?1005l");
}

// The terminal as a careful terminal leaves it when its program ends: the pop-up's screen left,
// the application's alternate screen left, what the application left on turned off, the pen
// reset and the cursor shown, the meta mode as it was.
void PutGiveBack(ByteOut& out) {
  if (H.popupOpen) {
    if (H.kitty) out.Put("\x1b[<u");
    if (H.popupSwitched) {
      // The cursor is where the calculator had it; the session's is put back.
      out.Put("\x1b[?1047l");
      PutApplicationModes(H.app.Term(), H.app.CursorRow(), H.app.CursorCol(), H.app.Rows(), out);
    }
  }
  if (H.app.AltScreen()) out.Put("\x1b[?1049l");
  PutExitModes(H.app.Term(), out);
  PutInputModesOff(H.app.Modes(), out);
  out.Put(H.caps.sgr0);
  out.Put(H.caps.showCursor);
  if (H.metaTurnedOn) out.Put("\x1b[?1036l");
}

void RestoreTerminal() {
  if (!H.rawOn) return;
  FlushRelay();
  SyncShadow();
  H.rawOn = false;
  static char bytes[1024];
  ByteOut out{bytes, sizeof bytes};
  PutGiveBack(out);
  H.display.Send(out.data, out.length);
  H.display.Flush();
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &H.saved);
}

void HangUpShell() {
  if (H.shell.master >= 0) ::close(H.shell.master);
  H.shell.master = -1;
  if (H.shell.pid > 0 && !H.shellExited) ::kill(-H.shell.pid, SIGHUP);
}

// Async-signal-safe: fixed bytes, and flags that are only read.
void RestoreFromHandler() {
  if (!H.rawOn) return;
  const auto put = [](const char* text) {
    ssize_t ignored = ::write(STDOUT_FILENO, text, std::strlen(text));
    (void)ignored;
  };
  if (H.popupOpen && H.popupSwitched) put("\x1b[?1047l");
  put(InputModesOff);
  put(H.caps.sgr0);
  put(H.caps.showCursor);
  if (H.metaTurnedOn) put("\x1b[?1036l");
  ::tcsetattr(STDIN_FILENO, TCSANOW, &H.saved);
  H.rawOn = false;
}

void Fatal(const char* what, int error) {
  RestoreTerminal();
  HangUpShell();
  RunEndHook();
  std::fprintf(stderr, "quorvel: %s: %s\n", what, std::strerror(error));
  std::exit(1);
}

bool Terminating(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT; }

void OnSignal(int sig) {
  const int saved = errno;
  if (!H.looping && Terminating(sig)) {
    // A step of the start (reading the help files, say) may be what keeps the loop from
    // running: the signal ends the start here and now.
    RestoreFromHandler();
    RunEndHook();
    if (H.shell.pid > 0) ::kill(-H.shell.pid, SIGHUP);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  const uint8_t b = static_cast<uint8_t>(sig);
  ssize_t ignored = ::write(H.signalWrite, &b, 1);
  (void)ignored;
  errno = saved;
}

void OnCrash(int sig) {
  RestoreFromHandler();
  RunEndHook();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void OnSanitizerDeath() {
  RestoreFromHandler();
  RunEndHook();
}

bool InstallSignals(char* why, size_t capacity) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::snprintf(why, capacity, "cannot make a pipe: %s", std::strerror(errno));
    return false;
  }
  H.signalRead = fds[0];
  H.signalWrite = fds[1];
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGCHLD, SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction crash{};
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction old{};
    ::sigaction(sig, nullptr, &old);
    // A handler already there (a sanitizer's) keeps the signal; its death callback restores.
    if (old.sa_handler == SIG_DFL) ::sigaction(sig, &crash, nullptr);
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
  return true;
}

// ---- The shell ------------------------------------------------------------------------------
size_t ShellRoom() { return sizeof H.toShell - H.toShellLength; }

void FlushToShell() {
  while (H.toShellLength > 0 && H.shell.master >= 0) {
    const ssize_t n = ::write(H.shell.master, H.toShell, H.toShellLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // full, or gone: the loop waits for room or for the end
    std::memmove(H.toShell, H.toShell + n, H.toShellLength - static_cast<size_t>(n));
    H.toShellLength -= static_cast<size_t>(n);
  }
}

// Bytes for the shell: what the user typed.
void ToShell(const char* bytes, size_t count, void* = nullptr) {
  const size_t n = std::min(count, ShellRoom());  // the loop reads no more than there is room for
  std::memcpy(H.toShell + H.toShellLength, bytes, n);
  H.toShellLength += n;
  FlushToShell();
}

void ReadShell() {
  for (int turn = 0; turn < ShellReadsPerTurn && H.shell.master >= 0; ++turn) {
    const size_t room = std::min(H.relay.Room(), ShellReadBytes);
    if (room == 0) return;  // the terminal must take what it has first
    const ssize_t n = ::read(H.shell.master, H.relay.ReadPlace(), room);
    if (n > 0) {
      H.relay.Arrived(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    H.ptyClosed = true;  // end of file, or EIO once the last holder of the pty is gone
    return;
  }
}

void Reap() {
  if (H.shell.pid <= 0 || H.shellExited) return;
  int status = 0;
  if (::waitpid(H.shell.pid, &status, WNOHANG) == H.shell.pid) H.shellExited = true;
}

uint8_t EraseChar() {
  termios t;
  if (H.shell.master >= 0 && ::tcgetattr(H.shell.master, &t) == 0 && t.c_cc[VERASE] != _POSIX_VDISABLE)
    return t.c_cc[VERASE];
  return 0x7F;
}

// ---- The pop-up on the real terminal --------------------------------------------------------
void SendBytes(const ByteOut& out) { H.display.Send(out.data, out.length); }

// The frame, as large as the terminal now is.
Cell* FrameCells() {
  const size_t cells = static_cast<size_t>(H.display.Rows()) * H.display.Cols();
  if (H.frame.size() != cells) H.frame.assign(cells, BlankCell);
  return H.frame.data();
}

void ComposeApplication() { ComposeFrame(H.app, nullptr, FrameCells(), H.display.Rows(), H.display.Cols()); }

// The application's screen from the shadow, drawn with its cursor and input modes.
void DrawApplication() {
  ComposeApplication();
  H.display.Frame(H.frame.data(), H.app.CursorRow(), H.app.CursorCol(), H.app.CursorVisible(), H.app.Modes());
}

void Draw() {
  const Overlay overlay{H.place, state::Video, H.original, H.caps.colours};
  ComposeFrame(H.app, &overlay, FrameCells(), H.display.Rows(), H.display.Cols());
  uint8_t column, row;
  GetCursor(column, row);
  const bool inWindow = column < WindowColumns && row < WindowRows;
  // The calculator reads plain keys and no mouse; clicks go back to the terminal's own use.
  H.display.Frame(H.frame.data(), H.place.top + row, H.place.left + column, inWindow, InputModes{});
  std::memcpy(H.shown, state::Video, sizeof H.shown);
  H.shownCursor = PeekWord(BiosDataSegment, CursorPage0);
  H.redraw = false;
}

// Over the normal screen the pop-up takes the terminal's alternate screen, which gives the
// normal screen back exactly, scrollback and all; 1047 rather than 1049, which would save the
// cursor over what the application saved with DECSC. Over the application's own alternate
// screen (or a terminal without one) it draws over what is there.
void EnterPopupScreen(bool whole) {
  H.popupSwitched = !H.app.AltScreen() && H.altHonoured;
  char bytes[256];
  ByteOut out{bytes, sizeof bytes};
  if (H.popupSwitched || whole) {
    H.display.Begin(H.display.Rows(), H.display.Cols(), H.app.Modes());
    if (H.popupSwitched) out.Put("\x1b[?1047h");
  } else {
    ComposeApplication();
    H.display.Adopt(H.frame.data(), H.display.Rows(), H.display.Cols(), H.app.Modes());
  }
  PutPopupModes(H.app.Term(), out);
  // Esc then comes as a sequence of its own, and needs no wait to be told from a key's start.
  if (H.kitty) out.Put("\x1b[>1u");
  SendBytes(out);
  H.redraw = true;
}

// Moving the cursor ends the terminal's wait to wrap after the last column; writing that
// column's character again starts it anew. The cursor is on it already.
void RetypeWrapPending() {
  if (!H.app.WrapPending() || !H.app.Term().autowrap) return;
  const Cell* row = H.app.Row(H.app.CursorRow());
  int col = H.app.Cols() - 1;
  if (row[col].width == 0 && col > 0) {
    --col;
    H.display.Send("\b");
  }
  H.display.Retype(row[col]);
  char bytes[128];
  ByteOut out{bytes, sizeof bytes};
  PutPen(H.app.Term().pen, out);
  SendBytes(out);
}

// The application's screen and state back, from the shadow where the terminal does not keep
// them itself.
void LeavePopupScreen() {
  char bytes[512];
  ByteOut out{bytes, sizeof bytes};
  if (H.kitty) out.Put("\x1b[<u");
  if (H.popupSwitched) {
    out.Put("\x1b[?1047l");
    SendBytes(out);
  } else {
    SendBytes(out);
    DrawApplication();
  }
  H.display.SetModes(H.app.Modes());
  H.display.ShowCursor(H.app.CursorVisible());
  out.length = 0;
  PutApplicationModes(H.app.Term(), H.app.CursorRow(), H.app.CursorCol(), H.app.Rows(), out);
  SendBytes(out);
  RetypeWrapPending();
  H.display.Flush();
}

bool TerminalSize(int& rows, int& cols) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
  rows = ws.ws_row ? ws.ws_row : 24;
  cols = ws.ws_col ? ws.ws_col : 80;
  return true;
}

void ApplyResize() {
  H.resizePending = false;
  SyncShadow();
  const int rows = H.display.Rows(), cols = H.display.Cols();
  H.app.Resize(rows, cols);
  if (H.shell.master >= 0) SetPtySize(H.shell.master, rows, cols);
}

void OnResize() {
  int rows, cols;
  if (!TerminalSize(rows, cols)) return;
  H.display.Resize(rows, cols);
  if (H.popupOpen) {
    // The calculator moves to the new window and is drawn whole; the application hears of
    // the size afterwards.
    H.place = PlaceWindow(rows, cols, H.app.CursorRow(), H.app.CursorCol());
    H.resizePending = true;
    H.redraw = true;
  } else {
    ApplyResize();
  }
}

// ---- Signals --------------------------------------------------------------------------------
[[noreturn]] void EndOnSignal(int sig) {
  RestoreTerminal();
  HangUpShell();
  RunEndHook();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void SetRaw() {
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &H.raw) == 0) H.rawOn = true;
}

// Stopped (SIGTSTP), the host gives the terminal back as any stopped program does, and stops.
void Suspend() {
  RestoreTerminal();
  H.suspended = true;
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  // Here again after SIGCONT.
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
}

void Ask(const char* questions, size_t length);

// Continued: the terminal is taken again, whether it was given back (SIGTSTP) or taken away
// by the shell that stopped the host (SIGSTOP, which cannot be caught), which may have changed
// modes and written on the screen meanwhile: raw, the application's modes, its alternate
// screen drawn again from the shadow, and the pop-up if it was up.
void Resume() {
  SyncShadow();
  SetRaw();
  const bool alternate = H.app.AltScreen();
  // On the normal screen the cursor stays where the stopping shell left it, as it does for any
  // program continued there: the shadow's goes there too. (Still on the pop-up's screen after
  // SIGSTOP, the shell wrote there, and the normal screen is as it was.)
  static constexpr char WhereNow[] = "\x1b[6n\x1b[c";
  if (!alternate && (H.suspended || !H.popupOpen)) {
    // Where the stopping shell wrote after the line the user was on, the line is drawn again
    // below, as a shell does after a job's message.
    const bool kept = KeepUserLine();
    const int row = H.app.CursorRow(), col = H.app.CursorCol();
    Ask(WhereNow, sizeof WhereNow - 1);
    if (kept && H.cursorKnown && (H.app.CursorRow() != row || H.app.CursorCol() != col)) {
      if (H.app.CursorCol() != 0) ToScreen("\r\n", 2);
      DrawUserLine();
    }
    H.userLine.length = 0;
  }
  char bytes[512];
  ByteOut out{bytes, sizeof bytes};
  if (H.metaTurnedOn) out.Put("\x1b[?1036h");
  H.display.Begin(H.display.Rows(), H.display.Cols(), InputModes{});
  if (alternate) {
    if (H.suspended) out.Put("\x1b[?1047h");
    SendBytes(out);
    out.length = 0;
    DrawApplication();
    PutApplicationModes(H.app.Term(), H.app.CursorRow(), H.app.CursorCol(), H.app.Rows(), out);
  } else {
    H.display.SetModes(H.app.Modes());
    H.display.ShowCursor(H.app.CursorVisible());
    PutPen(H.app.Term().pen, out);
  }
  H.suspended = false;
  SendBytes(out);
  if (H.popupOpen) {
    EnterPopupScreen(true);
    Draw();
  }
  H.display.Flush();
}

void HandleSignals() {
  uint8_t sigs[64];
  ssize_t n;
  while ((n = ::read(H.signalRead, sigs, sizeof sigs)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (sigs[i]) {
        case SIGCHLD: Reap(); break;
        case SIGWINCH: OnResize(); break;
        case SIGTSTP: Suspend(); break;
        case SIGCONT: Resume(); break;
        default: EndOnSignal(sigs[i]);
      }
    }
  }
}

// ---- Keys -----------------------------------------------------------------------------------
void Consume(size_t n) {
  std::memmove(H.input, H.input + n, H.inputLength - n);
  H.inputLength -= n;
}

// Bytes the terminal has sent that are not read yet.
size_t QueuedInput() {
  int queued = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}

// Reads what the terminal has sent, without waiting; false when the terminal is gone.
bool ReadTerminal() {
  if (sizeof H.input - H.inputLength < KeyDecoder::Capacity) return true;
  const ssize_t n = ::read(STDIN_FILENO, H.input + H.inputLength, KeyDecoder::Capacity);
  if (n > 0) {
    H.inputLength += static_cast<size_t>(n);
    // A read that filled its room may have left more waiting, or not.
    const bool drained = static_cast<size_t>(n) < KeyDecoder::Capacity || QueuedInput() == 0;
    H.bursts.Read(static_cast<size_t>(n), NowMs(), drained);
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return n > 0;
}

void WatchesReady(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
      for (int w = 0; w < H.watchCount; ++w)
        if (H.watches[w].fd == fds[i].fd) H.watches[w].ready(fds[i].fd, H.watches[w].user);
}

void DecodeIntoRing() {
  const int64_t now = NowMs();
  if (H.carrying) {
    if (!state::RingPush(H.carried)) return;
    H.carrying = false;
  }
  uint16_t word;
  while (H.decoder.Next(word, now))
    if (!state::RingPush(word)) {
      H.carried = word;
      H.carrying = true;
      return;
    }
}

void ClosePopup();

void OpenPopup() {
  FlushRelay();
  SyncShadow();
  H.popupOpen = true;
  H.place = PlaceWindow(H.app.Rows(), H.app.Cols(), H.app.CursorRow(), H.app.CursorCol());
  CopyWindowToVideo(H.app, H.place, state::Video);
  std::memcpy(H.original, state::Video, sizeof H.original);
  SetCursor(static_cast<uint8_t>(H.app.CursorCol() - H.place.left), static_cast<uint8_t>(H.app.CursorRow() - H.place.top));
  H.decoder.Clear();
  H.carrying = false;
  EnterPopupScreen(false);
  Draw();
  CallPopupHook();
  ClosePopup();
}

void ClosePopup() {
  // Keys left in the BIOS buffer reach the application as if typed: Trans's result, or keys
  // typed after the one that closed the calculator.
  uint16_t words[64];
  int n = state::RingContents(words, 63);
  state::RingClear();
  if (H.carrying) words[n++] = H.carried;
  H.carrying = false;
  const bool appCursor = H.app.Modes().applicationCursor;
  const uint8_t erase = EraseChar();
  for (int i = 0; i < n; ++i) {
    uint8_t bytes[8];
    const size_t k = EncodeKeyWord(words[i], appCursor, erase, bytes);
    ToShell(reinterpret_cast<const char*>(bytes), k);
  }
  // Bytes not yet decoded are the user's next keys for the application, in front of the rest.
  uint8_t raw[KeyDecoder::Capacity];
  const size_t k = H.decoder.TakeRaw(raw, sizeof raw);
  const size_t keep = std::min(H.inputLength, sizeof H.input - k);
  std::memmove(H.input + k, H.input, keep);
  std::memcpy(H.input, raw, k);
  H.inputLength = k + keep;
  LeavePopupScreen();
  H.popupOpen = false;
  if (H.resizePending) ApplyResize();
}

// The terminal's answers to the start's questions are taken out of what the user types, and
// tell what the terminal can do and where its cursor is. Returns how many bytes at the front
// are the user's; the rest may be the start of an answer still arriving.
size_t TakeReplies() {
  if (!H.awaitingReplies) return H.inputLength;
  if (NowMs() > H.repliesUntil) {
    H.awaitingReplies = false;
    return H.inputLength;
  }
  size_t i = 0;
  while (i < H.inputLength) {
    const uint8_t* p = H.input + i;
    const size_t left = H.inputLength - i;
    if (p[0] != 0x1B) {
      ++i;
      continue;
    }
    // An answer is ESC [ [?] parameters [$] final.
    if (left < 2) return i;
    if (p[1] != '[') {
      ++i;
      continue;
    }
    const bool mark = left > 2 && p[2] == '?';
    size_t j = mark ? 3 : 2;
    while (j < left && j < 64 && ((p[j] >= '0' && p[j] <= '9') || p[j] == ';' || p[j] == '$')) ++j;
    if (j == left) return i;  // the rest is still to come
    const uint8_t final = p[j];
    unsigned first = 0, second = 0;
    size_t k = mark ? 3 : 2;
    for (; k < j && p[k] >= '0' && p[k] <= '9'; ++k) first = std::min(first * 10 + (p[k] - '0'), 100000u);
    if (k < j && p[k] == ';')
      for (++k; k < j && p[k] >= '0' && p[k] <= '9'; ++k) second = std::min(second * 10 + (p[k] - '0'), 100000u);
    const bool report = mark && j > 3 && p[j - 1] == '$' && final == 'y';
    if (!mark && final == 'R' && !H.cursorKnown && H.starting) {
      // Where the shell's output starts (or goes on after a stop): the shadow's cursor goes
      // there too.
      H.cursorKnown = true;
      char move[32];
      const int n = std::snprintf(move, sizeof move, "\x1b[%u;%uH", first, second);
      H.app.Write(reinterpret_cast<const uint8_t*>(move), static_cast<size_t>(n));
    } else if (mark && final == 'u') {
      H.kitty = true;
    } else if (report && first == 1036 && second == 2) {
      // Alt sends Esc for the session, so that Alt-C is the hot key; put back at the end.
      ToTerminal("\x1b[?1036h", 8, nullptr);
      H.metaTurnedOn = true;
    } else if (report && first == 1047 && (second == 0 || second == 4)) {
      H.altHonoured = false;
    } else if (!(mark && final == 'c') && !report) {
      ++i;  // not one of the answers
      continue;
    }
    std::memmove(H.input + i, H.input + i + j + 1, H.inputLength - i - j - 1);
    H.inputLength -= j + 1;
    if (mark && final == 'c') {
      H.awaitingReplies = false;  // the last answer
      return H.inputLength;
    }
  }
  return H.inputLength;
}

void AwaitReplies();

// Questions for the terminal, and the answers waited for a moment, with the cursor's place
// among them.
void Ask(const char* questions, size_t length) {
  ToTerminal(questions, length, nullptr);
  H.awaitingReplies = true;
  H.repliesUntil = NowMs() + RepliesMs;
  H.starting = true;
  H.cursorKnown = false;
  AwaitReplies();
  H.starting = false;
}

// The start waits a moment for the answers, so that the shadow knows where the cursor is
// before the shell writes anything; what the user types meanwhile is kept for the shell.
void AwaitReplies() {
  const int64_t until = NowMs() + StartRepliesMs;
  while (H.awaitingReplies) {
    TakeReplies();
    const int64_t left = until - NowMs();
    if (!H.awaitingReplies || left <= 0) return;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return;
    if (r > 0 && !ReadTerminal()) return;
  }
}

// The user's bytes while the calculator is closed: to the shell, the hot key taken out.
void HandleInput() {
  if (H.inputLength > 0) SyncShadow();  // the paste mode in force
  for (;;) {
    const size_t n = TakeReplies();
    if (n == 0 || ShellRoom() < n) return;  // the shell must take its input first
    // Input behind these bytes (the start of an answer held back, and what the terminal has
    // sent that is not read yet) is asked only where there can be a hot key: an Esc.
    const size_t waiting = std::memchr(H.input, 0x1B, n) ? H.inputLength - n + QueuedInput() : 0;
    const size_t k = H.hotKeyEnabled ? FindPressedHotKey(H.hotKeys, H.input, n, H.hotChar, H.app.Modes().bracketedPaste,
                                                         H.bursts.Before(H.inputLength), waiting)
                                     : n;
    ToShell(reinterpret_cast<const char*>(H.input), k);
    if (k == n) {
      Consume(n);
      continue;
    }
    Consume(k + H.hotKeys.Length());
    if (!H.hotKeys.Press()) continue;  // the hot key's repeat or release
    if (!FitsCalculator(H.display.Rows(), H.display.Cols()) || !FitsCalculator(H.app.Rows(), H.app.Cols())) {
      H.display.Bell();  // no room for the calculator: the kit's answer to a graphics screen
      continue;
    }
    OpenPopup();
  }
}

void Finish() {
  // Whatever the shell wrote last still reaches the terminal before it is given back.
  while (H.shell.master >= 0 && !H.ptyClosed) {
    pollfd p{H.shell.master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    FlushRelay();
    if (H.relay.Room() == 0) break;  // a terminal that takes nothing more
    ReadShell();
  }
  RestoreTerminal();
  HangUpShell();
  RunEndHook();
  std::exit(0);
}

}  // namespace

// ---- The interface ----------------------------------------------------------------------------
const Caps& TerminalCaps() {
  if (!H.capsLoaded) {
    H.capsLoaded = true;
    if (!LoadCaps(H.caps, nullptr, nullptr)) AnsiCaps(H.caps);
  }
  return H.caps;
}

bool Running() { return H.running; }
const char* HostedTerminal() { return H.shell.slavePath; }
bool PopupOpen() { return H.popupOpen; }

bool Start(uint8_t hotKeyScan, uint8_t shiftMask, NameCopy nameCopy, char* why, size_t whyCapacity) {
  const auto fail = [&](const char* what, int error) {
    if (error)
      std::snprintf(why, whyCapacity, "%s: %s", what, std::strerror(error));
    else
      std::snprintf(why, whyCapacity, "%s", what);
    return false;
  };
  H.hotChar = 0;
  for (uint8_t c = 'a'; c <= 'z'; ++c)
    if (AltScan(c) == hotKeyScan) H.hotChar = c;
  if (shiftMask != 8 || H.hotChar == 0) return fail("a terminal cannot send that hot key", 0);
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) return fail("standard input and output must be a terminal", 0);
  TerminalCaps();
  if (!CanAddressCursor(H.caps)) return fail("the terminal cannot move its cursor (see TERM)", 0);
  int rows, cols;
  if (!TerminalSize(rows, cols)) return fail("cannot read the terminal's size", errno);
  if (::tcgetattr(STDIN_FILENO, &H.saved) != 0) return fail("cannot read the terminal's modes", errno);
  if (const char* log = std::getenv(LogVariable); log && *log) {
    H.logFd = ::open(log, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (H.logFd < 0) return fail("cannot create the terminal log named by " "QUORVEL_TTY_LOG", errno);
    ::unsetenv(LogVariable);  // a copy started inside logs only if asked anew
  }
  if (!H.app.Open(rows, cols)) return fail("out of memory for the screen", ENOMEM);
  // GNU screen drops the alternate screen unless told otherwise; its answers cannot say so.
  H.altHonoured = std::getenv("STY") == nullptr;
  // Writes of its own that never block: while the terminal takes the shell's output, the
  // shadow follows it. A descriptor of the host's alone, so that the other programs on the
  // terminal are not left non-blocking.
  char ttyPath[128];
  if (::ttyname_r(STDOUT_FILENO, ttyPath, sizeof ttyPath) == 0) {
    const int fd = ::open(ttyPath, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat mine{}, out{};
    if (fd >= 0 && ::fstat(fd, &mine) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && mine.st_rdev == out.st_rdev)
      H.ttyOut = fd;
    else if (fd >= 0)
      ::close(fd);
  }
  H.display.Init(&H.caps, ToTerminal, nullptr);
  H.display.Begin(rows, cols);
  if (!InstallSignals(why, whyCapacity)) return false;
  H.raw = H.saved;
  ::cfmakeraw(&H.raw);
  H.raw.c_cc[VMIN] = 1;
  H.raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &H.raw) != 0) return fail("cannot put the terminal into raw mode", errno);
  H.rawOn = true;
  // Asked in raw mode, so that the answers are not echoed.
  Ask(Questions, sizeof Questions - 1);
  if (!StartShell(H.shell, H.saved, rows, cols, nameCopy, why, whyCapacity)) {
    RestoreTerminal();
    return false;
  }
  H.relay.Start(H.ttyOut, Log, &H.app);
  H.running = true;
  return true;
}

void Run() {
  H.looping = true;
  for (;;) {
    HandleSignals();
    if (H.shellExited || H.ptyClosed) Finish();
    HandleInput();
    if (H.removalPending && !H.popupOpen) {
      H.removalPending = false;
      // The removal message on a row of its own below the user's line, and the line drawn
      // again under it.
      char below[32];
      ByteOut out{below, sizeof below};
      if (KeepUserLine()) PutBelowLine(H.app, H.userLine.rows, out);
      ToScreen(out.data, out.length);
      CallResidencyHook(true);
      DrawUserLine();
    }
    pollfd fds[4 + MaxWatches];
    int n = 0;
    fds[n++] = {H.signalRead, POLLIN, 0};
    const bool keyboard = ShellRoom() >= sizeof H.input && sizeof H.input - H.inputLength >= KeyDecoder::Capacity;
    fds[n++] = {keyboard ? STDIN_FILENO : -1, POLLIN, 0};
    const short shellEvents = static_cast<short>((H.relay.Room() > 0 ? POLLIN : 0) | (H.toShellLength ? POLLOUT : 0));
    fds[n++] = {shellEvents ? H.shell.master : -1, shellEvents, 0};
    fds[n++] = {H.relay.Unwritten() ? H.ttyOut : -1, POLLOUT, 0};
    for (int w = 0; w < H.watchCount; ++w) fds[n++] = {H.watches[w].fd, POLLIN, 0};
    // The start of an answer to the start's questions waits for its rest only so long.
    const int timeout = H.awaitingReplies && H.inputLength > 0
                            ? static_cast<int>(std::max<int64_t>(0, H.repliesUntil - NowMs()) + 1)
                            : -1;
    const int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) Fatal("cannot wait for input", errno);
    // A resize before the keys that came with it: what is typed after it sees the new size.
    HandleSignals();
    if (r > 0) {
      if (fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) H.relay.Write();
      if (fds[2].revents & POLLOUT) FlushToShell();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
        if (!ReadTerminal()) EndOnSignal(SIGHUP);  // the terminal went away
      if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
      WatchesReady(fds + 4, n - 4);
    }
    // A ring the shadow is slow to empty is waited for here rather than spun on.
    if (H.relay.Room() == 0 && !H.relay.Unwritten()) SyncShadow();
    if (H.terminalLost || H.relay.Lost()) Fatal("cannot write to the terminal", EIO);
  }
}

void PumpKeys(bool wait) {
  for (;;) {
    HandleSignals();
    // Bytes already read go to the decoder first; the terminal is read when they are used up.
    if (H.inputLength == 0) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (H.decoder.Room() > 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        if (!ReadTerminal()) EndOnSignal(SIGHUP);
    }
    if (H.inputLength > 0) Consume(H.decoder.Feed(H.input, H.inputLength, NowMs()));
    DecodeIntoRing();
    if (H.redraw || std::memcmp(state::Video, H.shown, sizeof H.shown) != 0 ||
        PeekWord(BiosDataSegment, CursorPage0) != H.shownCursor)
      Draw();
    if (!wait || !state::RingEmpty()) return;
    pollfd fds[2 + MaxWatches];
    int n = 0;
    fds[n++] = {H.signalRead, POLLIN, 0};
    fds[n++] = {H.inputLength == 0 && H.decoder.Room() > 0 ? STDIN_FILENO : -1, POLLIN, 0};
    for (int w = 0; w < H.watchCount; ++w) fds[n++] = {H.watches[w].fd, POLLIN, 0};
    const int r = ::poll(fds, static_cast<nfds_t>(n), H.decoder.WaitMs(NowMs()));
    if (r < 0 && errno != EINTR) Fatal("cannot wait for a key", errno);
    if (r > 0) WatchesReady(fds + 2, n - 2);
  }
}

void Bell() {
  if (!H.running) {
    ToTerminal("\a", 1, nullptr);
    return;
  }
  if (H.popupOpen) Draw();
  H.display.Bell();
}

// Written to the terminal and into the shadow alike, on a line of its own, after the shell's
// output so far.
void WriteConsole(const uint8_t* text, uint16_t length) {
  FlushRelay();
  SyncShadow();
  char line[512];
  size_t n = 0;
  const auto flush = [&] {
    ToTerminal(line, n, nullptr);
    H.app.Write(reinterpret_cast<const uint8_t*>(line), n);
    n = 0;
  };
  if (H.app.CursorCol() != 0) line[n++] = '\r', line[n++] = '\n';
  for (uint16_t i = 0; i < length; ++i) {
    if (n + 4 > sizeof line) flush();
    n += static_cast<size_t>(EncodeUtf8(text[i] == 0 ? U' ' : Cp437ToUnicode[text[i]], line + n));
  }
  if (n + 2 > sizeof line) flush();
  line[n++] = '\r';
  line[n++] = '\n';
  flush();
}

void RequestRemoval() {
  H.hotKeyEnabled = false;
  H.removalPending = true;
}

void ReArm() {
  H.hotKeyEnabled = true;
  H.removalPending = false;
}

void Exit(int code) {
  std::fflush(stdout);
  RestoreTerminal();
  HangUpShell();
  RunEndHook();
  std::exit(code);
}

void SetEndHook(void (*hook)()) { EndHook = hook; }

bool Watch(int fd, void (*ready)(int, void*), void* user) {
  if (H.watchCount == MaxWatches || fd < 0 || !ready) return false;
  H.watches[H.watchCount++] = {fd, ready, user};
  return true;
}

void Unwatch(int fd) {
  for (int w = 0; w < H.watchCount; ++w)
    if (H.watches[w].fd == fd) {
      H.watches[w] = H.watches[--H.watchCount];
      return;
    }
}

}  // namespace platform::terminal::host
