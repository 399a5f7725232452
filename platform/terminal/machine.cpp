// The machine interface on a real terminal: BIOS and DOS services, and the resident kit,
// over the terminal host. Before the copy goes resident there is no host: the console is
// standard output and nothing reads keys.
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/identity.h"
#include "platform/machine.h"
#include "platform/state.h"
#include "platform/terminal/host.h"
#include "platform/terminal/keys.h"
#include "platform/tmux/kit.h"

#ifndef QUORVEL_DATADIR
#define QUORVEL_DATADIR "/usr/local/share/quorvel"
#endif

// The program's extent, from the linker.
extern "C" char __executable_start;
extern "C" char end;

namespace platform {
namespace {

constexpr const char* HelpTopicFile = "Quorvel.HFT";

struct Kit {
  PlainHook plain[6];
  FlagHook flag[6];
  const void* popupStack;
  const void* auxiliaryStack;
};

void NoOp() {}
void NoOpFlag(bool) {}

Kit K = {{NoOp, NoOp, NoOp, NoOp, NoOp, NoOp},
         {NoOpFlag, NoOpFlag, NoOpFlag, NoOpFlag, NoOpFlag, NoOpFlag},
         nullptr,
         nullptr};

// This copy's identity as the kit answers for it: kept from the query at start-up, served on a
// socket named after the terminal the host serves from the moment the copy is resident.
struct Identity {
  identity::Server server;                 // the listening socket and the peers being read
  char socket[108];                        // its path; empty when the copy has none
  volatile sig_atomic_t listening = 0;     // the socket file is this copy's to remove
};

Identity I;

int64_t NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The terminal a start runs in: the first of standard input, output and error that is one.
bool StartTerminal(char* path, size_t capacity) {
  for (int fd = 0; fd <= 2; ++fd)
    if (::isatty(fd) && ::ttyname_r(fd, path, capacity) == 0) return true;
  return false;
}

// The directory of this user's sockets, made safe first. The shell inherits the environment
// it is chosen from, so a start inside the hosted session looks where its copy listens.
bool SocketDirectory(char* dir, size_t capacity, char* why, size_t whyCapacity) {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::geteuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  return identity::ChooseDirectory(std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), std::getenv("XDG_STATE_HOME"),
                                   home, dir, capacity, why, whyCapacity);
}

// The socket for a terminal; false if there can be none.
bool IdentitySocket(const char* terminal, char* socket, size_t capacity) {
  char dir[108], why[1024];
  return SocketDirectory(dir, sizeof dir, why, sizeof why) && identity::SocketPath(dir, terminal, socket, capacity);
}

// The socket is named after the pty the shell gets, before the shell starts, so that the shell
// finds its name in QUORVEL.
void NameCopy(const char* hostedTerminal, char* name, size_t capacity) {
  if (!IdentitySocket(hostedTerminal, I.socket, sizeof I.socket)) I.socket[0] = 0;
  std::snprintf(name, capacity, "%s", I.socket);
}

void PeerReady(int fd, void*) { identity::ServePeer(I.server, fd, NowMs()); }
void AnswerIdentity(int, void*) { identity::AcceptPeers(I.server, NowMs()); }
bool WatchPeer(int fd) { return terminal::host::Watch(fd, PeerReady, nullptr); }
void UnwatchPeer(int fd) { terminal::host::Unwatch(fd); }

// A start in the terminal of a copy removed with End takes it back (one relay per terminal).
void ReArm() { terminal::host::ReArm(); }

// However the copy ends (a signal, the terminal closing, the shell's exit), its socket goes
// with it. It may run in a signal handler: unlink alone.
void RemoveSocketAtEnd() {
  if (I.listening) ::unlink(I.socket);
}

bool CopyOut(const char* src, size_t n, char* path, uint16_t capacity) {
  if (n == 0 || n + 1 > capacity) return false;
  std::memcpy(path, src, n);
  path[n] = 0;
  return true;
}

}  // namespace

namespace terminal::host {
void CallPopupHook() { K.plain[PopupSlot](); }
void CallResidencyHook(bool removed) {
  if (removed) {
    // Found by no query from now on, but it still relays its terminal: a start there arms it
    // again rather than hosting a second shell inside this one.
    I.server.removalPending = false;
    I.server.removed = true;
  }
  K.flag[ResidencySlot](removed);
}
}  // namespace terminal::host

