// The host's loop, the shell and the keys, and the real terminal's set-up and restoration; the
// pop-up on the real terminal is popupterm.cpp's, the answers to the host's questions
// hostanswers.cpp's, their shared state parts.h's.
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
#include "platform/host/host.h"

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
#include "platform/host/answers.h"
#include "platform/host/giveback.h"
#include "platform/host/gnuscreen.h"
#include "platform/host/output.h"
#include "platform/host/parts.h"
#include "platform/host/pty.h"
#include "platform/host/relay.h"
#include "platform/host/userline.h"
#include "platform/kit.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/overlay/keys.h"
#include "platform/overlay/notice.h"
#include "platform/overlay/view.h"
#include "platform/overlay/window.h"
#include "platform/vt/shadow.h"
#include "platform/vt/termstate.h"

// Sanitizer builds end the process from their own report; the terminal is restored first.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace platform::host {

HostLife Life;
RealTerminal Terminal;
TerminalQuestions Asked;
HostedShell Hosted;
UserKeys Keys;
ShownPopup Shown;
namespace {
void TakePopupInput(PopupSession& session, void*);
bool PopupMayDraw(PopupSession& session, void*);
void DrawPopup(void*);
void WaitForPopupInput(int decoderWaitMs, void*);
int64_t PopupNow(void*) { return NowMs(); }
constexpr PopupSession::Machine PopupMachine{TakePopupInput,    PopupMayDraw, DrawPopup,
                                             WaitForPopupInput, PopupNow,     nullptr};
}  // namespace
PopupSession Session{PopupMachine};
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

void Log(const uint8_t* bytes, size_t count) {
  if (Terminal.logFd >= 0 && !WriteAll(Terminal.logFd, reinterpret_cast<const char*>(bytes), count)) {
    ::close(Terminal.logFd);
    Terminal.logFd = -1;
  }
}

void SyncShadow() { Hosted.relay.Sync(); }

// Bytes of the host's own for the terminal, after whatever of the shell's is still on its way.
// They wait in the queue for as long as the terminal does not read; a write that fails for good
// is noticed by the loop, which ends (ending here could recurse through the restore's writes).
void ToTerminal(const char* bytes, size_t count, void*) {
  if (Terminal.outReady) {
    Terminal.out.Put(bytes, count);
    return;
  }
  Log(reinterpret_cast<const uint8_t*>(bytes), count);
  WriteAll(STDOUT_FILENO, bytes, count);
}

// Bytes written into the application's screen: to the terminal and the shadow alike.
void ToScreen(const char* bytes, size_t count) {
  ToTerminal(bytes, count, nullptr);
  Hosted.app.Write(reinterpret_cast<const uint8_t*>(bytes), count);
}

bool KeepUserLine() {
  SyncShadow();
  Life.userLine.Keep(Hosted.app);
  return Life.userLine.length > 0;
}

void DrawUserLine() {
  ToScreen(Life.userLine.bytes, Life.userLine.length);
  Life.userLine.length = 0;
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

uint8_t CurrentGiveBackFlags() {
  return static_cast<uint8_t>((Shown.open ? giveback::PopupOpen : 0) | (Shown.switched ? giveback::PopupSwitched : 0) |
                              (Shown.kittyPushed ? giveback::KittyPushed : 0) |
                              (Terminal.metaTurnedOn ? giveback::MetaTurnedOn : 0));
}

// The terminal as a careful terminal leaves it when its program ends: the pop-up's screen left,
// the application's alternate screen left, what the application left on turned off, the pen
// reset and the cursor shown, the meta mode as it was.
void PutGiveBack(uint8_t flags, ByteOut& out) {
  if (flags & giveback::PopupOpen) {
    if (flags & giveback::KittyPushed) out.Put("\x1b[<u");
    if (flags & giveback::PopupSwitched) {
      // The cursor is where the calculator had it; the session's is put back, and the one the
      // application saved, over which the switch saved its own.
      out.Put("\x1b[?1049l");
      PutSavedCursor(Hosted.app.Term(), 0, Hosted.app.Rows(), Hosted.app.Cols(), out);
      PutApplicationModes(Hosted.app.Term(), Hosted.app.CursorRow(), Hosted.app.CursorCol(), Hosted.app.Rows(), out);
    }
  }
  if (Hosted.app.AltScreen()) out.Put("\x1b[?1049l");
  PutExitModes(Hosted.app.Term(), out);
  PutInputModesOff(Hosted.app.Modes(), out);
  out.Put(Terminal.caps.sgr0);
  out.Put(Terminal.caps.showCursor);
  if (flags & giveback::MetaTurnedOn) out.Put("\x1b[?1036l");
}

// On the relay's thread after each piece of output, with the pop-up as the main thread last
// said; the main thread touches neither the shadow nor these while the thread feeds it.
void ComposeGiveBack(ByteOut& out, void*) { PutGiveBack(Life.giveBackFlags.load(std::memory_order_acquire), out); }
void GiveBackFed(void*) { Life.giveBack.Update(ComposeGiveBack, nullptr); }

// The crash path's bytes brought up to date after the pop-up, a mode of the host's or the
// shadow changed on the main thread.
void KeepGiveBack() {
  SyncShadow();
  Life.giveBackFlags.store(CurrentGiveBackFlags(), std::memory_order_release);
  Life.giveBack.Update(ComposeGiveBack, nullptr);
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
  if (!Terminal.rawOn) return;
  const HoldTtou hold;
  SyncShadow();
  Terminal.rawOn = false;
  static char bytes[GiveBack::Capacity];
  ByteOut out{bytes, sizeof bytes};
  PutGiveBack(CurrentGiveBackFlags(), out);
  Terminal.display.Send(out.data, out.length);
  Terminal.display.Flush();
  if (Terminal.outReady) Terminal.out.Drain(deadline);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.saved);
}

