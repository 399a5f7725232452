"""A paste the terminal does not bracket never opens the calculator: `cat` gets every byte of a
long text holding Alt-C's bytes (ESC c) here and there, and an Alt-C typed after it still
opens the calculator over cat."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

SIZE = 213014  # the length of the text that once opened the calculator halfway through


def text():
    lines, n, i = [], 0, 0
    while n < SIZE:
        # ESC c at the start, inside and at the end of lines, as a copied terminal log has it.
        line = "%05d %s" % (i, "paste line of text with numbers 1234.56 and words" + " ")
        if i % 7 == 0:
            line = "\x1bc" + line
        if i % 11 == 0:
            line = line[:20] + "\x1bc" + line[20:]
        if i % 13 == 0:
            line += "\x1bc"
        line += "\n"
        lines.append(line)
        n += len(line)
        i += 1
    whole = "".join(lines)
    return whole[:SIZE - 1] + "\n"


def process_reading(path):
    """Whether a cat writing to path runs."""
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if f.read().split(b"\0")[:1] == [b"cat"] and os.path.islink("/proc/%s/fd/1" % entry) \
                        and os.readlink("/proc/%s/fd/1" % entry) == path:
                    return True
        except OSError:
            pass
    return False


def wait(condition, what, t, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise tmuxterm.Failure("timed out waiting for %s; the screen was:\n%s" % (what, t.screen()))


def test(t):
    t.start_quorvel()
    source = t.write("paste.txt", text())
    out = os.path.join(t.home, "got.txt")
    t.run("cat > %s" % out)
    wait(lambda: process_reading(out), "cat to run", t)

    t.tmux("load-buffer", source)
    t.tmux("paste-buffer", "-t", "0")
    want = text().encode()
    wait(lambda: os.path.getsize(out) >= len(want), "all %d bytes to reach cat" % len(want), t)
    if tmuxterm.PANEL_HEADER in t.screen():
        raise tmuxterm.Failure("the paste opened the calculator:\n" + t.screen())

    # Alt-C typed now is a key press again: the calculator opens over cat, and closes.
    t.open_calculator()
    t.close_calculator()
    t.keys("C-d")
    wait(lambda: not process_reading(out), "cat to end", t)
    with open(out, "rb") as f:
        got = f.read()
    if got != want:
        at = next((i for i in range(min(len(got), len(want))) if got[i] != want[i]), min(len(got), len(want)))
        raise tmuxterm.Failure("cat got %d bytes of %d, differing from byte %d: %r" % (len(got), len(want), at,
                                                                                     got[at:at + 40]))
    t.marker("AFTER")


sys.exit(tmuxterm.main(test))
