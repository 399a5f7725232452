"""Closing the pop-up with a lone Esc, timed on a terminal of our own that answers none of the
host's questions (so no kitty keyboard protocol): from the Esc written to the last byte of the
terminal given back. A lone Esc is known only by the quiet after it, so the figure is the
host's lone-Esc gap plus what the closing itself costs.

    python3 bench/popup_close.py build/quorvel [rounds]
"""

import fcntl
import os
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HEADER = b"Press Esc to exit, End to Terminate or F10 for Help"
BACK = b"\x1b[?1049l"  # the pop-up leaving the terminal's alternate screen


def read_until(fd, want, timeout, buf=b""):
    deadline = time.monotonic() + timeout
    while want not in buf:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise SystemExit("timed out waiting for %r" % want)
        buf += os.read(fd, 65536)
    return buf


def quiet(fd, seconds):
    """Reads until nothing has come for seconds; returns when the last byte came."""
    last = time.monotonic()
    while select.select([fd], [], [], seconds)[0]:
        if not os.read(fd, 65536):
            break
        last = time.monotonic()
    return last


def main():
    quorvel = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    home = tempfile.mkdtemp(prefix="qv-bench-")
    env = {"HOME": home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "PS1": "$ "}
    child = subprocess.Popen([quorvel], stdin=slave, stdout=slave, stderr=slave, env=env, cwd=home,
                             start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    read_until(master, b"Alt C", 10)
    quiet(master, 0.5)
    times = []
    for _ in range(rounds):
        os.write(master, b"\x1bc")
        read_until(master, HEADER, 5)
        quiet(master, 0.2)
        start = time.monotonic()
        os.write(master, b"\x1b")
        read_until(master, BACK, 5)
        end = quiet(master, 0.2)
        times.append((end - start) * 1000)
        time.sleep(0.1)
    os.write(master, b"exit\r")
    child.wait(timeout=10)
    print("pop-up closed by a lone Esc: median %.2f ms, min %.2f, max %.2f (%d rounds)"
          % (statistics.median(times), min(times), max(times), rounds))


if __name__ == "__main__":
    main()