void RestoreTerminal() { RestoreTerminal(NowMs() + GiveBackMs); }

void HangUpShell() {
  if (Hosted.shell.master >= 0) ::close(Hosted.shell.master);
  Hosted.shell.master = -1;
  if (Hosted.shell.pid > 0 && !Hosted.exited) ::kill(-Hosted.shell.pid, SIGHUP);
}

// Async-signal-safe: the give-back as it was last composed, which is what RestoreTerminal would
// write now, on the host's non-blocking descriptor with a bounded wait.
void RestoreFromHandler() {
  if (!Terminal.rawOn) return;
  const HoldTtou hold;
  size_t length = 0;
  const char* bytes = Life.giveBack.Current(length);
  if (bytes) WriteBounded(Terminal.ttyOut, bytes, length, MonotonicMs() + GiveBackMs);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.saved);
  Terminal.rawOn = false;
}

void Fatal(const char* what, int error) {
  const int64_t deadline = NowMs() + GiveBackMs;
  RestoreTerminal(deadline);
  HangUpShell();
  RunEndHook();
  // On the terminal, written as the rest was: a terminal that does not read keeps no one here.
  char message[256];
  const int n = std::snprintf(message, sizeof message, "quorvel: %s: %s\r\n", what, std::strerror(error));
  if (Terminal.outReady && Terminal.ttyOut != STDOUT_FILENO && ::isatty(STDERR_FILENO))
    WriteBounded(Terminal.ttyOut, message, static_cast<size_t>(std::max(n, 0)), deadline);
  else
    std::fputs(message, stderr);
  std::exit(1);
}

bool Terminating(int sig) { return sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT; }

void OnSignal(int sig) {
  const int saved = errno;
  if (!Life.looping && Terminating(sig)) {
    // A step of the start (reading the help files, say) may be what keeps the loop from
    // running: the signal ends the start here and now.
    RestoreFromHandler();
    RunEndHook();
    if (Hosted.shell.pid > 0) ::kill(-Hosted.shell.pid, SIGHUP);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    ::_exit(128 + sig);
  }
  const uint8_t b = static_cast<uint8_t>(sig);
  ssize_t ignored = ::write(Life.signalWrite, &b, 1);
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
  Life.signalRead = fds[0];
  Life.signalWrite = fds[1];
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGCHLD, SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT})
    ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_RESETHAND;
  sigemptyset(&crash.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction old {};
    ::sigaction(sig, nullptr, &old);
    // A handler already there (a sanitizer's) keeps the signal; its death callback restores.
    if (old.sa_handler == SIG_DFL) ::sigaction(sig, &crash, nullptr);
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(OnSanitizerDeath);
  return true;
}

// ---- The shell ------------------------------------------------------------------------------
size_t ShellRoom() { return sizeof Hosted.toShell - Hosted.toShellLength; }

