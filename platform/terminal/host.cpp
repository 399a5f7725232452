// The host's loop, its pop-up, and the real terminal's set-up and restoration.
//
// Drawing: the shell's output marks the screen changed; a frame is drawn when the loop finds
// nothing more to read, or at most every FrameMs while output keeps coming, so a burst is
// drawn once rather than once per read. While the pop-up runs, a frame is drawn whenever a key
// call finds video memory or the cursor changed.
//
// Restoration: every way out (the shell's exit, a terminating signal, a fatal error, a crash)
// goes through one restore, whose bytes are prepared ahead so a signal handler can write them.
#include "platform/terminal/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include "platform/terminal/screen.h"
#include "platform/terminal/window.h"

// Sanitizer builds end the process from their own report; the terminal is restored first.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace platform::terminal::host {
namespace {

constexpr int FrameMs = 16;
constexpr size_t ShellReadBytes = 65536;
constexpr int ShellReadsPerTurn = 16;  // then the keyboard gets its turn
constexpr const char* LogVariable = "QUORVEL_TTY_LOG";  // developers: a file to copy output to

struct WatchEntry {
  int fd;
  void (*ready)(int, void*);
  void* user;
};

struct Host {
  bool running = false;
  // The real terminal.
  bool capsLoaded = false;
  Caps caps;
  Display display;
  termios saved{};  // its modes before the host changed them
  bool raw = false;
  bool terminalLost = false;  // a write to it failed: nothing more is written
  int logFd = -1;
  // The shell.
  Shell shell;
  bool shellExited = false;  // reaped
  bool ptyClosed = false;    // nobody holds the pty any more
  AppScreen app;
  bool appChanged = false;
  int64_t lastFrame = 0;
  // Signals arrive as bytes on this pipe.
  int signalRead = -1, signalWrite = -1;
  // Keys.
  uint8_t hotChar = 'c';
  bool hotKeyEnabled = true;
  bool removalPending = false;
  HotKeyScanner hotKeys;
  KeyDecoder decoder;
  bool carrying = false;  // a decoded key the full BIOS ring had no room for
  uint16_t carried = 0;
  uint8_t input[16384];  // bytes from the terminal not yet handled
  size_t inputLength = 0;
  uint8_t toShell[65536];  // bytes for the shell that it has not taken yet
  size_t toShellLength = 0;
  // The pop-up.
  bool popupOpen = false;
  WindowPlace place{0, 0};
  uint8_t original[WindowRows * WindowColumns * 2];  // video memory as the calculator was given it
  uint8_t shown[WindowRows * WindowColumns * 2];     // video memory as last drawn
  uint16_t shownCursor = 0;
  bool redraw = false;         // the frame must be drawn again whatever video memory holds
  bool resizePending = false;  // the application gets the new size when the pop-up ends
  std::vector<Cell> frame;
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

void ToTerminal(const char* bytes, size_t count, void*) {
  if (H.logFd >= 0 && !WriteAll(H.logFd, bytes, count)) {
    ::close(H.logFd);
    H.logFd = -1;
  }
  if (H.terminalLost) return;
  // The loop notices and ends; ending here could recurse through the restore's own writes.
  if (!WriteAll(STDOUT_FILENO, bytes, count)) H.terminalLost = true;
}

// ---- Restoration --------------------------------------------------------------------------
void RestoreTerminal() {
  if (!H.raw) return;
  H.raw = false;
  H.display.End();
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &H.saved);
}

void HangUpShell() {
  if (H.shell.master >= 0) ::close(H.shell.master);
  H.shell.master = -1;
  if (H.shell.pid > 0 && !H.shellExited) ::kill(-H.shell.pid, SIGHUP);
}

// Async-signal-safe: the restore bytes were made beforehand.
void RestoreFromHandler() {
  if (!H.raw) return;
  const char* bytes = H.display.RestoreBytes();
  ssize_t ignored = ::write(STDOUT_FILENO, bytes, std::strlen(bytes));
  (void)ignored;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &H.saved);
  H.raw = false;
}

void Fatal(const char* what, int error) {
  RestoreTerminal();
  HangUpShell();
  RunEndHook();
  std::fprintf(stderr, "quorvel: %s: %s\n", what, std::strerror(error));
  std::exit(1);
}

