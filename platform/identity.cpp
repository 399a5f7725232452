/*
 * Carries one fixed-size question and answer per connection over a Unix-domain stream socket.
 * Listen binds a path and returns a descriptor, ServeOne accepts and answers at most one
 * connection on it, and Close ends both the descriptor and the socket file; Query is the asking
 * side. Both sides check the peer's user before they exchange a byte, and both move data through
 * Transfer. Nothing is kept here between calls, so the caller holds the descriptor and must give
 * Close the path it gave Listen.
 */
#include "platform/identity.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::identity {
namespace {

constexpr int RequestBytes = 14;
constexpr int ReplyBytes = 4;
constexpr int QueryTimeoutMs = 2000;
constexpr int ServeTimeoutMs = 200;  // the host's loop waits no longer for a slow peer

// The longest path taken is one byte short of sun_path, so that the copy of n + 1 bytes includes
// the terminating zero. An empty path is refused because a leading zero byte means an abstract
// name on Linux, not a file.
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
    // The call may move fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t k = reading ? ::recv(fd, buf + done, n - done, 0) : ::send(fd, buf + done, n - done, MSG_NOSIGNAL);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero from recv means the peer closed early; a partial message counts as a failure.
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
  // Checks only type and owner; callers must first know that nobody listens. lstat does not follow
  // a link, so a link or an ordinary file at the path is left in place.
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
  // Saved first, since close may change errno.
  const int err = errno;
  ::close(fd);
  // Only a refused connection shows that the file has no listener. Any other error counts as
  // occupied, so Listen gives up rather than unlink the file.
  return connected || err != ECONNREFUSED;
}

}  // namespace

// The kernel fills in these credentials, so the answer does not depend on anything the peer sends.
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
  // An existing directory is not an error here, but it must pass the same checks below as a new
  // one.
  if (::mkdir(dir, 0700) != 0 && errno != EEXIST) return fail(std::strerror(errno));
  struct stat st;
  if (::lstat(dir, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return fail("not a directory (or a link)");
  if (st.st_uid != ::geteuid()) return fail("owned by another user");
  // Any group or other bit refuses: 0750 & 077 leaves 050.
  if ((st.st_mode & 077) != 0) return fail("open to other users");
  return true;
}

bool DefaultDirectory(char* out, size_t capacity) {
  const int n = std::snprintf(out, capacity, "/tmp/quorvel-%u", static_cast<unsigned>(::geteuid()));
  return n > 0 && static_cast<size_t>(n) < capacity;
}

bool SocketPath(const char* dir, const char* ttyPath, char* out, size_t capacity) {
  const char* name = ttyPath;
  if (std::strncmp(name, "/dev/", 5) == 0) name += 5;
  char flat[64];
  size_t k = 0;
  for (; name[k] != 0; ++k) {
    // Keeps one byte for the terminator, so a name has at most 63 characters.
    if (k + 1 >= sizeof flat) return false;
    const char c = name[k];
    flat[k] = (c == '/' ? '-' : c);
    // Looks back in name, not flat, where the slash has already become a dash. "pts/../x" is
    // refused at its first dot, while "a.b" passes.
    if (c == '.' && (k == 0 || name[k - 1] == '/')) return false;  // no ".." games
  }
  if (k == 0) return false;
  flat[k] = 0;
  const int n = std::snprintf(out, capacity, "%s/%s", dir, flat);
  // Also held to sun_path's size, so a path returned here is one MakeAddress accepts.
  return n > 0 && static_cast<size_t>(n) < capacity && static_cast<size_t>(n) < sizeof(sockaddr_un::sun_path);
}

Answer Query(const char* path, const uint8_t id[8], uint16_t& cx) {
  cx = 0;
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return Answer::Failed;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::Failed;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == ECONNREFUSED) RemoveIfStale(path);
    // No file or no listener is a definite no; other errors leave the question open and give
    // Failed.
    return (err == ENOENT || err == ECONNREFUSED) ? Answer::NotResident : Answer::Failed;
  }
  Answer result = Answer::Failed;
  uint8_t request[RequestBytes] = {'Q', 'V'};
  Put16(request + 2, 0);
  Put16(request + 4, 0);
  std::memcpy(request + 6, id, 8);
  uint8_t reply[ReplyBytes];
  // The answer counts only from a copy of our own user.
  if (PeerIsSameUser(fd) && Transfer(fd, request, RequestBytes, false, QueryTimeoutMs) &&
      Transfer(fd, reply, ReplyBytes, true, QueryTimeoutMs)) {
    // cx is set for both answers: a copy with another identity replies to the 0 sent here with 1.
    cx = Get16(reply + 2);
    result = Get16(reply) == 0xFFFF ? Answer::Resident : Answer::NotResident;
  }
  ::close(fd);
  return result;
}

int Listen(const char* path) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return -1;
  // Non-blocking, so that accept4 in ServeOne returns at once when no connection waits.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // The second attempt exists for a leftover socket file: the first bind finds the name in use,
  // the file is removed, and bind is tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (::listen(fd, 8) == 0) return fd;
      break;
    }
    if (errno != EADDRINUSE || attempt > 0) break;
    if (SomeoneListens(path)) break;  // a live copy holds the name
    RemoveIfStale(path);
  }
  ::close(fd);
  return -1;
}

void ServeOne(int listenFd, const uint8_t id[8], uint16_t number, bool removalPending) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  uint8_t request[RequestBytes];
  // A wrong header or function gets no reply, only a close, which Query reports as Failed.
  if (PeerIsSameUser(fd) && Transfer(fd, request, RequestBytes, true, ServeTimeoutMs) && request[0] == 'Q' &&
      request[1] == 'V' && Get16(request + 2) == 0) {
    uint8_t reply[ReplyBytes];
    if (std::memcmp(request + 6, id, 8) == 0) {
      Put16(reply, 0xFFFF);
      // The high byte is replaced by ones, so only the low byte of number survives: 3 is sent as
      // FF03h.
      Put16(reply + 2, static_cast<uint16_t>(removalPending ? (number | 0xFF00) : number));
    } else {
      Put16(reply, 0);
      Put16(reply + 2, static_cast<uint16_t>(Get16(request + 4) + 1));
    }
    Transfer(fd, reply, ReplyBytes, false, ServeTimeoutMs);
  }
  ::close(fd);
}

void Close(int listenFd, const char* path) {
  // After a failed Listen this leaves the path alone, as the socket there may be another copy's.
  if (listenFd < 0) return;
  ::close(listenFd);
  RemoveIfStale(path);
}

}  // namespace platform::identity