void FlushToShell() {
  while (Hosted.toShellLength > 0 && Hosted.shell.master >= 0) {
    const ssize_t n = ::write(Hosted.shell.master, Hosted.toShell, Hosted.toShellLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // full, or gone: the loop waits for room or for the end
    std::memmove(Hosted.toShell, Hosted.toShell + n, Hosted.toShellLength - static_cast<size_t>(n));
    Hosted.toShellLength -= static_cast<size_t>(n);
  }
}

// Bytes for the shell: what the user typed.
void ToShell(const char* bytes, size_t count, void*) {
  const size_t n = std::min(count, ShellRoom());  // the loop reads no more than there is room for
  if (n > 0) Hosted.typedTo = true;
  std::memcpy(Hosted.toShell + Hosted.toShellLength, bytes, n);
  Hosted.toShellLength += n;
  FlushToShell();
}

// A pty gives a few kilobytes a read: each goes to the terminal at once, and a burst of them
// to the shadow some reads at a time, in one wake of the relay's thread.
void ReadShell() {
  size_t held = 0;
  for (int turn = 0; turn < ShellReadsPerTurn && Hosted.shell.master >= 0; ++turn) {
    const size_t room = std::min(Hosted.relay.Room(), ShellReadBytes);
    if (room == 0) break;  // the terminal must take what it has first
    const ssize_t n = ::read(Hosted.shell.master, Hosted.relay.ReadPlace(), room);
    if (n > 0) {
      held += static_cast<size_t>(n);
      const bool hold = held < ShellPassBytes;
      Hosted.relay.Arrived(static_cast<size_t>(n), hold);
      if (!hold) held = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) Hosted.ptyClosed = true;  // end of file, or EIO once the last holder is gone
    break;
  }
  if (held > 0) Hosted.relay.Pass();
}

void Reap() {
  if (Hosted.shell.pid <= 0 || Hosted.exited) return;
  int status = 0;
  if (::waitpid(Hosted.shell.pid, &status, WNOHANG) == Hosted.shell.pid) {
    Hosted.exited = true;
    Hosted.status = status;
  }
}

uint8_t EraseChar() {
  termios t;
  if (Hosted.shell.master >= 0 && ::tcgetattr(Hosted.shell.master, &t) == 0 && t.c_cc[VERASE] != _POSIX_VDISABLE)
    return t.c_cc[VERASE];
  return 0x7F;
}

// The modes the host set on the terminal for the calculator's sake: off once the copy is
// removed with End, so that the terminal is as it was without Quorvel while the shell goes on,
// and on again when a start arms the copy anew.
void SetOwnModes(bool on) {
  if (on == Terminal.metaTurnedOn || (on && !Terminal.metaSetAside)) return;
  ToTerminal(on ? "\x1b[?1036h" : "\x1b[?1036l", 8, nullptr);
  Terminal.metaTurnedOn = on;
  Terminal.metaSetAside = !on;
  KeepGiveBack();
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
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.raw) == 0) Terminal.rawOn = true;
}

// Stopped (SIGTSTP), the host gives the terminal back as any stopped program does, and stops.
void Suspend() {
  RestoreTerminal();
  Terminal.suspended = true;
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  ::raise(SIGTSTP);
  // Here again after SIGCONT.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTSTP, &sa, nullptr);
}

