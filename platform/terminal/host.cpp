// The host's loop, its pop-up, and the real terminal's set-up and restoration.
//
// Outside the pop-up the host is a relay: what the shell writes goes to the real terminal as
// it is read, byte for byte, and then into the shadow screen, which only watches. Nothing is
// drawn. The pop-up draws on the terminal's alternate screen (or, over an application already
// there, over the application), and afterwards puts back what it changed from the shadow.
//
// Restoration: every way out (the shell's exit, a terminating signal, a fatal error, a crash)
// leaves the terminal as the session left it, with whatever the application left on turned
// off; a crash handler writes the same bytes, composed ahead (giveback.h). Nothing the host
// writes waits on the terminal (output.h): going out, it is given a bounded time.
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
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/state.h"
#include "platform/terminal/answers.h"
#include "platform/terminal/giveback.h"
#include "platform/terminal/gnuscreen.h"
#include "platform/terminal/keys.h"
#include "platform/terminal/notice.h"
#include "platform/terminal/output.h"
#include "platform/terminal/pty.h"
#include "platform/terminal/relay.h"
#include "platform/terminal/screen.h"
#include "platform/terminal/termstate.h"
#include "platform/terminal/userline.h"
#include "platform/terminal/view.h"
#include "platform/terminal/window.h"

