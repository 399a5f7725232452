#include "platform/host/identity.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace platform::host::identity {
namespace {

constexpr int QueryTimeoutMs = 2000;

bool MakeAddress(const char* path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path, n + 1);
  return true;
}

// Reads or writes exactly n bytes within the time limit.
bool Transfer(int fd, uint8_t* buf, int n, bool reading, int timeoutMs) {
  int done = 0;
  while (done < n) {
    pollfd p{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t k = reading ? ::recv(fd, buf + done, n - done, 0) : ::send(fd, buf + done, n - done, MSG_NOSIGNAL);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return false;
    done += static_cast<int>(k);
  }
  return true;
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A socket file of ours at path that no copy answers on.
bool RemoveIfStale(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return ::unlink(path) == 0;
}

bool SomeoneListens(const char* path) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: leave the socket alone
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const int err = errno;
  ::close(fd);
  return connected || err != ECONNREFUSED;
}

}  // namespace

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

bool PrepareDirectory(const char* dir, char* why, size_t whyCapacity) {
  const auto fail = [&](const char* reason) {
    if (why && whyCapacity) std::snprintf(why, whyCapacity, "%s: %s", dir, reason);
    return false;
  };
  if (::mkdir(dir, 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  struct stat st;
  if (::lstat(dir, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("not a directory (or a link)");
  if (st.st_uid != ::geteuid()) return fail("owned by another user");
  if ((st.st_mode & 077) != 0) return fail("open to other users");
  return true;
}

namespace {

// A directory of this user's that no one else may enter, looked at only (never made).
bool PrivateDirectory(const char* dir) {
  struct stat st;
  return dir[0] == '/' && ::lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

// Makes each missing directory above path's last part (0700, as the XDG base directories are
// made); an existing one is left as it is.
void MakeParents(const char* path) {
  char part[PATH_MAX];
  const size_t n = std::strlen(path);
  if (n >= sizeof part) return;
  std::memcpy(part, path, n + 1);
  for (size_t i = 1; i < n; ++i)
    if (part[i] == '/') {
      part[i] = 0;
      ::mkdir(part, 0700);
      part[i] = '/';
    }
}

// What the user can do about a place that was refused.
const char* Advice(const char* dir, bool inOwnPlace) {
  struct stat now;
  if (::lstat(dir, &now) != 0) return "a directory you can write is needed there";
  if (now.st_uid != ::geteuid()) return "another user's: ask the administrator to remove it";
  return inOwnPlace ? "remove it, or make it a directory only you can enter (chmod 700)"
                    : "remove it, or make it a directory only you can enter (chmod 700), or set TMPDIR to a "
                      "directory of your own";
}

}  // namespace

bool ChooseDirectory(const char* runtime, const char* tmp, const char* stateHome, const char* home, char* out,
                     size_t capacity, char* why, size_t whyCapacity) {
  if (why && whyCapacity) why[0] = 0;
  const unsigned uid = static_cast<unsigned>(::geteuid());
  // Room for a socket name after the directory, within what a socket address holds.
  const size_t room = capacity < sizeof(sockaddr_un::sun_path) - 16 ? capacity : sizeof(sockaddr_un::sun_path) - 16;
  const auto fits = [&](int n) { return n > 0 && static_cast<size_t>(n) < room; };
  // Every place refused, for the message when none will do.
  char tried[1024];
  size_t triedLength = 0;
  const auto refused = [&](const char* reason, const char* advice) {
    const int n = std::snprintf(tried + triedLength, sizeof tried - triedLength, "%s%s (%s)", triedLength ? "; " : "",
                                reason, advice);
    if (n > 0) triedLength = std::min(sizeof tried - 1, triedLength + static_cast<size_t>(n));
  };
  tried[0] = 0;
  char reason[256];
  if (runtime && PrivateDirectory(runtime) && fits(std::snprintf(out, capacity, "%s/quorvel", runtime))) {
    if (PrepareDirectory(out, reason, sizeof reason)) return true;
    refused(reason, Advice(out, true));
  }
  // The shared temporary directory, where another user may have taken the name first.
  const char* base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  if (fits(std::snprintf(out, capacity, "%s/quorvel-%u", base, uid))) {
    if (PrepareDirectory(out, reason, sizeof reason)) return true;
    refused(reason, Advice(out, false));
  } else {
    std::snprintf(reason, sizeof reason, "%s/quorvel-%u", base, uid);
    refused(reason, "the path is too long for a socket; set TMPDIR to a shorter directory");
  }
  // A place under the user's home, which no one else can create: the state directory.
  int n = -1;
  if (stateHome && stateHome[0] == '/')
    n = std::snprintf(out, capacity, "%s/quorvel", stateHome);
  else if (home && home[0] == '/')
    n = std::snprintf(out, capacity, "%s/.local/state/quorvel", home);
  if (n > 0 && !fits(n)) {
    refused(out, "the path is too long for a socket");
  } else if (n > 0) {
    MakeParents(out);
    if (PrepareDirectory(out, reason, sizeof reason)) return true;
    refused(reason, Advice(out, true));
  } else {
    refused("the state directory", "neither XDG_STATE_HOME nor HOME names one");
  }
  if (why && whyCapacity) std::snprintf(why, whyCapacity, "cannot keep its sockets in any place: %s", tried);
  return false;
}

bool SocketOfCopy(const char* named, const char* ttyPath, char* out, size_t capacity) {
  if (!named || named[0] != '/') return false;
  const char* slash = std::strrchr(named, '/');
  char dir[sizeof(sockaddr_un::sun_path)];
  const size_t dirLength = static_cast<size_t>(slash - named);
  if (dirLength == 0 || dirLength >= sizeof dir) return false;
  std::memcpy(dir, named, dirLength);
  dir[dirLength] = 0;
  // Only the name this terminal's socket has, in a directory that is the user's alone.
  return PrivateDirectory(dir) && SocketPath(dir, ttyPath, out, capacity) && std::strcmp(out, named) == 0;
}

bool SocketPath(const char* dir, const char* ttyPath, char* out, size_t capacity) {
  const char* name = ttyPath;
  if (std::strncmp(name, "/dev/", 5) == 0) name += 5;
  char flat[64];
  size_t k = 0;
  for (; name[k] != 0; ++k) {
    if (k + 1 >= sizeof flat) return false;
    const char c = name[k];
    flat[k] = (c == '/' ? '-' : c);
    if (c == '.' && (k == 0 || name[k - 1] == '/')) return false;  // no ".." games
  }
  if (k == 0) return false;
  flat[k] = 0;
  const int n = std::snprintf(out, capacity, "%s/%s", dir, flat);
  return n > 0 && static_cast<size_t>(n) < capacity && static_cast<size_t>(n) < sizeof(sockaddr_un::sun_path);
}

namespace {

// One request to the copy at path: Resident when it answered, with ax and cx of its reply.
Answer Ask(const char* path, uint16_t function, const uint8_t id[8], uint16_t& cx, uint16_t& ax) {
  cx = ax = 0;
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return Answer::Failed;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::Failed;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == ECONNREFUSED) RemoveIfStale(path);
    return (err == ENOENT || err == ECONNREFUSED) ? Answer::NotResident : Answer::Failed;
  }
  Answer result = Answer::Failed;
  uint8_t request[RequestBytes] = {'Q', 'V'};
  Put16(request + 2, function);
  Put16(request + 4, 0);
  std::memcpy(request + 6, id, 8);
  uint8_t reply[ReplyBytes];
  // The answer counts only from a copy of our own user.
  if (PeerIsSameUser(fd) && Transfer(fd, request, RequestBytes, false, QueryTimeoutMs) &&
      Transfer(fd, reply, ReplyBytes, true, QueryTimeoutMs)) {
    cx = Get16(reply + 2);
    ax = Get16(reply);
    result = Answer::Resident;
  }
  ::close(fd);
  return result;
}

}  // namespace

Answer Query(const char* path, const uint8_t id[8], uint16_t& cx) {
  uint16_t ax;
  const Answer a = Ask(path, QueryFunction, id, cx, ax);
  return a != Answer::Resident ? a : ax == 0xFFFF ? Answer::Resident : Answer::NotResident;
}

Answer Arm(const char* path, const uint8_t id[8], uint16_t& cx) {
  uint16_t ax;
  const Answer a = Ask(path, ArmFunction, id, cx, ax);
  if (a != Answer::Resident) return a;
  return ax == 0xFFFF ? Answer::ReArmed : ax == 0xFFFE ? Answer::Resident : Answer::NotResident;
}

int Listen(const char* path) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (::listen(fd, 2 * MaxPeers) == 0) return fd;
      break;
    }
    if (errno != EADDRINUSE || attempt > 0) break;
    if (SomeoneListens(path)) break;  // a live copy holds the name
    RemoveIfStale(path);
  }
  ::close(fd);
  return -1;
}