// Continued: the terminal is taken again, whether it was given back (SIGTSTP) or taken away
// by the shell that stopped the host (SIGSTOP, which cannot be caught), which may have changed
// modes and written on the screen meanwhile: raw, the application's modes, its alternate
// screen drawn again from the shadow, and the pop-up if it was up.
void Resume() {
  SyncShadow();
  SetRaw();
  const bool alternate = Hosted.app.AltScreen();
  // On the normal screen the cursor stays where the stopping shell left it, as it does for any
  // program continued there: the shadow's goes there too. (Still on the pop-up's screen after
  // SIGSTOP, the shell wrote there, and the normal screen is as it was.)
  if (!alternate && (Terminal.suspended || !Shown.open)) {
    // Where the stopping shell wrote after the line the user was on, the line is drawn again
    // below, as a shell does after a job's message.
    const bool kept = KeepUserLine();
    const int row = Hosted.app.CursorRow(), col = Hosted.app.CursorCol();
    AskCursor(ResumeTag);
    if (kept && Asked.cursorKnown && (Hosted.app.CursorRow() != row || Hosted.app.CursorCol() != col)) {
      if (Hosted.app.CursorCol() != 0) ToScreen("\r\n", 2);
      DrawUserLine();
    }
    Life.userLine.length = 0;
  }
  char bytes[512];
  ByteOut out{bytes, sizeof bytes};
  if (Terminal.metaTurnedOn) out.Put("\x1b[?1036h");
  Terminal.display.Begin(Terminal.display.Rows(), Terminal.display.Cols(), InputModes{});
  if (alternate) {
    // Back to the application's alternate screen as a program continued there goes back, with
    // the switch every terminal has; the cursor it saves is where the shell left it, as the
    // program's own switch would save it.
    if (Terminal.suspended) out.Put("\x1b[?1049h");
    SendBytes(out);
    out.length = 0;
    DrawApplication();
    PutApplicationModes(Hosted.app.Term(), Hosted.app.CursorRow(), Hosted.app.CursorCol(), Hosted.app.Rows(), out);
  } else {
    Terminal.display.SetModes(Hosted.app.Modes());
    Terminal.display.ShowCursor(Hosted.app.CursorVisible());
    PutPen(Hosted.app.Term().pen, out);
  }
  Terminal.suspended = false;
  SendBytes(out);
  if (Shown.open) {
    EnterPopupScreen(true);
    Session.Draw();
  }
  Terminal.display.Flush();
  KeepGiveBack();
}

