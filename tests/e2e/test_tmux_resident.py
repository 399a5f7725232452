"""Resident in a tmux server: the start in a pane binds Alt-C and exits; Alt-C over the
shell's prompt pops the calculator up over the pane's own cells with the number under the
cursor; an error's bell reaches the terminal; Trans types into the pane, Esc gives it back
byte for byte; with two clients the pop-up opens on the one where Alt-C was pressed; a second
start finds the copy; End takes the binding and the option away; --host still hosts a shell."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
from tmuxnest import Failure, x_field, panel_at  # noqa: E402

REMOVED = "Quorvel terminated and removed from memory"


def test(n):
    status = n.run_status(n.quorvel + " /H:\\$1E", "START")
    if status != 0 or tmuxnest.BANNER_LINE not in n.screen():
        raise Failure("the start did not end with its banner and 0 (%d):\n%s" % (status, n.screen()))
    if "--tmux-popup" not in n.binding():
        raise Failure("no binding of M-c: %r" % n.binding())
    identity = n.identity()
    if n.quorvel not in identity or "quorvel 1.0" not in identity or "/H:$1E" not in identity:
        raise Failure("the identity does not name the copy: %r" % identity)

    # Coloured and wide cells, and a number where the cursor is.
    n.run("clear")
    n.run("printf '\\033[31mred\\033[0m \\033[1;44mbold on blue\\033[0m wide:\\u4e2d\\u6587 "
          "\\033[38;5;208m256\\033[0m \\033[4;48;2;10;90;30mrgb\\033[0m\\n'")
    n.wait_text("bold on blue")
    n.type("1200")
    n.wait_text("$ 1200")
    before = n.pane_screen("%0", escapes=True)
    seen = n.screen(escapes=True)  # what the user sees of the pane
    cursor = n.inner("display-message", "-p", "-t", "%0", "#{cursor_x},#{cursor_y}")
    screen = n.open_calculator()
    n.wait_for(lambda s: x_field(s) == "1200", "1200 picked up as X")
    screen = n.screen(escapes=True)
    top, left = panel_at(n.screen())
    # The host's window: the pane's bottom 25 rows, moved up to hold the cursor (30 rows here).
    want = min(30 - 25, int(cursor.split(",")[1])) + 9
    if (top, left) != (want, 0):
        raise Failure("the panel is at %r, not at the window's row 10 (%d) and column 1" % ((top, left), want))
    # Above the panel the pop-up shows the pane's own cells, colours and wide characters too.
    outer, inner = [(tmuxnest.cells(x) + [[]] * top)[:top] for x in (screen, seen)]
    if len([row for row in inner if row]) < 2:
        raise Failure("the test's screen is not above the panel:\n" + before)
    if outer != inner:
        diff = [(i, o, p) for i, (o, p) in enumerate(zip(outer, inner)) if o != p]
        raise Failure("the pane's cells around the panel differ: %r" % diff[:2])
    # The values in $1E, yellow on blue, as the start's option asked.
    row = tmuxnest.cells(screen)[top + 3]
    if dict(row[left + 27][1]).get("fg") != "93":
        raise Failure("the start's option does not reach the pop-up: %r" % (row[left + 27],))

    # An error beeps: the bell reaches the user's terminal (tmux drops one inside a pop-up).
    n.outer("set-option", "-g", "bell-action", "any")
    n.outer("set-hook", "-g", "alert-bell", "set-option -g @rang yes")
    n.type("/0")
    n.keys("Enter")
    n.wait_for(lambda s: "Err" in s, "the error on the tape")
    deadline = time.monotonic() + 10
    while n.outer("show-options", "-gqv", "@rang").strip() != "yes":
        if time.monotonic() > deadline:
            raise Failure("the error's bell never reached the terminal")
        time.sleep(0.02)
    n.keys("Space")  # the key that acknowledges the error
    n.wait_for(lambda s: x_field(s) == "0", "the error acknowledged")

    # Esc: the pane as it was, byte for byte.
    n.close_calculator()
    n.no_popup_process()
    after = n.pane_screen("%0", escapes=True)
    if after != before or n.inner("display-message", "-p", "-t", "%0", "#{cursor_x},#{cursor_y}") != cursor:
        raise Failure("the pane changed:\n%r\n%r" % (before, after))

    # Trans into the shell's line.
    n.result_into_shell("1+2", "3")
    n.no_popup_process()

    # More keys at once than the BIOS ring holds: Trans and 20 letters behind it, in one write.
    # Trans's result takes the ring's place; the key the full ring had no room for, and the
    # bytes behind it not yet decoded, follow it onto the line, as the host types them.
    n.keys("C-u")
    n.type("echo HELD=")
    n.wait_text("echo HELD=")
    n.open_calculator()
    n.type("1+2")
    n.keys("Enter")
    n.wait_for(lambda s: x_field(s) == "3", "1+2 in X")
    letters = "abcdefghijklmnopqrst"
    n.send_keys("F1", letters)
    screen = n.wait_for(lambda s: tmuxnest.PANEL_HEADER not in s and "echo HELD=3" in s
                        and s.split("echo HELD=3")[-1].split("\n")[0].endswith("t"), "the keys after Trans's result")
    typed = screen.split("echo HELD=3")[-1].split("\n")[0].rstrip()
    # The ring held 15 keys, Trans and 14 letters, which Trans's result replaced.
    if typed != letters[14:]:
        raise Failure("after Trans's result the line got %r, not %r" % (typed, letters[14:]))
    n.no_popup_process()
    n.keys("C-u")

    # A second client of the same session: the pop-up opens on the client where Alt-C was
    # pressed, and the other goes on showing the pane.
    n.outer("new-window", "-d", n.attach)
    n.wait_for(lambda s: len(n.inner("list-clients").strip().split("\n")) == 2, "a second client")
    n.outer("send-keys", "-t", ":1", "M-c")
    deadline = time.monotonic() + 15
    while tmuxnest.PANEL_HEADER not in n.outer("capture-pane", "-p", "-t", ":1"):
        if time.monotonic() > deadline:
            raise Failure("no pop-up on the second client:\n" + n.outer("capture-pane", "-p", "-t", ":1"))
        time.sleep(0.02)
    if tmuxnest.PANEL_HEADER in n.screen():
        raise Failure("the pop-up opened on the first client too:\n" + n.screen())
    n.outer("send-keys", "-t", ":1", "Escape")
    n.no_popup_process()
    n.outer("kill-window", "-t", ":1")

    # A second start in a new window of the same server.
    n.inner("new-window", "-t", "main")
    n.wait_for(lambda s: "RESULT" not in s, "the new window")
    status = n.run_status(n.quorvel, "AGAIN")
    if status != 1 or "Quorvel is already resident in memory." not in n.screen():
        raise Failure("a second start did not find the copy (%d):\n%s" % (status, n.screen()))

    # --host: the terminal host, as outside tmux.
    n.run(n.quorvel + " --host")
    n.wait_for(lambda s: s.count(tmuxnest.BANNER_LINE) == 1, "the host's banner")
    n.run("echo HOSTED=${QUORVEL:+yes}")
    n.wait_text("HOSTED=yes")
    n.run("exit")
    n.wait_for(lambda s: s.rstrip().endswith("$"), "the pane's own shell again")
    n.run("echo HOSTED=${QUORVEL:+yes}.")
    n.wait_text("HOSTED=.")

    # End: the binding and the option go, the status line says so, Alt-C reaches the shell.
    n.run("clear")
    n.open_calculator()
    n.keys("End")
    n.wait_text(REMOVED)
    n.no_popup_process()
    if n.binding() or n.identity():
        raise Failure("End left the binding or the option: %r %r" % (n.binding(), n.identity()))
    status = n.run_status(n.quorvel, "ANEW")
    if status != 0 or not n.binding():
        raise Failure("after End a start did not install again")


# The user's terminal takes direct colour, and the pop-up's TERM is one of 8 colours: the
# pane's cells must still come out in their own colours.
sys.exit(tmuxnest.main(test, setup=[("set-option", "-as", "terminal-overrides", ",xterm-256color:RGB"),
                                    ("set-option", "-g", "default-terminal", "screen")]))
