"""The pane as the user sees it when Alt-C is pressed: on a second client of another size (tmux's
default window-size latest sizes the window for it only as its key arrives), the pop-up is
drawn from and picks up from the pane as sized for that client; in copy mode, scrolled back,
it shows the mode's view and picks up the number under the mode's cursor, Esc leaves the mode
as it was, and Trans ends the mode and types into the pane's program."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
from tmuxnest import Failure, x_field, panel_at  # noqa: E402


def rows_above(screen, top):
    return [line.rstrip() for line in screen.split("\n")[:top]]


def test(n):
    if n.run_status(n.quorvel, "START") != 0:
        raise Failure("the start failed:\n" + n.screen())
    pane = n.inner("display-message", "-p", "#{pane_id}").strip()

    # The first client is 100x30; a second of 120x40 attaches last, and the window is its size.
    n.add_client("second", 120, 40)
    n.target = "=second:"
    n.run("clear; seq 101 160")
    n.wait_for(lambda s: "160" in [l.strip() for l in s.split("\n")], "seq's numbers on the second client")
    n.type("25.25")
    n.wait_pane(pane, lambda s: "$ 25.25" in s, "25.25 at the prompt")

    # Alt-C on the first client: tmux sizes the window back to 30 rows only as the key arrives.
    n.target = "=0:"
    n.open_calculator()
    screen = n.wait_for(lambda s: x_field(s) is not None, "the panel on the first client")
    if x_field(screen) != "25.25":
        raise Failure("the number under the cursor was not picked up: %r\n%s" % (x_field(screen), screen))
    top, left = panel_at(screen)
    if (top, left) != (30 - 25 + 9, 0):
        raise Failure("the panel is not on the window of the 30-row pane: %r\n%s" % ((top, left), screen))
    held = n.pane_screen(pane)
    if rows_above(screen, top) != rows_above(held, top):
        raise Failure("the rows above the panel are not the pane's as sized for this client:\n%s" % screen)
    n.close_calculator()
    n.no_popup_process()

    # Copy mode, scrolled back, its cursor on a line of seq's.
    n.keys("C-u")
    n.run("clear; seq 1 200")
    n.wait_pane(pane, lambda s: "200" in [l.strip() for l in s.split("\n")], "seq 1 200")
    n.inner("copy-mode", "-t", pane)
    n.inner("send-keys", "-t", pane, "-N", "70", "-X", "cursor-up")
    n.inner("send-keys", "-t", pane, "-N", "3", "-X", "cursor-right")
    mode = "#{pane_in_mode} #{scroll_position} #{copy_cursor_x} #{copy_cursor_y}"
    state = tmuxnest.tmuxterm.poll(lambda: n.inner("display-message", "-p", "-t", pane, mode).split(),
                                   lambda m: m[0] == "1" and int(m[1]) > 20, "copy mode scrolled back")
    scroll, cy = int(state[1]), int(state[3])
    view = n.inner("capture-pane", "-p", "-t", pane, "-S", str(-scroll), "-E", str(29 - scroll))
    number = view.split("\n")[cy].strip()
    seen = n.wait_for(lambda s: number in s, "the copy-mode view")
    n.open_calculator()
    screen = n.wait_for(lambda s: x_field(s) is not None, "the panel over copy mode")
    if x_field(screen) != number:
        raise Failure("not the number under the copy-mode cursor (%s): %r" % (number, x_field(screen)))
    top, left = panel_at(screen)
    # The view's first rows, as the user saw them (tmux's position indicator included).
    if rows_above(screen, top) != rows_above(seen, top):
        raise Failure("the rows above the panel are not the copy-mode view:\n%s\n%s" % (screen, seen))
    n.close_calculator()
    n.no_popup_process()
    after = n.inner("display-message", "-p", "-t", pane, mode).split()
    if after != state:
        raise Failure("Esc changed copy mode: %r, was %r" % (after, state))

    # Trans: copy mode ends and the result reaches the shell's line.
    n.open_calculator()
    n.calculate_and_trans("*2", str(int(number) * 2))
    n.wait_pane(pane, lambda s: "$ " + str(int(number) * 2) in s, "the result typed at the prompt")
    if n.inner("display-message", "-p", "-t", pane, "#{pane_in_mode}").strip() != "0":
        raise Failure("copy mode is still on after Trans")


sys.exit(tmuxnest.main(test))