void HandleSignals() {
  uint8_t sigs[64];
  ssize_t n;
  while ((n = ::read(Life.signalRead, sigs, sizeof sigs)) > 0) {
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
  std::memmove(Keys.input, Keys.input + n, Keys.inputLength - n);
  Keys.inputLength -= n;
}

// Bytes the terminal has sent that are not read yet.
size_t QueuedInput() {
  int queued = 0;
  return ::ioctl(STDIN_FILENO, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}

// Reads what the terminal has sent, without waiting; false when the terminal is gone.
bool ReadTerminal() {
  if (sizeof Keys.input - Keys.inputLength < KeyDecoder::Capacity) return true;
  const ssize_t n = ::read(STDIN_FILENO, Keys.input + Keys.inputLength, KeyDecoder::Capacity);
  if (n > 0) {
    Keys.inputLength += static_cast<size_t>(n);
    // A read that filled its room may have left more waiting, or not.
    const bool drained = static_cast<size_t>(n) < KeyDecoder::Capacity || QueuedInput() == 0;
    Keys.bursts.Read(static_cast<size_t>(n), NowMs(), drained);
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return n > 0;
}

void WatchesReady(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i)
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
      for (int w = 0; w < Life.watchCount; ++w)
        if (Life.watches[w].fd == fds[i].fd) Life.watches[w].ready(fds[i].fd, Life.watches[w].user);
}

// The user's bytes while the calculator is closed: to the shell, the hot key taken out.
void HandleInput() {
  if (Shown.wanted) return;                // what follows the hot key is the calculator's
  if (Keys.inputLength > 0) SyncShadow();  // the paste mode in force
  for (;;) {
    const size_t n = TakeAnswers();
    if (n == 0 || ShellRoom() < n) return;  // the shell must take its input first
    // Input behind these bytes (the start of an answer held back, and what the terminal has
    // sent that is not read yet) is asked only where there can be a hot key: an Esc.
    const size_t waiting = std::memchr(Keys.input, 0x1B, n) ? Keys.inputLength - n + QueuedInput() : 0;
    const size_t k = Keys.hotKeyEnabled ? FindPressedHotKey(Keys.hotKeys, Keys.input, n, Keys.hotKey,
                                                            Hosted.app.Modes().bracketedPaste,
                                                            Keys.bursts.Before(Keys.inputLength), waiting)
                                        : n;
    ToShell(reinterpret_cast<const char*>(Keys.input), k);
    if (k == n) {
      Consume(n);
      continue;
    }
    Consume(k + Keys.hotKeys.Length());
    if (!Keys.hotKeys.Press()) continue;  // the hot key's repeat or release
    // While the terminal has not taken all the output yet, the shell is read no further, and
    // the pop-up opens when the rest is written.
    Shown.wanted = true;
    OpenWantedPopup();
    if (Shown.wanted) return;
  }
}

// The hot key waited for the output before it: once that is written, the pop-up opens (or,
// in a window too small for it, the notice that says so).
void OpenWantedPopup() {
  if (!Shown.wanted || Terminal.out.Pending()) return;
  Shown.wanted = false;
  if (!geometry::Fits(Terminal.display.Rows(), Terminal.display.Cols()) ||
      !geometry::Fits(Hosted.app.Rows(), Hosted.app.Cols()))
    ShowSizeNotice();
  else
    OpenPopup();
}

void Finish() {
  // Whatever the shell wrote last still reaches the terminal before it is given back, as far as
  // the terminal takes it in the time there is.
  const int64_t deadline = NowMs() + GiveBackMs;
  while (Hosted.shell.master >= 0 && !Hosted.ptyClosed && !Terminal.out.OwnPending()) {
    pollfd p{Hosted.shell.master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    if (Hosted.relay.Room() == 0 && !Terminal.out.Drain(deadline)) break;  // a terminal that takes nothing more
    ReadShell();
  }
  RestoreTerminal(deadline);
  const bool atOnce = !Hosted.typedTo && NowMs() - Hosted.startedMs < AtOnceMs;
  // The pty closes as the shell ends, a moment before it can be reaped: its status is waited
  // for a little, to say what it was.
  for (int64_t until = NowMs() + 200; atOnce && !Hosted.exited && NowMs() < until;) {
    Reap();
    if (!Hosted.exited) DelayMs(5);
  }
  HangUpShell();
  RunEndHook();
  if (!atOnce) std::exit(0);
  // The start did not give the user a session: said so, and with a status that leaves a
  // start from a shell's rc file in that shell rather than closing the terminal.
  char message[400];
  int n = std::snprintf(message, sizeof message, "quorvel: the shell %s ended as it started", Hosted.shell.path);
  if (Hosted.exited && WIFEXITED(Hosted.status))
    n += std::snprintf(message + n, sizeof message - static_cast<size_t>(n), " (exit status %d)",
                       WEXITSTATUS(Hosted.status));
  std::snprintf(message + n, sizeof message - static_cast<size_t>(n), "; SHELL names the shell Quorvel runs\n");
  std::fputs(message, stderr);
  std::exit(2);
}

// ---- The interface ----------------------------------------------------------------------------
bool Running() { return Life.running; }
const char* HostedTerminal() { return Hosted.shell.slavePath; }
bool PopupOpen() { return Shown.open; }

bool Start(uint8_t hotKeyScan, uint8_t shiftMask, NameCopy nameCopy, char* why, size_t whyCapacity) {
  const auto fail = [&](const char* what, int error) {
    if (error)
      std::snprintf(why, whyCapacity, "%s: %s", what, std::strerror(error));
    else
      std::snprintf(why, whyCapacity, "%s", what);
    return false;
  };
  bool letter = false;
  for (uint8_t c = 'a'; c <= 'z'; ++c) letter = letter || AltScan(c) == hotKeyScan;
  if (shiftMask != 8 || !letter) return fail("a terminal cannot send that hot key", 0);
  Keys.hotKey = kit::ChosenHotKey();  // the key the calculator's stands for, as the start chose it
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO))
    return fail("standard input and output must be a terminal", 0);
  Terminal.caps = TerminalCaps();
  if (!CanAddressCursor(Terminal.caps)) return fail("the terminal cannot move its cursor (see TERM)", 0);
  int rows, cols;
  if (!TerminalSize(rows, cols)) return fail("cannot read the terminal's size", errno);
  if (::tcgetattr(STDIN_FILENO, &Terminal.saved) != 0) return fail("cannot read the terminal's modes", errno);
  if (const char* log = std::getenv(LogVariable); log && *log) {
    Terminal.logFd = ::open(log, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Terminal.logFd < 0)
      return fail(
          "cannot create the terminal log named by "
          "QUORVEL_TTY_LOG",
          errno);
    ::unsetenv(LogVariable);  // a copy started inside logs only if asked anew
  }
  if (!Hosted.app.Open(rows, cols)) return fail("out of memory for the screen", ENOMEM);
  Terminal.altHomes = AltScreenHomes();
  Terminal.altOwnCursor = AltScreenOwnCursor();
  Terminal.inactiveResize = InactiveResizeOf();
  // Writes of its own that never block: while the terminal takes the shell's output, the
  // shadow follows it. A descriptor of the host's alone, so that the other programs on the
  // terminal are not left non-blocking.
  char ttyPath[128];
  if (::ttyname_r(STDOUT_FILENO, ttyPath, sizeof ttyPath) == 0) {
    const int fd = ::open(ttyPath, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat mine {
    }, out{};
    if (fd >= 0 && ::fstat(fd, &mine) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 && mine.st_rdev == out.st_rdev)
      Terminal.ttyOut = fd;
    else if (fd >= 0)
      ::close(fd);
  }
  Terminal.out.Init(Terminal.ttyOut, &Hosted.relay, Log);
  Terminal.outReady = true;
  Terminal.display.Init(&Terminal.caps, ToTerminal, nullptr);
  Terminal.display.SetSource(&Hosted.app);
  Terminal.display.Begin(rows, cols);
  if (!InstallSignals(why, whyCapacity)) return false;
  Terminal.raw = Terminal.saved;
  ::cfmakeraw(&Terminal.raw);
  Terminal.raw.c_cc[VMIN] = 1;
  Terminal.raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &Terminal.raw) != 0)
    return fail("cannot put the terminal into raw mode", errno);
  Terminal.rawOn = true;
  KeepGiveBack();  // a signal during the start gives back what there is to give back
  // Asked in raw mode, so that the answers are not echoed.
  AskStart();
  if (std::getenv("STY")) ProbeGnuScreen();
  FollowTerminal();
  Hosted.startedMs = NowMs();
  if (!StartShell(Hosted.shell, Terminal.saved, rows, cols, nameCopy, why, whyCapacity)) {
    RestoreTerminal();
    return false;
  }
  Hosted.relay.Start(Terminal.ttyOut, Log, &Hosted.app, GiveBackFed, nullptr);
  KeepGiveBack();
  Life.running = true;
  return true;
}