// Sanitizer builds end the process from their own report; the terminal is restored first.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace platform::terminal::host {
namespace {

constexpr size_t ShellReadBytes = 65536;
constexpr int ShellReadsPerTurn = 16;  // then the keyboard gets its turn
constexpr const char* LogVariable = "QUORVEL_TTY_LOG";  // developers: a file to copy output to
// Going out, the terminal is given this long to take the rest of the output and the give-back;
// then the host ends whatever it does.
constexpr int64_t GiveBackMs = 500;
// The start waits this long for the terminal to say where its cursor is; the answers to the
// rest are taken out of the input whenever they come (answers.h).
constexpr int64_t LocateWaitMs = 300;

// The modes the start asks about: whether Alt sends Esc, and whether the alternate screen the
// pop-up switches to is there (answered 0 or 4: it is not).
constexpr unsigned MetaMode = 1036;
constexpr unsigned AltScreenMode = 1049;
// The start's questions (with the two modes): where the cursor is, the modes, then the primary
// device attributes, which every terminal answers and so end the answers. Kitty's keyboard
// flags are asked after, of a terminal whose answers say it may speak that protocol.
constexpr char StartQuestions[] = "\x1b[6n\x1b[?%u$p\x1b[?%u$p\x1b[c";
// Batches by what asked them: the start, kitty's flags after it, a continue, the cursor asked
// again (after a resize, or of GNU screen at the hot key), and the probe of GNU screen.
enum : uint8_t { StartTag = 1, KittyTag, ResumeTag, LocateTag, ProbeTag };

// What a terminal does to its normal screen when it is resized while its alternate screen is
// up. Most move the normal screen's lines as its own cursor asks. xterm, urxvt and st move
// both screens by the cursor of the one on show: under the pop-up, whose cursor is rows above
// the normal screen's, a shrink cuts the normal screen's last lines off below instead of moving
// its first ones into the scrollback. Growing, with the normal screen on show xterm and urxvt
// take lines back out of the scrollback; with the alternate one up, xterm takes the
// scrollback's last lines onto it (where they are lost), urxvt leaves the scrollback be, and st
// keeps none.
enum class InactiveResize : uint8_t { Own, TakesIntoAlternate, KeepsScrollback, Drops };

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
  TerminalOut out;            // every write to it, in order, none of them waiting
  bool outReady = false;      // out is set up: before that the start writes as any program does
  int logFd = -1;
  Answers answers;               // the host's questions not yet answered
  bool answerHeld = false;       // input ends with what may be the start of an answer
  bool locating = false;         // the cursor's place is asked, for the shadow
  size_t locateMark = 0;         // the shell's output read when it was asked
  ShadowLog shadowLog;           // the shadow's input since the start's question, for a late answer
  bool cursorKnown = false;      // the answer to the cursor's question last asked came
  bool answersCursor = false;    // it has answered a question of the cursor's place
  bool probeAnswered = false;    // the probe's batch of questions was answered
  bool kitty = false;         // it speaks kitty's keyboard protocol
  bool kittyPushed = false;   // the pop-up pushed kitty's flags (a late answer may make kitty true while it is up)
  bool altHonoured = true;    // it has an alternate screen of its own
  bool altNever = false;      // it says it has none (1049 permanently reset)
  bool gnuScreen = false;     // it is GNU screen, which homes the cursor on a switch of screens
  bool metaTurnedOn = false;  // the host set its meta-sends-escape mode and puts it back at the end
  bool suspended = false;     // given back for a stop (SIGTSTP); taken again at SIGCONT
  // The shell.
  Shell shell;
  bool shellExited = false;  // reaped
  bool ptyClosed = false;    // nobody holds the pty any more
  AppScreen app;             // the shadow: what the application's screen holds
  Relay relay;               // the shell's output on its way to the terminal and the shadow
  GiveBack giveBack;         // what PutGiveBack would write now, for the crash path
  std::atomic<uint8_t> giveBackFlags{0};  // the pop-up's GiveBackFlags as of the last KeepGiveBack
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
  bool popupWanted = false;  // the hot key came while output still waited: opens once it is written
  bool popupOpen = false;
  bool popupSwitched = false;  // it switched the terminal to its alternate screen (else drew over the application)
  WindowPlace place{0, 0};  // where on the application's screen video memory was copied from
  uint8_t shown[WindowRows * WindowColumns * 2];     // video memory as last drawn
  uint16_t shownCursor = 0;
  bool redraw = false;         // the frame must be drawn again whatever video memory holds
  bool resizedInPopup = false;  // the terminal changed size under the pop-up: its cursor is asked after
  InactiveResize inactiveResize = InactiveResize::Own;
  // Where the terminal moves the normal screen by the pop-up's cursor: the normal screen as it
  // was at the pop-up's first resize, what the terminal made of it, and what the resize on the
  // normal screen itself would have made of it, which the host then makes of it.
  struct NormalUnderPopup {
    bool taken = false;
    std::vector<Cell> cells;  // rows x cols, from the shadow
    int rows = 0, cols = 0, cursor = 0;
    int top = 0, kept = 0;  // the terminal's: the line on its first row, and how many rows show lines from there
    int saved = 0;          // how many of the first lines its scrollback holds (its last ones)
    int wantGone = 0;       // the lines that would be off the top with the normal screen's own cursor
  } normal;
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

int64_t NowMs() { return MonotonicMs(); }

// ---- Output to the real terminal ----------------------------------------------------------
// For the log file, and for the terminal before the host has it: descriptors that block.
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

void RestoreTerminal();
void RestoreTerminal(int64_t deadline);
[[noreturn]] void Fatal(const char* what, int error);
void AskCursor(uint8_t tag = LocateTag);
void FollowTerminal();

void Log(const uint8_t* bytes, size_t count) {
  if (H.logFd >= 0 && !WriteAll(H.logFd, reinterpret_cast<const char*>(bytes), count)) {
    ::close(H.logFd);
    H.logFd = -1;
  }
}

void SyncShadow() { H.relay.Sync(); }

// Bytes of the host's own for the terminal, after whatever of the shell's is still on its way.
// They wait in the queue for as long as the terminal does not read; a write that fails for good
// is noticed by the loop, which ends (ending here could recurse through the restore's writes).
void ToTerminal(const char* bytes, size_t count, void*) {
  if (H.outReady) {
    H.out.Put(bytes, count);
    return;
  }
  Log(reinterpret_cast<const uint8_t*>(bytes), count);
  WriteAll(STDOUT_FILENO, bytes, count);
}

// Bytes written into the application's screen: to the terminal and the shadow alike.
void ToScreen(const char* bytes, size_t count) {
  ToTerminal(bytes, count, nullptr);
  H.app.Write(reinterpret_cast<const uint8_t*>(bytes), count);
}

bool KeepUserLine() {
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

// What of the host's own the give-back undoes, as bits.
enum GiveBackFlags : uint8_t { PopupOpen = 1, PopupSwitched = 2, KittyPushed = 4, MetaTurnedOn = 8 };

uint8_t CurrentGiveBackFlags() {
  return static_cast<uint8_t>((H.popupOpen ? PopupOpen : 0) | (H.popupSwitched ? PopupSwitched : 0) |
                              (H.kittyPushed ? KittyPushed : 0) | (H.metaTurnedOn ? MetaTurnedOn : 0));
}

// The terminal as a careful terminal leaves it when its program ends: the pop-up's screen left,
// the application's alternate screen left, what the application left on turned off, the pen
// reset and the cursor shown, the meta mode as it was.
void PutGiveBack(uint8_t flags, ByteOut& out) {
  if (flags & PopupOpen) {
    if (flags & KittyPushed) out.Put("\x1b[<u");
    if (flags & PopupSwitched) {
      // The cursor is where the calculator had it; the session's is put back, and the one the
      // application saved, over which the switch saved its own.
      out.Put("\x1b[?1049l");
      PutSavedCursor(H.app.Term(), 0, H.app.Rows(), H.app.Cols(), out);
      PutApplicationModes(H.app.Term(), H.app.CursorRow(), H.app.CursorCol(), H.app.Rows(), out);
    }
  }
  if (H.app.AltScreen()) out.Put("\x1b[?1049l");
  PutExitModes(H.app.Term(), out);
  PutInputModesOff(H.app.Modes(), out);
  out.Put(H.caps.sgr0);
  out.Put(H.caps.showCursor);
  if (flags & MetaTurnedOn) out.Put("\x1b[?1036l");
}

// On the relay's thread after each piece of output, with the pop-up as the main thread last
// said; the main thread touches neither the shadow nor these while the thread feeds it.
void ComposeGiveBack(ByteOut& out, void*) { PutGiveBack(H.giveBackFlags.load(std::memory_order_acquire), out); }
void GiveBackFed(void*) { H.giveBack.Update(ComposeGiveBack, nullptr); }

// The crash path's bytes brought up to date after the pop-up, a mode of the host's or the
// shadow changed on the main thread.
void SyncShadow();
void KeepGiveBack() {
  SyncShadow();
  H.giveBackFlags.store(CurrentGiveBackFlags(), std::memory_order_release);
  H.giveBack.Update(ComposeGiveBack, nullptr);
}

// What waits for the terminal, and then the give-back, are given until deadline (monotonic ms);
// the modes go back whether they went or not. Never TCSADRAIN, which waits as long as the
// terminal does not read.
// By the time a copy ends, its session may no longer hold the terminal's foreground (the
// terminal closing hangs up the shell around it first), and a write or a change of modes from
// the background would stop the host for good with SIGTTOU: an orphan holding the hosted shell.
// With SIGTTOU held back they are made, as a program leaving a terminal it was given must.
// Async-signal-safe.
struct HoldTtou {
  sigset_t old;
  HoldTtou() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &old);
  }
  ~HoldTtou() { ::pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

void RestoreTerminal(int64_t deadline) {
  if (!H.rawOn) return;
  const HoldTtou hold;
  SyncShadow();
  H.rawOn = false;
  static char bytes[GiveBack::Capacity];
  ByteOut out{bytes, sizeof bytes};
  PutGiveBack(CurrentGiveBackFlags(), out);
  H.display.Send(out.data, out.length);
  H.display.Flush();
  if (H.outReady) H.out.Drain(deadline);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &H.saved);
}

void RestoreTerminal() { RestoreTerminal(NowMs() + GiveBackMs); }

void HangUpShell() {
  if (H.shell.master >= 0) ::close(H.shell.master);
  H.shell.master = -1;
  if (H.shell.pid > 0 && !H.shellExited) ::kill(-H.shell.pid, SIGHUP);
}

// Async-signal-safe: the give-back as it was last composed, which is what RestoreTerminal would
// write now, on the host's non-blocking descriptor with a bounded wait.
void RestoreFromHandler() {
  if (!H.rawOn) return;
  const HoldTtou hold;
  size_t length = 0;
  const char* bytes = H.giveBack.Current(length);
  if (bytes) WriteBounded(H.ttyOut, bytes, length, MonotonicMs() + GiveBackMs);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &H.saved);
  H.rawOn = false;
}