namespace host = terminal::host;

// ---- BIOS ---------------------------------------------------------------------------------
uint16_t EquipmentWord() { return host::TerminalCaps().colours < 8 ? 0x0030 : 0x0020; }

// The keyboard is the calculator's only while its pop-up is open; the rest of the time the
// user's keys belong to the application.
bool KeyAvailable() {
  if (tmux::PopupOpen()) {
    tmux::PumpKeys(false);
    return !state::RingEmpty();
  }
  if (host::PopupOpen()) host::PumpKeys(false);
  return !state::RingEmpty();
}

void WaitForKey() {
  if (tmux::PopupOpen()) {
    tmux::PumpKeys(true);
    return;
  }
  if (host::PopupOpen()) {
    host::PumpKeys(true);
    return;
  }
  // Nothing of the calculator waits for a key outside its pop-up; were it to, Esc lets it
  // unwind rather than take keys from the application.
  if (state::RingEmpty()) state::RingPush(terminal::key::Esc);
}

uint16_t ReadKeyWord() {
  WaitForKey();
  return state::RingPop();
}

void TeletypeOut(uint8_t ch) {
  if (ch != 7) return;
  if (tmux::PopupOpen())
    tmux::Bell();
  else
    host::Bell();
}

void DelayMs(uint16_t milliseconds) {
  timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// ---- DOS ----------------------------------------------------------------------------------
void ConsoleWriteLine(const uint8_t* text, uint16_t length) {
  if (tmux::ConsoleWriteLine(text, length)) return;
  if (host::Running()) {
    host::WriteConsole(text, length);
    return;
  }
  char line[4 * 256 + 2];
  size_t n = 0;
  for (uint16_t i = 0; i < length && n + 5 < sizeof line; ++i)
    n += static_cast<size_t>(EncodeUtf8(text[i] == 0 ? U' ' : Cp437ToUnicode[text[i]], line + n));
  line[n++] = '\n';
  std::fwrite(line, 1, n, stdout);
  std::fflush(stdout);
}

bool CurrentDirectory(char* path, uint16_t capacity) {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return false;
  size_t n = std::strlen(buf);
  if (n == 0 || buf[n - 1] != '/') {
    if (n + 1 >= sizeof buf) return false;
    buf[n++] = '/';
  }
  return CopyOut(buf, n, path, capacity);
}

bool DataDirectory(char* path, uint16_t capacity) {
  // The build tree's help files beside the program, else the installed ones.
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    if (char* slash = std::strrchr(buf, '/')) {
      slash[1] = 0;
      const size_t dir = std::strlen(buf);
      if (dir + std::strlen("help/") + std::strlen(HelpTopicFile) + 1 < sizeof buf) {
        std::strcat(buf, "help/");
        const size_t helpDir = std::strlen(buf);
        std::strcat(buf, HelpTopicFile);
        if (::access(buf, R_OK) == 0) return CopyOut(buf, helpDir, path, capacity);
      }
    }
  }
  const char* installed = QUORVEL_DATADIR "/";
  return CopyOut(installed, std::strlen(installed), path, capacity);
}

// ---- The kit --------------------------------------------------------------------------------
void KitInit() {
  for (int i = 0; i < 6; ++i) {
    K.plain[i] = NoOp;
    K.flag[i] = NoOpFlag;
  }
}

bool SetHook(PlainHook procedure, uint16_t slot) {
  if (slot > 5) return false;
  K.plain[slot] = procedure ? procedure : NoOp;
  return true;
}

bool SetHook(FlagHook procedure, uint16_t slot) {
  if (slot > 5) return false;
  K.flag[slot] = procedure ? procedure : NoOpFlag;
  return true;
}

// The pop-up runs on the host's own thread and stack; the stacks are only kept.
void SetStacks(const void* popupStack, const void* auxiliaryStack) {
  K.popupStack = popupStack;
  K.auxiliaryStack = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(auxiliaryStack) & ~uintptr_t{1});
}

