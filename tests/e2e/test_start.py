"""Starts that cannot go resident leave the terminal as it was and say why; the developers'
log of the bytes sent to the terminal is made only when asked for, and never over a file."""

import os
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

UNABLE = "Unable to make Quorvel resident!"


def test(t):
    # No terminal at all.
    result = subprocess.run([t.quorvel], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
    if result.returncode != 2 or UNABLE not in result.stdout or "must be a terminal" not in result.stderr:
        raise tmuxterm.Failure("a start without a terminal: %r" % (result,))

    # A terminal that cannot move its cursor.
    t.run("TERM=dumb %s; echo status=$?" % t.quorvel)
    screen = t.wait_text("status=2")
    if UNABLE not in screen or "cannot move its cursor" not in screen:
        raise tmuxterm.Failure("a start on a dumb terminal:\n" + screen)

    # The log: made with the bytes, readable by its owner alone; an existing file is refused.
    log = os.path.join(t.home, "tty.log")
    t.run("clear")
    t.run("QUORVEL_TTY_LOG=%s %s" % (log, t.quorvel))
    t.wait_text(tmuxterm.BANNER_LINE)
    t.marker("LOGGED")
    t.run("exit")
    t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the outer shell's prompt")
    data = open(log, "rb").read()
    if "LOGGED-42".encode() not in data or stat.S_IMODE(os.stat(log).st_mode) != 0o600:
        raise tmuxterm.Failure("the log is not as asked: mode %o" % stat.S_IMODE(os.stat(log).st_mode))
    t.run("QUORVEL_TTY_LOG=%s %s; echo status=$?" % (log, t.quorvel))
    screen = t.wait_text("status=2")
    if "cannot create the terminal log" not in screen or open(log, "rb").read() != data:
        raise tmuxterm.Failure("an existing log was not refused:\n" + screen)
    t.marker("OUTER")


sys.exit(tmuxterm.main(test))