void Fatal(const char* what, int error) {
  const int64_t deadline = NowMs() + GiveBackMs;
  RestoreTerminal(deadline);
  HangUpShell();
  RunEndHook();
  // On the terminal, written as the rest was: a terminal that does not read keeps no one here.
  char message[256];
  const int n = std::snprintf(message, sizeof message, "quorvel: %s: %s\r\n", what, std::strerror(error));
  if (H.outReady && H.ttyOut != STDOUT_FILENO && ::isatty(STDERR_FILENO))
    WriteBounded(H.ttyOut, message, static_cast<size_t>(std::max(n, 0)), deadline);
  else
    std::fputs(message, stderr);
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

// Video memory in the window the terminal's size allows, over the application's screen. Where
// the window shows other cells of the application than video memory was copied from (the help
// screen's rows on a short terminal, or a terminal resized), the cells video memory still
// holds as copied are drawn as video memory has them.
void Draw() {
  const int rows = H.display.Rows(), cols = H.display.Cols();
  const WindowPlace shown =
      ShownWindow(rows, cols, H.app.CursorRow(), H.app.CursorCol(), HelpScreenUp(state::Video));
  const Overlay overlay{shown, state::Video, state::VideoWritten, H.caps.direct ? DirectColours : H.caps.colours};
  ComposeFrame(H.app, &overlay, FrameCells(), rows, cols);
  uint8_t column, row;
  GetCursor(column, row);
  const int cursorRow = shown.top + row, cursorCol = shown.left + column;
  const bool inWindow = column < WindowColumns && row < WindowRows && cursorRow >= 0 && cursorRow < rows;
  // The calculator reads plain keys and no mouse; clicks go back to the terminal's own use.
  H.display.Frame(H.frame.data(), std::clamp(cursorRow, 0, rows - 1), cursorCol, inWindow, InputModes{});
  std::memcpy(H.shown, state::Video, sizeof H.shown);
  H.shownCursor = PeekWord(BiosDataSegment, CursorPage0);
  H.redraw = false;
}

// Over the normal screen the pop-up takes the terminal's alternate screen, which gives the
// normal screen back exactly, scrollback and all, and resized as it would be under any program
// on the alternate screen. 1049, which every terminal with an alternate screen has (some have
// no 1047); it saves the cursor over what the application saved with DECSC, which the host
// saves again after (LeavePopupScreen). Over the application's own alternate screen (or a
// terminal without one) it draws over what is there.
// keys: the calculator reads the keys, in kitty's disambiguated form where the terminal speaks
// it; else they stay the application's, as it set them.
void EnterPopupScreen(bool whole, bool keys = true) {
  H.popupSwitched = !H.app.AltScreen() && H.altHonoured;
  char bytes[256];
  ByteOut out{bytes, sizeof bytes};
  if (H.popupSwitched || whole) {
    H.display.Begin(H.display.Rows(), H.display.Cols(), H.app.Modes());
    if (H.popupSwitched) out.Put("\x1b[?1049h");
  } else {
    ComposeApplication();
    H.display.Adopt(H.frame.data(), H.display.Rows(), H.display.Cols(), H.app.Modes());
  }
  PutPopupModes(H.app.Term(), out);
  // Esc then comes as a sequence of its own, and needs no wait to be told from a key's start.
  H.kittyPushed = H.kitty && keys;
  if (H.kittyPushed) out.Put("\x1b[>1u");
  SendBytes(out);
  H.redraw = true;
  KeepGiveBack();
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

// A terminal whose alternate screen keeps a cursor of its own starts the application's next
// switch there from where the pop-up left it: before the pop-up leaves that screen its cursor
// is put where the application (or nothing, at first) left it, as with no pop-up.
void PutAltCursorBack() {
  if (!H.popupSwitched || !H.app.AltScreenOwnCursor()) return;
  char bytes[32];
  const int n = std::snprintf(bytes, sizeof bytes, "\x1b[%d;%dH", H.app.AltCursorRow() + 1,
                              H.app.AltCursorCol() + 1);
  H.display.Send(bytes, static_cast<size_t>(n));
}

// Rows of the normal screen as it was under the pop-up, from its line `from`; `shown` of them,
// the rest blank.
void ComposeNormal(int from, int shown) {
  const auto& n = H.normal;
  const int rows = H.display.Rows(), cols = H.display.Cols();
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
  auto& n = H.normal;
  const int rows = H.display.Rows(), cols = H.display.Cols();
  ComposeNormal(n.top, n.kept);
  H.display.Adopt(H.frame.data(), rows, cols, InputModes{});
  for (int from = n.saved; from < n.wantGone;) {
    const int step = std::min(n.wantGone - from, rows);
    ComposeNormal(from, rows);
    H.display.Frame(H.frame.data(), rows - 1, 0, false, InputModes{});
    char bytes[32];
    const int length = std::snprintf(bytes, sizeof bytes, "\x1b[0m\x1b[r\x1b[%d;1H", rows);
    H.display.Send(bytes, static_cast<size_t>(length));
    for (int i = 0; i < step; ++i) H.display.Send("\n");
    from += step;
    ComposeNormal(from, rows - step);
    H.display.Adopt(H.frame.data(), rows, cols, InputModes{});
  }
  ComposeNormal(n.wantGone, rows);
  H.display.Frame(H.frame.data(), 0, 0, false, InputModes{});
  H.display.Flush();
  n.top = n.wantGone;
  n.kept = rows;
  n.saved = std::max(n.saved, n.wantGone);
  for (int r = 0; r < rows && r < H.app.Rows(); ++r) H.app.PutRow(r, H.frame.data() + static_cast<size_t>(r) * cols, cols);
  char move[32];
  const int row = std::clamp(n.cursor - n.wantGone, 0, H.app.Rows() - 1);
  const int length = std::snprintf(move, sizeof move, "\x1b[%d;%dH", row + 1, H.app.CursorCol() + 1);
  H.app.Write(reinterpret_cast<const uint8_t*>(move), static_cast<size_t>(length));
}

// The application's screen and state back, from the shadow where the terminal does not keep
// them itself.
void LeavePopupScreen() {
  char bytes[512];
  ByteOut out{bytes, sizeof bytes};
  if (H.kittyPushed) out.Put("\x1b[<u");
  H.kittyPushed = false;
  if (H.popupSwitched) {
    out.Put("\x1b[?1049l");
    SendBytes(out);
    // The terminal has put the cursor back where it was, moved as its resize moved the
    // screen's lines, which the shadow cannot know.
    if (H.normal.taken) {
      ShowNormalAsWithoutPopup();
      H.normal.taken = false;
    } else if (H.resizedInPopup && !H.app.Term().origin) {
      H.display.Flush();
      AskCursor();
    }
    out.length = 0;
    PutSavedCursor(H.app.Term(), 0, H.app.Rows(), H.app.Cols(), out);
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

// Kitty homes the cursor when it switches to the alternate screen; none of its answers says so
// (GNU screen, which does too, is found out by a probe of its own). Kitty is known by its TERM, or by the variable it sets for its windows where
// no multiplexer (which would have it from the environment it was started in) stands between.
bool AltScreenHomes() {
  const char* term = std::getenv("TERM");
  if (term && std::strncmp(term, "xterm-kitty", 11) == 0) return true;
  return std::getenv("KITTY_WINDOW_ID") && !std::getenv("TMUX");
}

// rxvt-unicode's alternate screen keeps a cursor of its own; none of its answers says so. It
// is known by its TERM (rxvt-unicode, rxvt-unicode-256color), or by the COLORTERM it sets
// (rxvt, rxvt-xpm, with -mono for a monochrome one) where TERM was set to another's and no
// multiplexer stands between.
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
  auto& n = H.normal;
  const int before = H.display.Rows();
  if (!n.taken) {
    n.taken = true;
    n.rows = H.app.Rows();
    n.cols = H.app.Cols();
    n.cursor = H.app.CursorRow();
    n.cells.resize(static_cast<size_t>(n.rows) * n.cols);
    for (int r = 0; r < n.rows; ++r)
      std::memcpy(&n.cells[static_cast<size_t>(r) * n.cols], H.app.Row(r), static_cast<size_t>(n.cols) * sizeof(Cell));
    n.top = n.saved = n.wantGone = 0;
    n.kept = n.rows;
  }
  if (rows < before) {
    const int popupCursor = std::clamp(H.display.CursorRow(), 0, before - 1);
    const int slide = std::max(0, popupCursor + 1 - rows);
    n.top += slide;
    n.saved += slide;
    n.kept = std::clamp(n.kept - slide, 0, rows);
    n.wantGone += std::max(0, n.cursor - n.wantGone + 1 - rows);
  } else if (H.inactiveResize != InactiveResize::Drops) {
    // The normal screen itself would have taken its lines back out of the scrollback (older
    // ones too, which the host has not). xterm takes them onto the pop-up's screen: those of
    // the normal screen's the host has and shows again.
    if (H.inactiveResize == InactiveResize::TakesIntoAlternate) n.saved -= std::min(n.saved, rows - before);
    n.wantGone -= std::min(n.wantGone, rows - before);
  }
}

// After a resize under the pop-up in xterm: the normal screen made what the same resize on it
// would have made it, at once, so that the scrollback lines the next growth takes are the
// normal screen's own, which the host has, and not older ones. (Elsewhere it is mended once,
// when the pop-up ends: urxvt would keep lines sent into the scrollback now after a growth
// that should take them back.) The pop-up is drawn again on a fresh alternate screen.
void MendNormalUnderPopup() {
  H.display.Flush();
  H.display.Send("\x1b[?1049l");
  ShowNormalAsWithoutPopup();
  H.display.Send("\x1b[?1049h");
  H.display.Begin(H.display.Rows(), H.display.Cols(), InputModes{});
  H.display.Flush();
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
  if (H.popupOpen && H.popupSwitched && H.inactiveResize != InactiveResize::Own) FollowNormalUnderPopup(rows);
  H.display.Resize(rows, cols);
  H.app.Resize(rows, cols);
  if (H.answersCursor && !H.popupOpen && !H.app.Term().origin) AskCursor();
  if (H.shell.master >= 0) SetPtySize(H.shell.master, rows, cols);
  if (H.popupOpen) {
    H.resizedInPopup = true;
    H.redraw = true;
    if (H.normal.taken && H.inactiveResize == InactiveResize::TakesIntoAlternate) MendNormalUnderPopup();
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
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &H.raw) == 0) H.rawOn = true;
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

void Ask(const char* bytes, size_t length, const Questions& questions);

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
  if (!alternate && (H.suspended || !H.popupOpen)) {
    // Where the stopping shell wrote after the line the user was on, the line is drawn again
    // below, as a shell does after a job's message.
    const bool kept = KeepUserLine();
    const int row = H.app.CursorRow(), col = H.app.CursorCol();
    AskCursor(ResumeTag);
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
    // Back to the application's alternate screen as a program continued there goes back, with
    // the switch every terminal has; the cursor it saves is where the shell left it, as the
    // program's own switch would save it.
    if (H.suspended) out.Put("\x1b[?1049h");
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
  KeepGiveBack();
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
  if (H.gnuScreen || (H.answersCursor && H.app.AltScreen() && !H.app.Term().origin)) AskCursor();
  H.popupOpen = true;
  H.resizedInPopup = false;
  H.normal.taken = false;
  state::ForgetScreenSaves();
  H.place = PlaceWindow(H.app.Rows(), H.app.Cols(), H.app.CursorRow(), H.app.CursorCol());
  CopyWindowToVideo(H.app, H.place, state::Video);
  state::ForgetVideoWrites();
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
  PutAltCursorBack();
  LeavePopupScreen();
  H.popupOpen = false;
  KeepGiveBack();
  H.resizedInPopup = false;
}

// Too small for the calculator: the bell, as the kit gives it for a screen it cannot pop up
// over, and the reason, said on the pop-up's screen for two seconds or until a key, which is
// taken as the notice's dismissal (an Esc given to the shell would make its next key a meta
// key); keys typed after it go to the application as typed, in its own key modes, so the
// notice leaves them as the application set them. Then the screen is given back as after a
// pop-up.
constexpr int64_t NoticeMs = 2000;

void TakeOneKey() {
  if (H.inputLength == 0 && !ReadTerminal()) return;
  Decoded key = DecodeKey(H.input, H.inputLength);
  if (key.kind == Decoded::Incomplete) {
    // A lone Esc, or a sequence whose rest is on its way.
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, LoneEscMs) > 0 && ReadTerminal()) key = DecodeKey(H.input, H.inputLength);
    if (key.kind == Decoded::Incomplete) key.used = H.inputLength;
  }
  Consume(std::min(key.used, H.inputLength));
}

void ShowSizeNotice() {
  SyncShadow();
  H.display.Bell();
  const int rows = H.display.Rows(), cols = H.display.Cols();
  char text[96];
  SizeNotice(rows, cols, text, sizeof text);
  H.popupOpen = true;  // so that an end meanwhile gives the screen back
  EnterPopupScreen(false, false);
  ComposeApplication();
  PutNotice(text, H.frame.data(), rows, cols);
  H.display.Frame(H.frame.data(), H.app.CursorRow(), H.app.CursorCol(), false, H.app.Modes());
  H.display.Flush();
  const int64_t until = NowMs() + NoticeMs;
  for (int64_t left = NoticeMs; left > 0; left = until - NowMs()) {
    if (H.inputLength > 0) {
      TakeOneKey();
      break;
    }
    pollfd fds[2] = {{H.signalRead, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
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
  H.popupOpen = false;
  H.resizedInPopup = false;
  KeepGiveBack();
}

// What the terminal answers tells what it can do and where its cursor is.
void OnAnswer(const Answer& a, void*) {
  switch (a.kind) {
    case Answer::Cursor:
      // Where the shell's output starts (or goes on after a stop): the shadow's cursor goes
      // there too. At the start, output that came before the answer is placed again from there;
      // after a stop, such output has placed itself already. Asked again for the pop-up (of
      // GNU screen, or after a resize under it), it places the shadow's cursor with the pop-up up.
      H.answersCursor = true;
      if (H.locating && H.relay.Arrivals() == H.locateMark && (!H.popupOpen || a.tag == LocateTag)) {
        SyncShadow();
        char move[32];
        const int n = std::snprintf(move, sizeof move, "\x1b[%u;%uH", a.first, a.second);
        H.app.Write(reinterpret_cast<const uint8_t*>(move), static_cast<size_t>(n));
        H.cursorKnown = true;
        KeepGiveBack();
      } else if (H.locating && H.shadowLog.On() && !H.popupOpen) {
        SyncShadow();
        if (H.shadowLog.Replay(H.relay, H.app, a.first, a.second)) KeepGiveBack();
      }
      H.locating = false;
      H.shadowLog.End();
      break;
    case Answer::KittyFlags:
      H.kitty = true;
      break;
    case Answer::Mode:
      if (a.first == MetaMode && a.second == 2 && !H.metaTurnedOn) {
        // Alt sends Esc for the session, so that Alt-C is the hot key; put back at the end.
        ToTerminal("\x1b[?1036h", 8, nullptr);
        H.metaTurnedOn = true;
        KeepGiveBack();
      }
      if (a.first == AltScreenMode && (a.second == 0 || a.second == 4) && !H.gnuScreen) {
        H.altHonoured = false;
        H.altNever = a.second == 4;
        FollowTerminal();
      }
      break;
    case Answer::Attributes:
      // The last answer of its batch: a cursor report not given by now will not come.
      if (a.tag == StartTag || a.tag == ResumeTag || a.tag == LocateTag) {
        H.locating = false;
        H.shadowLog.End();
      }
      if (a.tag == ProbeTag) H.probeAnswered = true;
      if (a.tag == StartTag && MaySpeakKitty(a.first, std::getenv("TERM"))) {
        static constexpr char KittyQuestion[] = "\x1b[?u\x1b[c";
        ToTerminal(KittyQuestion, sizeof KittyQuestion - 1, nullptr);
        Questions q;
        q.kitty = 1;
        q.tag = KittyTag;
        H.answers.Asked(q, NowMs());
      }
      break;
  }
}

// Takes the answers to the host's questions out of what the terminal sent. Returns how many
// bytes at the front are the user's; the rest may be the start of an answer still arriving.
size_t TakeAnswers() {
  const size_t user = H.answers.Take(H.input, H.inputLength, NowMs(), OnAnswer, nullptr);
  H.answerHeld = user < H.inputLength;
  return user;
}

// Questions for the terminal, ending with DA1. Where they ask for the cursor, the start (or the
// continuation) waits a moment for its answer, so that the shadow knows where the cursor is
// before the shell writes anything; what the user types meanwhile is kept for the shell.
void Ask(const char* bytes, size_t length, const Questions& questions) {
  ToTerminal(bytes, length, nullptr);
  H.answers.Asked(questions, NowMs());
  if (!questions.cursor) return;
  H.locating = true;
  H.locateMark = H.relay.Arrivals();
  if (questions.tag == StartTag)
    H.shadowLog.Begin(H.locateMark);
  else
    H.shadowLog.End();
  const int64_t until = NowMs() + LocateWaitMs;
  while (H.locating) {
    TakeAnswers();
    const int64_t left = until - NowMs();
    if (!H.locating || left <= 0) return;
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {H.out.Pending() ? H.ttyOut : -1, POLLOUT, 0}};
    const int wait = H.answers.WaitMs(NowMs());
    const int r = ::poll(p, 2, static_cast<int>(wait >= 0 ? std::min<int64_t>(wait, left) : left));
    if (r < 0 && errno != EINTR) return;
    if (r > 0 && (p[1].revents & (POLLOUT | POLLERR | POLLHUP))) H.out.Pump();
    if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadTerminal()) return;
  }
}

// Where the terminal's cursor is: the shadow's goes there.
void AskCursor(uint8_t tag) {
  static constexpr char WhereNow[] = "\x1b[6n\x1b[c";
  Questions q;
  q.cursor = 1;
  q.tag = tag;
  H.cursorKnown = false;
  Ask(WhereNow, sizeof WhereNow - 1, q);
}

// What the shadow follows of the terminal: no alternate screen where it has none, and GNU
// screen's homing of the cursor on a switch.
void FollowTerminal() {
  // (A terminal that only does not know 1049 may still switch for the application's 47 or 1047.)
  H.app.SetAltScreen(!H.altNever && (H.altHonoured || !H.gnuScreen));
  H.app.SetHomesOnSwitch(H.gnuScreen && H.altHonoured);
}

// GNU screen, or a terminal started inside it: which, and whether it has an alternate screen.
void ProbeGnuScreen() {
  const bool known = H.cursorKnown;
  const int row = H.app.CursorRow(), col = H.app.CursorCol();
  Questions q;
  q.tag = ProbeTag;
  H.probeAnswered = false;
  Ask(WhichTerminal, sizeof WhichTerminal - 1, q);
  int attributes = -1;
  for (const int64_t until = NowMs() + LocateWaitMs; attributes < 0 && !H.probeAnswered;) {
    attributes = TakeSecondaryAttributes(H.input, H.inputLength);
    if (attributes >= 0) break;
    TakeAnswers();
    const int64_t left = until - NowMs();
    if (H.probeAnswered || left <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && !ReadTerminal()) break;
  }
  H.gnuScreen = attributes == GnuScreenAttributes;
  if (!H.gnuScreen) return;
  H.altHonoured = false;
  if (!known || (row == AltScreenProbeRow && col == AltScreenProbeCol)) return;
  H.cursorKnown = false;
  Questions where;
  where.cursor = 1;
  where.tag = LocateTag;
  Ask(AltScreenProbe, sizeof AltScreenProbe - 1, where);
  H.altHonoured = H.cursorKnown && H.app.CursorRow() == row && H.app.CursorCol() == col;
  if (H.cursorKnown && !H.altHonoured) {
    char back[32];
    const int n = std::snprintf(back, sizeof back, "\x1b[%d;%dH", row + 1, col + 1);
    ToTerminal(back, static_cast<size_t>(n), nullptr);
    H.app.Write(reinterpret_cast<const uint8_t*>(back), static_cast<size_t>(n));
  }
}

void OpenWantedPopup();

// The user's bytes while the calculator is closed: to the shell, the hot key taken out.
void HandleInput() {
  if (H.popupWanted) return;  // what follows the hot key is the calculator's
  if (H.inputLength > 0) SyncShadow();  // the paste mode in force
  for (;;) {
    const size_t n = TakeAnswers();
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
    // While the terminal has not taken all the output yet, the shell is read no further, and
    // the pop-up opens when the rest is written.
    H.popupWanted = true;
    OpenWantedPopup();
    if (H.popupWanted) return;
  }
}

// The hot key waited for the output before it: once that is written, the pop-up opens (or,
// in a window too small for it, the notice that says so).
void OpenWantedPopup() {
  if (!H.popupWanted || H.out.Pending()) return;
  H.popupWanted = false;
  if (!FitsCalculator(H.display.Rows(), H.display.Cols()) || !FitsCalculator(H.app.Rows(), H.app.Cols()))
    ShowSizeNotice();
  else
    OpenPopup();
}

void Finish() {
  // Whatever the shell wrote last still reaches the terminal before it is given back, as far as
  // the terminal takes it in the time there is.
  const int64_t deadline = NowMs() + GiveBackMs;
  while (H.shell.master >= 0 && !H.ptyClosed && !H.out.OwnPending()) {
    pollfd p{H.shell.master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    if (H.relay.Room() == 0 && !H.out.Drain(deadline)) break;  // a terminal that takes nothing more
    ReadShell();
  }
  RestoreTerminal(deadline);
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
  H.app.SetAltScreenHomes(AltScreenHomes());
  H.app.SetAltScreenOwnCursor(AltScreenOwnCursor());
  H.inactiveResize = InactiveResizeOf();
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
  H.out.Init(H.ttyOut, &H.relay, Log);
  H.outReady = true;
  H.display.Init(&H.caps, ToTerminal, nullptr);
  H.display.SetSource(&H.app);
  H.display.Begin(rows, cols);
  if (!InstallSignals(why, whyCapacity)) return false;
  H.raw = H.saved;
  ::cfmakeraw(&H.raw);
  H.raw.c_cc[VMIN] = 1;
  H.raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &H.raw) != 0) return fail("cannot put the terminal into raw mode", errno);
  H.rawOn = true;
  KeepGiveBack();  // a signal during the start gives back what there is to give back
  // Asked in raw mode, so that the answers are not echoed.
  Questions q;
  q.cursor = 1;
  q.modes[0] = MetaMode;
  q.modes[1] = AltScreenMode;
  q.tag = StartTag;
  char questions[64];
  const int length = std::snprintf(questions, sizeof questions, StartQuestions, MetaMode, AltScreenMode);
  Ask(questions, static_cast<size_t>(length), q);
  if (std::getenv("STY")) ProbeGnuScreen();
  FollowTerminal();
  if (!StartShell(H.shell, H.saved, rows, cols, nameCopy, why, whyCapacity)) {
    RestoreTerminal();
    return false;
  }
  H.relay.Start(H.ttyOut, Log, &H.app, GiveBackFed, nullptr);
  KeepGiveBack();
  H.running = true;
  return true;
}

void Run() {
  H.looping = true;
  for (;;) {
    HandleSignals();
    if (H.shellExited || H.ptyClosed) Finish();
    OpenWantedPopup();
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
    // The shell is read only when what the host has of its own is written and no pop-up waits
    // for the output: nothing read later can then pass either.
    const bool readShell = H.relay.Room() > 0 && !H.out.OwnPending() && !H.popupWanted;
    const short shellEvents = static_cast<short>((readShell ? POLLIN : 0) | (H.toShellLength ? POLLOUT : 0));
    fds[n++] = {shellEvents ? H.shell.master : -1, shellEvents, 0};
    fds[n++] = {H.out.Pending() ? H.ttyOut : -1, POLLOUT, 0};
    for (int w = 0; w < H.watchCount; ++w) fds[n++] = {H.watches[w].fd, POLLIN, 0};
    // The start of an answer waits for its rest only so long.
    const int timeout = H.answers.WaitMs(NowMs());
    const int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) Fatal("cannot wait for input", errno);
    // A resize before the keys that came with it: what is typed after it sees the new size.
    HandleSignals();
    if (r > 0) {
      if (fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) H.out.Pump();
      if (fds[2].revents & POLLOUT) FlushToShell();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
        if (!ReadTerminal()) EndOnSignal(SIGHUP);  // the terminal went away
      if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
      WatchesReady(fds + 4, n - 4);
    }
    // A ring the shadow is slow to empty is waited for here rather than spun on.
    if (H.relay.Room() == 0 && !H.relay.Unwritten()) SyncShadow();
    if (H.out.Lost()) Fatal("cannot write to the terminal", EIO);
  }
}

