/*
 * Starts tmux with posix_spawnp and gathers its exit status and both output streams through two
 * pipes. Start makes the pipes, spawns the child and fixes the deadline; Finish reads until both
 * streams end or the deadline passes, then reaps the child. Started carries the pid and read ends
 * between them, and a successful Start needs its Finish, where those ends are closed and the
 * process is waited for.
 */
#include "platform/tmux/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/clock.h"

extern char** environ;

namespace platform::tmux {
namespace {

int64_t NowMs() { return MonotonicMs(); }

// The pointers lead into words, which must stay alive and unchanged until the spawn.
std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("tmux"));
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  std::vector<std::string> words = CommandWords(args);
  std::vector<char*> argv = Argv(words);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "tmux", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::vector<std::string> CommandWords(const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  // For a; the backslash goes in at index 1, giving a\; while a lone ; has size 1 and stays.
  for (std::string& w : words)
    if (w.size() > 1 && w.back() == ';') w.insert(w.size() - 1, "\\");
  return words;
}

Started Start(const std::vector<std::string>& args, int timeoutMs) {
  Started started;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return started;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]), ::close(out[1]);
    return started;
  }
  // The parent's write ends are closed right after this, since a read reports end of file only
  // once no write end is open.
  started.pid = Spawn(args, out[1], err[1]);
  ::close(out[1]);
  ::close(err[1]);
  if (started.pid < 0) {
    ::close(out[0]), ::close(err[0]);
    return started;
  }
  started.out = out[0];
  started.err = err[0];
  started.until = NowMs() + timeoutMs;
  return started;
}

Output Finish(Started& started) {
  Output result;
  if (started.pid < 0) {
    result.err = "cannot run tmux";
    return result;
  }
  bool killed = false;
  // Both pipes are polled together: were one drained first, tmux could block on the other once it
  // filled.
  pollfd fds[2] = {{started.out, POLLIN, 0}, {started.err, POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const int64_t left = started.until - NowMs();
    if (left <= 0) {
      ::kill(started.pid, SIGKILL);
      killed = true;
      break;
    }
    const int r = ::poll(fds, 2, static_cast<int>(left));
    if (r < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips a negative descriptor, and the loop ends when both are negative.
        fds[i].fd = -1;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A second Finish on the same Started now returns early instead of waiting on a reaped pid.
  started.pid = -1;
  if (!killed && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (killed) result.err = "tmux did not answer";
  return result;
}

Output Run(const std::vector<std::string>& args, int timeoutMs) {
  Started started = Start(args, timeoutMs);
  return Finish(started);
}

}  // namespace platform::tmux