void Run() {
  Life.looping = true;
  // The signals' pipe is read when the wait finds something in it (or is cut short by one),
  // not twice a turn: under a flood of output a turn is a read and a write, and a read of an
  // empty pipe would be a third of the work.
  bool signalled = true;
  for (;;) {
    if (signalled) HandleSignals();
    if (Hosted.exited || Hosted.ptyClosed) Finish();
    OpenWantedPopup();
    HandleInput();
    if (Life.removalPending && !Shown.open) {
      Life.removalPending = false;
      // The removal message on a row of its own below the user's line, and the line drawn
      // again under it.
      char below[32];
      ByteOut out{below, sizeof below};
      if (KeepUserLine()) PutBelowLine(Hosted.app, Life.userLine.rows, out);
      ToScreen(out.data, out.length);
      CallResidencyHook(true);
      DrawUserLine();
      SetOwnModes(false);
    }
    pollfd fds[4 + MaxWatches];
    int n = 0;
    fds[n++] = {Life.signalRead, POLLIN, 0};
    const bool keyboard =
        ShellRoom() >= sizeof Keys.input && sizeof Keys.input - Keys.inputLength >= KeyDecoder::Capacity;
    fds[n++] = {keyboard ? STDIN_FILENO : -1, POLLIN, 0};
    // The shell is read only when what the host has of its own is written and no pop-up waits
    // for the output: nothing read later can then pass either.
    const bool readShell = Hosted.relay.Room() > 0 && !Terminal.out.OwnPending() && !Shown.wanted;
    const short shellEvents = static_cast<short>((readShell ? POLLIN : 0) | (Hosted.toShellLength ? POLLOUT : 0));
    fds[n++] = {shellEvents ? Hosted.shell.master : -1, shellEvents, 0};
    fds[n++] = {Terminal.out.Pending() ? Terminal.ttyOut : -1, POLLOUT, 0};
    for (int w = 0; w < Life.watchCount; ++w) fds[n++] = {Life.watches[w].fd, POLLIN, 0};
    // The start of an answer waits for its rest only so long.
    const int timeout = Asked.answers.WaitMs(NowMs());
    const int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) Fatal("cannot wait for input", errno);
    // A resize before the keys that came with it: what is typed after it sees the new size.
    signalled = r < 0 || (fds[0].revents & (POLLIN | POLLERR | POLLHUP));
    if (signalled) HandleSignals();
    signalled = false;
    if (r > 0) {
      if (fds[3].revents & (POLLOUT | POLLERR | POLLHUP)) Terminal.out.Pump();
      if (fds[2].revents & POLLOUT) FlushToShell();
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR))
        if (!ReadTerminal()) EndOnSignal(SIGHUP);  // the terminal went away
      if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadShell();
      WatchesReady(fds + 4, n - 4);
    }
    // A ring the shadow is slow to empty is waited for here rather than spun on.
    if (Hosted.relay.Room() == 0 && !Hosted.relay.Unwritten()) SyncShadow();
    if (Terminal.out.Lost()) Fatal("cannot write to the terminal", EIO);
  }
}

