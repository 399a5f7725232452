// The floor for any host that runs the shell on a pseudo-terminal of its own: the shell's
// output read into a ring and written on to a non-blocking terminal as each read comes, the
// keyboard passed the other way, and nothing else (no emulation, no shadow, no keys looked
// at). Measured beside the host and no host, it shows what the second pseudo-terminal costs
// by itself on the machine at hand.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

constexpr size_t Ring = size_t{1} << 18;
char ring[Ring];
size_t in = 0, out = 0;  // bytes read and written since the start

void WriteOut() {
  while (out < in) {
    const size_t at = out % Ring, length = in - out < Ring - at ? in - out : Ring - at;
    const ssize_t n = ::write(STDOUT_FILENO, ring + at, length);
    if (n <= 0) return;
    out += static_cast<size_t>(n);
  }
}

size_t Room() {
  const size_t free = Ring - (in - out), contiguous = Ring - in % Ring;
  return free < contiguous ? free : contiguous;
}

}  // namespace

int main() {
  winsize size{};
  ::ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  termios saved{}, raw{};
  ::tcgetattr(STDIN_FILENO, &saved);
  raw = saved;
  ::cfmakeraw(&raw);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &saved, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    ::execlp("bash", "bash", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
  bool ended = false;
  char keys[4096];
  while (!ended || out < in) {
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                     {!ended && Room() > 0 ? master : -1, POLLIN, 0},
                     {out < in ? STDOUT_FILENO : -1, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
      if (n > 0 && ::write(master, keys, static_cast<size_t>(n)) < 0) ended = true;
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      for (int turn = 0; turn < 16 && Room() > 0; ++turn) {
        const ssize_t n = ::read(master, ring + in % Ring, Room());
        if (n < 0 && errno == EAGAIN) break;
        if (n <= 0) {
          ended = true;
          break;
        }
        in += static_cast<size_t>(n);
        WriteOut();
      }
    }
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) WriteOut();
    if (fds[2].revents & (POLLERR | POLLHUP)) break;
  }
  ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) & ~O_NONBLOCK);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  ::waitpid(pid, nullptr, 0);
  return 0;
}