int16_t FindResident(const uint8_t identity[8], uint16_t& number) {
  if (tmux::CurrentMode() != tmux::Mode::Off) return tmux::FindResident(number);
  number = 0;
  std::memcpy(I.server.id, identity, sizeof I.server.id);
  I.server.number = 0;
  char terminal[256], socket[108];
  // Without a terminal there is no copy to find here (and going resident will fail).
  if (!StartTerminal(terminal, sizeof terminal)) return 0;
  uint16_t cx = 0;
  // Inside a hosted session QUORVEL names the copy's socket: it is asked first, since where
  // the directories would be chosen now may differ from where they were at its start.
  if (identity::SocketOfCopy(std::getenv("QUORVEL"), terminal, socket, sizeof socket) &&
      identity::Query(socket, identity, cx) == identity::Answer::Resident) {
    number = cx;
    return -1;
  }
  if (!IdentitySocket(terminal, socket, sizeof socket)) return 0;
  if (identity::Query(socket, identity, cx) == identity::Answer::Resident) {
    number = cx;
    return -1;
  }
  number = I.server.number = cx;
  return 0;
}

uint16_t GoResident(uint8_t hotKeyScan, uint8_t shiftMask, uint16_t, uint16_t) {
  if (tmux::CurrentMode() != tmux::Mode::Off) return tmux::GoResident();
  if (PeekWord(BiosDataSegment, KbdStart) == 0) {
    PokeWord(BiosDataSegment, KbdStart, KbdRing);
    PokeWord(BiosDataSegment, KbdEnd, KbdRing + 32);
    PokeWord(BiosDataSegment, KbdHead, KbdRing);
    PokeWord(BiosDataSegment, KbdTail, KbdRing);
  }
  host::SetEndHook(RemoveSocketAtEnd);
  char why[1024];
  char dir[108];
  // A copy removed with End that still relays this terminal is armed again in place of a new one.
  char terminal[256], socket[108];
  if (StartTerminal(terminal, sizeof terminal) && IdentitySocket(terminal, socket, sizeof socket)) {
    uint16_t cx = 0;
    const identity::Answer answer = identity::Arm(socket, I.server.id, cx);
    if (answer == identity::Answer::ReArmed) return ReArmed;
    if (answer == identity::Answer::Resident) return AlreadyResident;
  }
  if (!SocketDirectory(dir, sizeof dir, why, sizeof why)) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvel: %s\n", why);
    return 0xFFFF;
  }
  if (!host::Start(hotKeyScan, shiftMask, NameCopy, why, sizeof why)) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvel: %s\n", why);
    return 0xFFFF;
  }
  // The socket is named after the pty, which exists only now; the directory was made safe
  // before anything else. A pty name is new, so no live copy can hold its socket: were it
  // still to fail, the copy runs unfound rather than not at all, and says so.
  I.server.watch = WatchPeer;
  I.server.unwatch = UnwatchPeer;
  I.server.rearm = ReArm;
  if (I.socket[0] && (I.server.listenFd = identity::Listen(I.socket)) >= 0) I.listening = 1;
  if (!I.listening || !host::Watch(I.server.listenFd, AnswerIdentity, nullptr)) {
    I.listening = 0;
    if (I.server.listenFd >= 0) identity::Close(I.server, I.socket);
    static constexpr char Warning[] = "quorvel: a second start in this terminal will not find this copy";
    host::WriteConsole(reinterpret_cast<const uint8_t*>(Warning), sizeof Warning - 1);
  }
  host::CallResidencyHook(false);
  host::Run();
}

uint16_t RequestRelease(uint16_t) {
  if (tmux::CurrentMode() != tmux::Mode::Off) return tmux::RequestRelease();
  I.server.removalPending = true;
  host::RequestRemoval();
  return 0;
}

uint16_t ProgramParagraphs() {
  const uintptr_t bytes = reinterpret_cast<uintptr_t>(&end) - reinterpret_cast<uintptr_t>(&__executable_start);
  const uintptr_t paragraphs = (bytes + 15) / 16;
  return static_cast<uint16_t>(paragraphs > 0xFFFF ? 0xFFFF : paragraphs);
}

void ExitProgram(int code) {
  if (tmux::CurrentMode() != tmux::Mode::Off) tmux::ExitProgram(code);
  host::Exit(code);
}

}  // namespace platform