namespace {

// The pop-up session's side of the host: the terminal's bytes, past the answers to the host's
// questions, a frame drawn only for a terminal that has caught up, and the wait for the
// terminal, the signals and the services watched.
void TakePopupInput(PopupSession& session, void*) {
  HandleSignals();
  // Bytes already read go to the decoder first; the terminal is read when they are used up
  // (or end with what may be an answer's start, whose rest is wanted).
  const bool readMore = Keys.inputLength == 0 || Asked.answerHeld;
  if (readMore) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (session.Room() > 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
      if (!ReadTerminal()) EndOnSignal(SIGHUP);
  }
  // A late answer to the host's questions is no key of the calculator's either.
  if (const size_t user = TakeAnswers(); user > 0) Consume(session.Feed(Keys.input, user, NowMs()));
}

bool PopupMayDraw(PopupSession& session, void*) {
  Terminal.out.Pump();
  if (Terminal.out.TakeOverflowed()) {
    // A frame the queue had no room for: the terminal shows part of it, so all is drawn anew.
    Terminal.display.Invalidate();
    session.ForceRedraw();
  }
  if (Terminal.out.Lost()) Fatal("cannot write to the terminal", EIO);
  // A terminal that is behind is drawn for again when it has caught up, with the frame then.
  return !Terminal.out.IsBehind();
}

void DrawPopup(void*) {
  Draw();
  if (Terminal.out.Lost()) Fatal("cannot write to the terminal", EIO);
}

void WaitForPopupInput(int decoderWaitMs, void*) {
  pollfd fds[3 + MaxWatches];
  int n = 0;
  fds[n++] = {Life.signalRead, POLLIN, 0};
  fds[n++] = {(Keys.inputLength == 0 || Asked.answerHeld) && Session.Room() > 0 ? STDIN_FILENO : -1, POLLIN, 0};
  fds[n++] = {Terminal.out.Pending() ? Terminal.ttyOut : -1, POLLOUT, 0};
  for (int w = 0; w < Life.watchCount; ++w) fds[n++] = {Life.watches[w].fd, POLLIN, 0};
  const int answerWait = Asked.answers.WaitMs(NowMs());
  const int timeout = decoderWaitMs < 0 ? answerWait
                      : answerWait < 0  ? decoderWaitMs
                                        : std::min(decoderWaitMs, answerWait);
  const int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
  if (r < 0 && errno != EINTR) Fatal("cannot wait for a key", errno);
  if (r > 0) WatchesReady(fds + 3, n - 3);
}

}  // namespace

void PumpKeys(bool wait) { Session.Pump(wait); }

void Bell() {
  if (!Life.running) {
    ToTerminal("\a", 1, nullptr);
    return;
  }
  if (Shown.open) Session.Draw();
  Terminal.display.Bell();
}

// Written to the terminal and into the shadow alike, on a line of its own, after the shell's
// output so far.
void WriteConsole(const uint8_t* text, uint16_t length) {
  SyncShadow();
  char line[512];
  size_t n = 0;
  const auto flush = [&] {
    ToTerminal(line, n, nullptr);
    Hosted.app.Write(reinterpret_cast<const uint8_t*>(line), n);
    Asked.shadowLog.Wrote(Hosted.relay.Arrivals(), line, n);
    n = 0;
  };
  if (Hosted.app.CursorCol() != 0) line[n++] = '\r', line[n++] = '\n';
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
  Keys.hotKeyEnabled = false;
  Life.removalPending = true;
}

void ReArm() {
  Keys.hotKeyEnabled = true;
  Life.removalPending = false;
  SetOwnModes(true);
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
  if (Life.watchCount == MaxWatches || fd < 0 || !ready) return false;
  Life.watches[Life.watchCount++] = {fd, ready, user};
  return true;
}

void Unwatch(int fd) {
  for (int w = 0; w < Life.watchCount; ++w)
    if (Life.watches[w].fd == fd) {
      Life.watches[w] = Life.watches[--Life.watchCount];
      return;
    }
}

}  // namespace platform::host
