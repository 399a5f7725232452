// The kit of the terminal host: finding a copy over this terminal, going resident as the host
// around a new shell, release, and the copy's identity served on a socket while it lives.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/host/host.h"
#include "platform/host/identity.h"
#include "platform/kit.h"
#include "platform/machine.h"

namespace platform::host {
namespace {

// This copy's identity as the kit answers for it: kept from the query at start-up, served on a
// socket named after the terminal the host serves from the moment the copy is resident.
struct CopyIdentity {
  identity::Server server;              // the listening socket and the peers being read
  char socket[108];                     // its path; empty when the copy has none
  volatile sig_atomic_t listening = 0;  // the socket file is this copy's to remove
};

CopyIdentity Copy;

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
  if (!IdentitySocket(hostedTerminal, Copy.socket, sizeof Copy.socket)) Copy.socket[0] = 0;
  std::snprintf(name, capacity, "%s", Copy.socket);
}

void PeerReady(int fd, void*) { identity::ServePeer(Copy.server, fd, MonotonicMs()); }
void AnswerIdentity(int, void*) { identity::AcceptPeers(Copy.server, MonotonicMs()); }
bool WatchPeer(int fd) { return Watch(fd, PeerReady, nullptr); }
void UnwatchPeer(int fd) { Unwatch(fd); }

// However the copy ends (a signal, the terminal closing, the shell's exit), its socket goes
// with it. It may run in a signal handler: unlink alone.
void RemoveSocketAtEnd() {
  if (Copy.listening) ::unlink(Copy.socket);
}

int16_t FindResident(const uint8_t identity[8], uint16_t& number) {
  number = 0;
  std::memcpy(Copy.server.id, identity, sizeof Copy.server.id);
  Copy.server.number = 0;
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
  number = Copy.server.number = cx;
  return 0;
}

uint16_t GoResident(uint8_t hotKeyScan, uint8_t shiftMask) {
  kit::InitKeyboardRing();
  SetEndHook(RemoveSocketAtEnd);
  char why[1024];
  char dir[108];
  // A copy removed with End that still relays this terminal is armed again in place of a new one.
  char terminal[256], socket[108];
  if (StartTerminal(terminal, sizeof terminal) && IdentitySocket(terminal, socket, sizeof socket)) {
    uint16_t cx = 0;
    const identity::Answer answer = identity::Arm(socket, Copy.server.id, cx);
    if (answer == identity::Answer::ReArmed) return ReArmed;
    if (answer == identity::Answer::Resident) return AlreadyResident;
  }
  if (!SocketDirectory(dir, sizeof dir, why, sizeof why) || !Start(hotKeyScan, shiftMask, NameCopy, why, sizeof why)) {
    std::fflush(stdout);
    std::fprintf(stderr, "quorvel: %s\n", why);
    return 0xFFFF;
  }
  // The socket is named after the pty, which exists only now; the directory was made safe
  // before anything else. A pty name is new, so no live copy can hold its socket: were it
  // still to fail, the copy runs unfound rather than not at all, and says so.
  Copy.server.watch = WatchPeer;
  Copy.server.unwatch = UnwatchPeer;
  Copy.server.rearm = ReArm;  // a start in the terminal of a copy removed with End takes it back
  if (Copy.socket[0] && (Copy.server.listenFd = identity::Listen(Copy.socket)) >= 0) Copy.listening = 1;
  if (!Copy.listening || !Watch(Copy.server.listenFd, AnswerIdentity, nullptr)) {
    Copy.listening = 0;
    if (Copy.server.listenFd >= 0) identity::Close(Copy.server, Copy.socket);
    static constexpr char Warning[] = "quorvel: a second start in this terminal will not find this copy";
    WriteConsole(reinterpret_cast<const uint8_t*>(Warning), sizeof Warning - 1);
  }
  kit::CallResidencyHook(false);
  Run();
}

uint16_t RequestRelease(uint16_t) {
  Copy.server.removalPending = true;
  RequestRemoval();
  return 0;
}

bool ConsoleLine(const uint8_t* text, uint16_t length) {
  if (!Running()) return false;
  WriteConsole(text, length);
  return true;
}

}  // namespace

void CallResidencyHook(bool removed) {
  if (removed) {
    // Found by no query from now on, but it still relays its terminal: a start there arms it
    // again rather than hosting a second shell inside this one.
    Copy.server.removalPending = false;
    Copy.server.removed = true;
  }
  kit::CallResidencyHook(removed);
}

namespace {

// The host is the resident program itself: its registers stay in its memory between pop-ups.
bool ReadKept(uint8_t, uint8_t*, uint8_t) { return false; }
void WriteKept(uint8_t, const uint8_t*, uint8_t) {}

}  // namespace

const kit::Calls Calls = {FindResident, GoResident, RequestRelease, ConsoleLine, Exit,
                          PopupOpen,    PumpKeys,   Bell,           ReadKept,    WriteKept};

}  // namespace platform::host