// ---- Serving -------------------------------------------------------------------------------
namespace {

void Drop(Server& server, Peer& peer) {
  if (peer.fd < 0) return;
  if (server.unwatch) server.unwatch(peer.fd);
  ::close(peer.fd);
  peer.fd = -1;
}

Peer* PeerOf(Server& server, int fd) {
  for (Peer& peer : server.peers)
    if (peer.fd == fd && fd >= 0) return &peer;
  return nullptr;
}

// A slot for a new peer: a free one, else the one waiting longest is dropped for it.
Peer& FreeSlot(Server& server) {
  Peer* oldest = &server.peers[0];
  for (Peer& peer : server.peers) {
    if (peer.fd < 0) return peer;
    if (peer.since < oldest->since) oldest = &peer;
  }
  Drop(server, *oldest);
  return *oldest;
}

// The reply to a whole request (and the arming it asks for); false for bytes that are no request
// of ours.
bool MakeReply(Server& server, const uint8_t* request, uint8_t* reply) {
  const uint16_t function = Get16(request + 2), cx = Get16(request + 4);
  if (request[0] != 'Q' || request[1] != 'V' || (function != QueryFunction && function != ArmFunction)) return false;
  const bool ours = std::memcmp(request + 6, server.id, 8) == 0;
  uint16_t ax = 0, cxOut = static_cast<uint16_t>(cx + 1);
  if (ours && function == QueryFunction && !server.removed) {
    ax = 0xFFFF;
    cxOut = static_cast<uint16_t>(server.removalPending ? (server.number | 0xFF00) : server.number);
  } else if (ours && function == QueryFunction) {
    cxOut = cx;  // not there any more: the query passes on as it came
  } else if (ours && server.removed) {
    server.removed = false;
    if (server.rearm) server.rearm();
    ax = 0xFFFF;
    cxOut = server.number;
  } else if (ours) {
    ax = 0xFFFE;
    cxOut = server.number;
  }
  Put16(reply, ax);
  Put16(reply + 2, cxOut);
  return true;
}

}  // namespace

