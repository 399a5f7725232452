"""The copy resident in a tmux server, timed from the user's terminal: a pty of our own runs a
tmux client, as a terminal emulator would, and every figure is from a byte written to it to a
byte read back.

  echo      x typed in a pane until its echo arrives, in a server with the calculator bound
            and in one without, round by round in turn (nothing runs between pop-ups, so the
            two should be equal)
  hot key   Alt-C until the last byte of the panel (the quiet after it), and the same for
            tmux's own empty display-popup bound to another key, for comparison
  Esc       a lone Esc in the open panel until the last byte of the pane drawn again

    python3 bench/tmux_resident.py build/quorvel [rounds]
"""

import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HEADER = b"Terminate"  # of the panel's header; tmux may draw its spaces as moves
QUIET = 0.15  # seconds of silence that end a drawing


class Client:
    """A tmux server with one session, and a client of it on a pty of ours."""

    def __init__(self, socket, env, cols=80, rows=25):
        self.socket, self.env = socket, env
        self.tmux("new-session", "-d", "-s", "b", "-x", str(cols), "-y", str(rows),
                  "env PS1='$ ' bash --norc --noprofile")
        self.tmux("set-option", "-g", "status", "off")
        # A lone Esc closes the calculator; tmux would hold it back this long to tell it from
        # the start of a key, and the next round's Alt-C would meet it.
        self.tmux("set-option", "-s", "escape-time", "0")
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        self.child = subprocess.Popen(["tmux", "-L", socket, "-f", "/dev/null", "attach", "-t", "b"],
                                      stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True,
                                      preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.answer_until(b"$ ", 10)
        self.quiet()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args), env=self.env,
                              capture_output=True, text=True, check=True).stdout

    def read(self, timeout):
        if not select.select([self.master], [], [], timeout)[0]:
            return None
        data = os.read(self.master, 65536)
        # The client asks its terminal a few questions; an answer of none keeps it waiting.
        if b"\x1b[c" in data:
            os.write(self.master, b"\x1b[?62;22c")
        return data

    def answer_until(self, want, timeout):
        buf, deadline = b"", time.monotonic() + timeout
        while want not in buf:
            data = self.read(max(0, deadline - time.monotonic()))
            if data is None:
                raise SystemExit("timed out waiting for %r" % want)
            buf += data
        return buf

    def quiet(self, seconds=QUIET):
        """Reads until nothing has come for seconds; returns when the last byte came."""
        last = time.monotonic()
        while True:
            data = self.read(seconds)
            if not data:
                return last
            last = time.monotonic()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "kill-server"], env=self.env,
                       capture_output=True)
        self.child.wait(5)
        os.close(self.master)


def echo_round(c):
    start = time.monotonic()
    os.write(c.master, b"x")
    c.answer_until(b"x", 5)
    took = time.monotonic() - start
    os.write(c.master, b"\x7f")
    c.quiet(0.05)
    return took


def popup_round(c, key, want, close):
    start = time.monotonic()
    os.write(c.master, key)
    if want:
        c.answer_until(want, 5)
    last = c.quiet()
    os.write(c.master, close)
    time.sleep(0.1)
    c.quiet()
    return last - start


def close_round(c):
    os.write(c.master, b"\x1bc")
    c.answer_until(HEADER, 5)
    c.quiet()
    start = time.monotonic()
    os.write(c.master, b"\x1b")
    last = c.quiet()
    return last - start


def report(name, times):
    ms = sorted(t * 1000 for t in times)
    print("%-36s median %6.2f ms   min %6.2f   p90 %6.2f   max %6.2f   (%d rounds)"
          % (name, statistics.median(ms), ms[0], ms[int(len(ms) * 0.9) - 1], ms[-1], len(ms)))


def main():
    quorvel = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    home = tempfile.mkdtemp(prefix="qv-bench-")
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "USER": os.environ.get("USER", "user")}
    tag = "%d" % os.getpid()
    resident = Client("qv-bench-res-" + tag, env)
    plain = Client("qv-bench-plain-" + tag, env)
    try:
        resident.tmux("send-keys", "-t", "b", quorvel + " && clear", "Enter")
        resident.answer_until(b"$ ", 10)
        while "--tmux-popup" not in resident.tmux("list-keys", "-T", "root"):
            time.sleep(0.05)
        resident.quiet()
        # What runs in the pane: its shell alone, in both servers.
        for c in (resident, plain):
            pid = c.tmux("display-message", "-p", "#{pane_pid}").strip()
            children = subprocess.run(["pgrep", "-P", pid], capture_output=True, text=True).stdout.split()
            print("processes under the pane's shell (%s): %d" % ("resident" if c is resident else "plain", len(children)))

        with_copy, without = [], []
        for _ in range(rounds * 2):
            with_copy.append(echo_round(resident))
            without.append(echo_round(plain))
        report("echo, calculator bound", with_copy)
        report("echo, no calculator", without)

        # tmux's own pop-up, empty, as the floor of any pop-up: M-e opens it, Enter closes it.
        resident.tmux("bind-key", "-n", "M-e", "display-popup", "-B", "-E", "-w", "80", "-h", "25", "-x", "0",
                      "-y", "25", "head -c1 >/dev/null")
        empty = [popup_round(resident, b"\x1be", None, b"\r") for _ in range(rounds)]
        calculator = [popup_round(resident, b"\x1bc", HEADER, b"\x1b") for _ in range(rounds)]
        report("tmux's empty display-popup", empty)
        report("Alt-C to the panel's last byte", calculator)
        report("Esc to the pane's last byte", [close_round(resident) for _ in range(rounds)])
    finally:
        resident.close()
        plain.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
