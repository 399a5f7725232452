"""The persistent registers inside tmux, where each pop-up is a process of its own: the same
script of pop-ups (store, close, open, recall, compute) through the terminal host and through
tmux shows the same panel, every field of it; two pop-ups open at once on two clients keep each
other's changes; a foreign value in the server's options is ignored; End clears them."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
import tmuxterm  # noqa: E402
from tmuxterm import Failure, PANEL_HEADER, panel_at  # noqa: E402

PANEL_ROWS = 16  # the header and everything below it

# Each pop-up's keys; the panel is compared once they are worked.
SCRIPT = [
    # Memory 5, N 12, i% 1, PV 1000, the constant * 3, Advance.
    ["5", "F3", "12", "F5", "1", "F6", "1000", "F7", "2", "*", "3", "M-F4", "M-F9"],
    # Memory recalled, the payment from N, i%, PV of the pop-up before.
    ["S-F3", "S-F9"],
    # The constant applied to a new number; the future value.
    ["4", "Enter", "S-F8"],
]


def cleared(screen):
    return len([line for line in screen.split("\n") if line.strip()]) == 1


def panel(screen):
    at = panel_at(screen)
    if at is None:
        return None
    top, left = at
    rows = screen.split("\n")[top:top + PANEL_ROWS]
    return [row[left:left + 80].rstrip() for row in rows]


def press(term, keys):
    for key in keys:
        if len(key) == 1 or key.isdigit():
            term.type(key)
        else:
            term.keys(key)


def through_host(quorvel):
    t = tmuxterm.Terminal(quorvel)
    try:
        t.start_quorvel()
        t.run("clear")
        t.wait_for(cleared, "a clear screen")
        panels = []
        for keys in SCRIPT:
            t.open_calculator()
            press(t, keys)
            panels.append(panel(t.wait_stable(escapes=False)))
            t.close_calculator()
        return panels
    finally:
        t.close()


def field(screen, row, column, width=11):
    """A panel field: row and column of the calculator's window (1-based), as popup.h places it."""
    top, left = panel_at(screen)
    return screen.split("\n")[top + row - 10][left + column - 1:left + column - 1 + width].strip()


def memory(screen):
    return field(screen, 13, 18)


def n_field(screen):
    return field(screen, 14, 18)


def through_tmux(n, want):
    status = n.run_status(n.quorvel, "START")
    if status != 0:
        raise Failure("the start failed (%d)" % status)
    n.run("clear")
    n.wait_for(cleared, "a clear screen")
    for i, keys in enumerate(SCRIPT):
        n.open_calculator()
        press(n, keys)
        n.wait_for(lambda s: panel(s) == want[i], "pop-up %d as the host showed it:\n%s" % (i + 1, "\n".join(want[i])))
        n.close_calculator()
        n.no_popup_process()

    # Another window of the server sees the same registers.
    n.inner("new-window", "-t", "main")
    n.wait_for(cleared, "the new window")
    screen = n.open_calculator()
    if panel(screen)[3:7] != want[-1][3:7]:
        raise Failure("another window shows other registers:\n%s" % screen)
    n.close_calculator()

    # Two pop-ups at once on two clients: each sees what was kept when it opened, and each
    # writes back only what it changed, so both changes stay.
    n.keys("M-c")
    n.wait_text(PANEL_HEADER)
    n.type("7")
    n.keys("F3")
    n.wait_for(lambda s: memory(s) == "7", "memory 7 in the first pop-up")
    n.outer("new-window", "-d", n.attach)
    n.wait_for(lambda s: len(n.inner("list-clients").strip().split("\n")) == 2, "a second client")
    second = lambda: n.outer("capture-pane", "-p", "-t", ":1")  # noqa: E731
    n.outer("send-keys", "-t", ":1", "M-c")
    screen = tmuxterm.poll(second, lambda s: PANEL_HEADER in s, "the second client's pop-up")
    if memory(screen) != "5":
        raise Failure("the second pop-up does not show what was kept when it opened:\n%s" % screen)
    n.outer("send-keys", "-t", ":1", "-l", "24")
    n.outer("send-keys", "-t", ":1", "F5")
    tmuxterm.poll(second, lambda s: n_field(s) == "24", "N 24 in the second pop-up")
    n.close_calculator()  # the first closes first
    n.outer("send-keys", "-t", ":1", "Escape")
    tmuxterm.poll(second, lambda s: PANEL_HEADER not in s, "the second pop-up to close")
    n.no_popup_process()
    n.outer("kill-window", "-t", ":1")
    screen = n.open_calculator()
    if (memory(screen), n_field(screen)) != ("7", "24"):
        raise Failure("after two pop-ups at once, Memory and N are %r:\n%s" % ((memory(screen), n_field(screen)), screen))
    n.close_calculator()

    # Foreign or damaged values in the options are ignored, the rest is still taken up.
    n.inner("set-option", "-s", "@quorvel-kept-0", "not ours; #{pane_id}\nx")
    n.inner("set-option", "-s", "@quorvel-kept-1", "0102")
    screen = n.open_calculator()
    if (memory(screen), n_field(screen)) != ("0", "0") or field(screen, 15, 18) != want[-1][5][17:28].strip():
        raise Failure("damaged values were not ignored, or sound ones were lost:\n%s" % screen)
    n.close_calculator()

    # End clears them: a new start begins from the installation values.
    n.open_calculator()
    n.keys("End")
    n.wait_gone(PANEL_HEADER)
    n.no_popup_process()
    kept = [line for line in n.inner("show-options", "-s").split("\n") if line.startswith("@quorvel-kept")]
    if kept:
        raise Failure("End left registers in the server: %r" % kept)
    n.run("clear")
    if n.run_status(n.quorvel, "ANEW") != 0:
        raise Failure("the start after End failed")
    n.run("clear")
    n.wait_for(cleared, "a clear screen")
    screen = n.open_calculator()
    if any(field(screen, row, column) not in ("0", "0.00") for row, column in ((13, 18), (14, 18), (14, 40))):
        raise Failure("after End the registers were not cleared:\n%s" % screen)
    n.close_calculator()


def test(quorvel):
    want = through_host(quorvel)
    if any(p is None for p in want):
        raise Failure("the host showed no panel: %r" % want)
    n = tmuxnest.Nest(quorvel)
    try:
        through_tmux(n, want)
    finally:
        n.close()


sys.exit(tmuxterm.main_with_path(test))
