// Starting the shell. The child becomes a session leader with the pty as its controlling
// terminal, so job control works inside; a pipe closed by a successful exec tells the parent
// whether the shell really started.
#include "platform/host/pty.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::host {
namespace {

bool Fail(char* why, size_t capacity, const char* what, int error) {
  std::snprintf(why, capacity, "%s: %s", what, std::strerror(error));
  return false;
}

void CloseFrom(int lowest) {
  if (::close_range(static_cast<unsigned>(lowest), ~0U, 0) == 0) return;
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (long fd = lowest; fd < (max > 0 ? max : 1024); ++fd) ::close(static_cast<int>(fd));
}

// In the child, between fork and exec: only async-signal-safe calls, apart from the
// environment, which is safe to change in a child of a single-threaded program.
[[noreturn]] void RunShell(const char* slavePath, const char* shell, const char* copyName, int statusFd) {
  int error = 0;
  if (::setsid() < 0) error = errno;
  int slave = error ? -1 : ::open(slavePath, O_RDWR);
  if (!error && slave < 0) error = errno;
  if (!error && ::ioctl(slave, TIOCSCTTY, 0) < 0) error = errno;
  if (!error && (::dup2(slave, 0) < 0 || ::dup2(slave, 1) < 0 || ::dup2(slave, 2) < 0)) error = errno;
  if (!error) {
    if (slave > 2) ::close(slave);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t all;
    sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    // The terminal the programs talk to is the real one: TERM and the rest stay as they are.
    if (copyName[0]) ::setenv("QUORVEL", copyName, 1);
    const char* base = std::strrchr(shell, '/');
    char* const argv[] = {const_cast<char*>(base ? base + 1 : shell), nullptr};
    // The status pipe must survive until exec closes it; everything else goes now.
    if (statusFd > 3) {
      ::dup2(statusFd, 3);
      statusFd = 3;
    }
    ::fcntl(statusFd, F_SETFD, FD_CLOEXEC);
    CloseFrom(statusFd + 1);
    ::execv(shell, argv);
    error = errno;
  }
  ssize_t ignored = ::write(statusFd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

const char* ChooseShell(const char* shellVariable) {
  struct stat st {};
  if (shellVariable && shellVariable[0] == '/' && ::stat(shellVariable, &st) == 0 && S_ISREG(st.st_mode) &&
      ::access(shellVariable, X_OK) == 0)
    return shellVariable;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw && pw->pw_shell && pw->pw_shell[0] == '/') return pw->pw_shell;
  return "/bin/sh";
}

void SetPtySize(int master, int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master, TIOCSWINSZ, &ws);
}

bool StartShell(Shell& shell, const termios& modes, int rows, int cols, NameCopy nameCopy, char* why,
                size_t whyCapacity) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return Fail(why, whyCapacity, "cannot open a pseudo-terminal", errno);
  char slavePath[sizeof Shell::slavePath];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slavePath, sizeof slavePath) != 0) {
    const int e = errno;
    ::close(master);
    return Fail(why, whyCapacity, "cannot set up the pseudo-terminal", e);
  }
  // The line modes go on through a descriptor of the parent's, held until the child has its own.
  const int slave = ::open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const int e = errno;
    ::close(master);
    return Fail(why, whyCapacity, "cannot open the pseudo-terminal", e);
  }
  ::tcsetattr(slave, TCSANOW, &modes);
  SetPtySize(master, rows, cols);
  int status[2];
  if (::pipe2(status, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(slave);
    ::close(master);
    return Fail(why, whyCapacity, "cannot make a pipe", e);
  }
  char copyName[256] = "";
  if (nameCopy) nameCopy(slavePath, copyName, sizeof copyName);
  const char* path = ChooseShell(std::getenv("SHELL"));
  std::snprintf(shell.path, sizeof shell.path, "%s", path);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    ::close(status[0]), ::close(status[1]), ::close(slave), ::close(master);
    return Fail(why, whyCapacity, "cannot start the shell", e);
  }
  if (pid == 0) {
    ::close(status[0]);
    RunShell(slavePath, path, copyName, status[1]);
  }
  ::close(status[1]);
  int error = 0;
  ssize_t n;
  do n = ::read(status[0], &error, sizeof error);
  while (n < 0 && errno == EINTR);
  ::close(status[0]);
  ::close(slave);
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid, nullptr, 0);
    ::close(master);
    char what[200];
    std::snprintf(what, sizeof what, "cannot run the shell %s", path);
    return Fail(why, whyCapacity, what, error);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  shell.master = master;
  shell.pid = pid;
  std::memcpy(shell.slavePath, slavePath, sizeof shell.slavePath);
  return true;
}

}  // namespace platform::host