void PumpKeys(bool wait) {
  for (;;) {
    HandleSignals();
    // Bytes already read go to the decoder first; the terminal is read when they are used up
    // (or end with what may be an answer's start, whose rest is wanted).
    const bool readMore = H.inputLength == 0 || H.answerHeld;
    if (readMore) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (H.decoder.Room() > 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        if (!ReadTerminal()) EndOnSignal(SIGHUP);
    }
    // A late answer to the host's questions is no key of the calculator's either.
    if (const size_t user = TakeAnswers(); user > 0) Consume(H.decoder.Feed(H.input, user, NowMs()));
    DecodeIntoRing();
    H.out.Pump();
    if (H.out.TakeOverflowed()) {
      // A frame the queue had no room for: the terminal shows part of it, so all is drawn anew.
      H.display.Invalidate();
      H.redraw = true;
    }
    // A terminal that is behind is drawn for again when it has caught up, with the frame then.
    if (!H.out.IsBehind() && (H.redraw || std::memcmp(state::Video, H.shown, sizeof H.shown) != 0 ||
                              PeekWord(BiosDataSegment, CursorPage0) != H.shownCursor))
      Draw();
    if (H.out.Lost()) Fatal("cannot write to the terminal", EIO);
    if (!wait || !state::RingEmpty()) return;
    pollfd fds[3 + MaxWatches];
    int n = 0;
    fds[n++] = {H.signalRead, POLLIN, 0};
    fds[n++] = {(H.inputLength == 0 || H.answerHeld) && H.decoder.Room() > 0 ? STDIN_FILENO : -1, POLLIN, 0};
    fds[n++] = {H.out.Pending() ? H.ttyOut : -1, POLLOUT, 0};
    for (int w = 0; w < H.watchCount; ++w) fds[n++] = {H.watches[w].fd, POLLIN, 0};
    const int64_t now = NowMs();
    const int decoderWait = H.decoder.WaitMs(now), answerWait = H.answers.WaitMs(now);
    const int timeout = decoderWait < 0 ? answerWait : answerWait < 0 ? decoderWait : std::min(decoderWait, answerWait);
    const int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) Fatal("cannot wait for a key", errno);
    if (r > 0) WatchesReady(fds + 3, n - 3);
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
  SyncShadow();
  char line[512];
  size_t n = 0;
  const auto flush = [&] {
    ToTerminal(line, n, nullptr);
    H.app.Write(reinterpret_cast<const uint8_t*>(line), n);
    H.shadowLog.Wrote(H.relay.Arrivals(), line, n);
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
  KeepGiveBack();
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