void DropSlowPeers(Server& server, int64_t nowMs) {
  for (Peer& peer : server.peers)
    if (peer.fd >= 0 && nowMs - peer.since > PeerTimeoutMs) Drop(server, peer);
}

int PendingPeers(const Server& server) {
  int n = 0;
  for (const Peer& peer : server.peers) n += peer.fd >= 0;
  return n;
}

void AcceptPeers(Server& server, int64_t nowMs) {
  DropSlowPeers(server, nowMs);
  if (server.listenFd < 0) return;
  // Bounded, so that a flood of connections cannot hold the loop: the rest wait in the backlog
  // for the next turn.
  for (int k = 0; k < 2 * MaxPeers; ++k) {
    const int fd = ::accept4(server.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN: none waiting; anything else: try again at the next readiness
    }
    if (!PeerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    Peer& peer = FreeSlot(server);
    peer.fd = fd;
    peer.since = nowMs;
    peer.got = 0;
    if (server.watch && !server.watch(fd)) {
      ::close(fd);
      peer.fd = -1;
      continue;
    }
    // A start writes its request as soon as it is connected, so it is mostly here already:
    // answered now, it never holds a slot that a flood of silent peers could take from it.
    ServePeer(server, fd, nowMs);
  }
}

void ServePeer(Server& server, int fd, int64_t nowMs) {
  DropSlowPeers(server, nowMs);
  Peer* peer = PeerOf(server, fd);
  if (!peer) return;
  bool ended = false;  // the peer sent all it will send
  for (;;) {
    const ssize_t k =
        ::recv(fd, peer->request + peer->got, sizeof peer->request - static_cast<size_t>(peer->got), MSG_DONTWAIT);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (k < 0) {
      Drop(server, *peer);
      return;
    }
    if (k == 0) {
      ended = true;
      break;
    }
    peer->got += static_cast<int>(k);
    if (peer->got > RequestBytes) {  // more than a request: not one of ours
      Drop(server, *peer);
      return;
    }
  }
  if (peer->got >= 2 && (peer->request[0] != 'Q' || peer->request[1] != 'V')) {
    Drop(server, *peer);
    return;
  }
  if (peer->got < RequestBytes) {
    // The rest comes later, or the peer is dropped as slow.
    if (ended) Drop(server, *peer);
    return;
  }
  uint8_t reply[ReplyBytes];
  // The reply is four bytes on a fresh connection: the socket's buffer always takes it, and a
  // peer that does not read it loses nothing of ours.
  if (MakeReply(server, peer->request, reply)) ::send(fd, reply, ReplyBytes, MSG_DONTWAIT | MSG_NOSIGNAL);
  Drop(server, *peer);
}

void Close(Server& server, const char* path) {
  for (Peer& peer : server.peers) Drop(server, peer);
  if (server.listenFd < 0) return;
  ::close(server.listenFd);
  server.listenFd = -1;
  RemoveIfStale(path);
}

}  // namespace platform::host::identity
