"""quorvel on a pseudo-terminal of our own, for end-to-end tests that must see the exact bytes
the host writes (tmux would re-encode them) or must play the terminal themselves: answer the
host's questions, or answer nothing. 80x25, a fresh HOME. The host, whatever it started and the
HOME belong to the terminal's cleanup.Scope."""

import fcntl
import os
import select
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cleanup  # noqa: E402


class Failure(Exception):
    pass


class PtyTerminal:
    def __init__(self, quorvel, kind="pty", env=None):
        """kind: a word for the name of the terminal's directory."""
        self.scope = cleanup.Scope(kind)
        self.home = self.scope.path("home")
        os.mkdir(self.home)
        self.master, slave = os.openpty()
        self.scope.on_close(lambda: os.close(self.master))
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        full_env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                    "TERM": "xterm-256color", "USER": os.environ.get("USER", "root"), "PS1": "$ "}
        if "ASAN_OPTIONS" in os.environ:
            full_env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        full_env.update(self.scope.env())
        full_env.update(env or {})

        def controlling():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen([os.path.abspath(quorvel)], stdin=slave, stdout=slave, stderr=slave,
                                        cwd=self.home, env=full_env, start_new_session=True,
                                        preexec_fn=controlling)
        os.close(slave)
        self.scope.on_close(self.kill)
        self.output = b""

    def write(self, data):
        os.write(self.master, data)

    # Alt-C is the hot key only as a key press arrives, after 10 ms without input; the bytes
    # typed just before it (a command) would otherwise make it part of their burst.
    KEY_QUIET_PAUSE = 0.1

    def hot_key(self, key=b"\x1bc"):
        """Presses Alt-C (or its kitty or modifyOtherKeys form) as a user would: on its own."""
        time.sleep(self.KEY_QUIET_PAUSE)
        os.write(self.master, key)

    def _read(self, timeout):
        """One read of what the host wrote; False at EOF or after timeout seconds of nothing."""
        if not select.select([self.master], [], [], max(timeout, 0))[0]:
            return False
        try:
            chunk = os.read(self.master, 65536)
        except OSError:  # EIO: every copy of the slave is closed
            chunk = b""
        self.output += chunk
        return bool(chunk)

    def read_until(self, done, what, timeout=15.0):
        """Reads until done(output), which may also be bytes to wait for; False at EOF."""
        if isinstance(done, bytes):
            want, start = done, len(self.output)
            done = lambda o: want in o[max(start - len(want), 0):]  # noqa: E731
        deadline = time.monotonic() + timeout
        while not done(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("timed out waiting for %s; the output ended with %r" % (what, self.output[-600:]))
            if not self._read(left) and time.monotonic() < deadline:
                return False
        return True

    def quiet(self, seconds=0.3):
        """Reads until nothing has come for seconds."""
        while self._read(seconds):
            pass

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def close(self):
        """Ends the host and all it started, and removes the HOME."""
        self.scope.close()


def main(test):
    """Runs test(path to quorvel) with the quorvel named on the command line; exit code for
    ctest."""
    if len(sys.argv) != 2:
        print("usage: %s path/to/quorvel" % sys.argv[0], file=sys.stderr)
        return 2
    def body():
        try:
            test(os.path.abspath(sys.argv[1]))
        except (AssertionError, Failure, subprocess.TimeoutExpired) as failure:
            print("FAILED: %s" % failure, file=sys.stderr)
            return 1
        print("ok")
        return 0
    return cleanup.run(body)