void OnSignal(int sig) {
  const int saved = errno;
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
  for (int sig : {SIGCHLD, SIGWINCH, SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction crash{};
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT}) {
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

// Bytes for the shell: what the user typed, and the emulator's answers to the application.
void ToShell(const char* bytes, size_t count, void* = nullptr) {
  const size_t n = std::min(count, ShellRoom());  // the loop reads no more than there is room for
  std::memcpy(H.toShell + H.toShellLength, bytes, n);
  H.toShellLength += n;
  FlushToShell();
}

void ReadShell() {
  static uint8_t buf[ShellReadBytes];
  for (int turn = 0; turn < ShellReadsPerTurn && H.shell.master >= 0; ++turn) {
    const ssize_t n = ::read(H.shell.master, buf, sizeof buf);
    if (n > 0) {
      H.app.Write(buf, static_cast<size_t>(n));
      H.appChanged = true;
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

// ---- Drawing --------------------------------------------------------------------------------
void Draw() {
  const int rows = H.display.Rows(), cols = H.display.Cols();
  const size_t cells = static_cast<size_t>(rows) * cols;
  if (H.frame.size() != cells) H.frame.assign(cells, BlankCell);
  InputModes modes = H.app.Modes();
  if (H.popupOpen) {
    const Overlay overlay{H.place, state::Video, H.original, H.caps.colours};
    ComposeFrame(H.app, &overlay, H.frame.data(), rows, cols);
    uint8_t column, row;
    GetCursor(column, row);
    const bool inWindow = column < WindowColumns && row < WindowRows;
    // The calculator reads no mouse; clicks go back to the terminal's own use meanwhile.
    modes.mouse = 0;
    modes.focusEvents = false;
    H.display.Frame(H.frame.data(), H.place.top + row, H.place.left + column, inWindow, modes);
    std::memcpy(H.shown, state::Video, sizeof H.shown);
    H.shownCursor = PeekWord(BiosDataSegment, CursorPage0);
  } else {
    ComposeFrame(H.app, nullptr, H.frame.data(), rows, cols);
    H.display.Frame(H.frame.data(), H.app.CursorRow(), H.app.CursorCol(), H.app.CursorVisible(), modes);
  }
  H.appChanged = false;
  H.redraw = false;
  H.lastFrame = NowMs();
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
  const int rows = H.display.Rows(), cols = H.display.Cols();
  H.app.Resize(rows, cols);
  if (H.shell.master >= 0) SetPtySize(H.shell.master, rows, cols);
  H.appChanged = true;
}

void OnResize() {
  int rows, cols;
  if (!TerminalSize(rows, cols)) return;
  H.display.Resize(rows, cols);
  H.redraw = true;
  if (H.popupOpen) {
    // The calculator moves to the new window; the application hears of it afterwards.
    H.place = PlaceWindow(rows, cols, H.app.CursorRow(), H.app.CursorCol());
    H.resizePending = true;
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

void HandleSignals() {
  uint8_t sigs[64];
  ssize_t n;
  while ((n = ::read(H.signalRead, sigs, sizeof sigs)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (sigs[i]) {
        case SIGCHLD: Reap(); break;
        case SIGWINCH: OnResize(); break;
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

// Reads what the terminal has sent, without waiting; false when the terminal is gone.
bool ReadTerminal() {
  if (sizeof H.input - H.inputLength < KeyDecoder::Capacity) return true;
  const ssize_t n = ::read(STDIN_FILENO, H.input + H.inputLength, KeyDecoder::Capacity);
  if (n > 0) H.inputLength += static_cast<size_t>(n);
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
  H.popupOpen = true;
  H.place = PlaceWindow(H.app.Rows(), H.app.Cols(), H.app.CursorRow(), H.app.CursorCol());
  CopyWindowToVideo(H.app, H.place, state::Video);
  std::memcpy(H.original, state::Video, sizeof H.original);
  SetCursor(static_cast<uint8_t>(H.app.CursorCol() - H.place.left), static_cast<uint8_t>(H.app.CursorRow() - H.place.top));
  H.decoder.Clear();
  H.carrying = false;
  Draw();
  CallPopupHook();
  ClosePopup();
}

void ClosePopup() {
  H.popupOpen = false;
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
  if (H.resizePending) ApplyResize();
  H.redraw = true;
  Draw();
}

// The user's bytes while the calculator is closed: to the shell, the hot key taken out.
void HandleInput() {
  while (H.inputLength > 0) {
    if (ShellRoom() < H.inputLength) return;  // the shell must take its input first
    const size_t n = H.inputLength;
    const size_t k = H.hotKeyEnabled ? H.hotKeys.Find(H.input, n, H.hotChar, H.app.Modes().bracketedPaste) : n;
    ToShell(reinterpret_cast<const char*>(H.input), k);
    if (k == n) {
      H.inputLength = 0;
      return;
    }
    Consume(k + 2);
    if (!FitsCalculator(H.display.Rows(), H.display.Cols()) || !FitsCalculator(H.app.Rows(), H.app.Cols())) {
      H.display.Bell();  // no room for the calculator: the kit's answer to a graphics screen
      continue;
    }
    if (H.appChanged) Draw();
    OpenPopup();
  }
}

void Finish() {
  // Whatever the shell wrote last is still drawn before the terminal is given back.
  while (H.shell.master >= 0 && !H.ptyClosed) {
    pollfd p{H.shell.master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    ReadShell();
  }
  if (H.appChanged) Draw();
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
  H.app.SetReplySink(ToShell, nullptr);
  H.app.SetBell([](void*) { H.display.Bell(); }, nullptr);
  if (!InstallSignals(why, whyCapacity)) return false;
  if (!StartShell(H.shell, H.saved, rows, cols, nameCopy, why, whyCapacity)) return false;
  termios raw = H.saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
    const int e = errno;
    HangUpShell();
    ::waitpid(H.shell.pid, nullptr, 0);
    return fail("cannot put the terminal into raw mode", e);
  }
  H.raw = true;
  H.display.Init(&H.caps, ToTerminal, nullptr);
  H.display.Begin(rows, cols);
  H.running = true;
  H.appChanged = true;
  return true;
}

void Run() {
  for (;;) {
    HandleSignals();
    if (H.shellExited || H.ptyClosed) Finish();
    HandleInput();
    if (H.removalPending && !H.popupOpen) {
      H.removalPending = false;
      CallResidencyHook(true);
    }
    pollfd fds[3 + MaxWatches];
    int n = 0;
    fds[n++] = {H.signalRead, POLLIN, 0};
    const bool keyboard = H.inputLength == 0 && ShellRoom() >= sizeof H.input;
    fds[n++] = {keyboard ? STDIN_FILENO : -1, POLLIN, 0};
    fds[n++] = {H.shell.master, static_cast<short>(POLLIN | (H.toShellLength ? POLLOUT : 0)), 0};
    for (int w = 0; w < H.watchCount; ++w) fds[n++] = {H.watches[w].fd, POLLIN, 0};
    int timeout = -1;
    const int64_t now = NowMs();
    if (H.appChanged) timeout = static_cast<int>(std::max<int64_t>(0, H.lastFrame + FrameMs - now));
    const int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) Fatal("cannot wait for input", errno);
    // A resize before the keys that came with it: what is typed after it sees the new size.
    HandleSignals();
    if (r > 0) {
      if (fds[2].revents & POLLOUT) FlushToShell();
      if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
        if (!ReadTerminal()) EndOnSignal(SIGHUP);  // the terminal went away
      WatchesReady(fds + 3, n - 3);
    }
    if (H.appChanged && NowMs() >= H.lastFrame + FrameMs) Draw();
    if (H.terminalLost) Fatal("cannot write to the terminal", EIO);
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

void WriteConsole(const uint8_t* text, uint16_t length) {
  char line[256 * 4 + 2];
  size_t n = 0;
  for (uint16_t i = 0; i < length && n + 6 < sizeof line; ++i)
    n += static_cast<size_t>(EncodeUtf8(text[i] == 0 ? U' ' : Cp437ToUnicode[text[i]], line + n));
  line[n++] = '\r';
  line[n++] = '\n';
  H.app.Write(reinterpret_cast<const uint8_t*>(line), n);
  H.appChanged = true;
}

void RequestRemoval() {
  H.hotKeyEnabled = false;
  H.removalPending = true;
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
