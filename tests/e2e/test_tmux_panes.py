"""Resident in a tmux server, in every pane: Alt-C over vim in a pane of another window (the
panel there, vim's cells around it, the number under vim's cursor, Trans into vim's text), in
a split pane smaller than the calculator (the pop-up reaching over its neighbour), below a
status line at the top, on a client of 20 rows (the panel, then help's top rows), and on a
client too small for it (a notice on the status line, and nothing else)."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
from tmuxnest import Failure, x_field, panel_at  # noqa: E402


def test(n):
    if n.run_status(n.quorvel, "START") != 0:
        raise Failure("the start failed:\n" + n.screen())

    # vim in a second window, its cursor on a number.
    text = n.write_file("numbers.txt", "".join("line %d\n" % i for i in range(40)) + "price 77.25 each\n")
    n.inner("new-window", "-t", "main")
    n.wait_for(lambda s: "START" not in s, "the new window")
    pane = n.inner("display-message", "-p", "#{pane_id}").strip()
    vi = shutil.which("vim.tiny") or shutil.which("vi")
    n.run("%s -u NONE -i NONE -N %s" % (vi, text))
    n.wait_text("line 0")
    n.keys("G", "w", "w")  # the last line, on 77.25
    n.wait_for(lambda s: "price 77.25" in s, "vim at the last line")
    n.wait_pane(pane, lambda s: True, "vim")
    before = n.pane_screen(pane, escapes=True)
    n.open_calculator()
    n.wait_for(lambda s: x_field(s) == "77.25", "77.25 picked up from vim")
    screen = n.screen(escapes=True)
    top, left = panel_at(n.screen())
    outer, inner = [(tmuxnest.cells(x) + [[]] * top)[:top] for x in (screen, before)]
    if outer != inner:
        raise Failure("vim's cells around the panel differ:\n%s" % n.screen())
    n.close_calculator()
    n.no_popup_process()
    if n.pane_screen(pane, escapes=True) != before:
        raise Failure("vim's screen changed after Esc:\n" + n.pane_screen(pane))

    # Trans into vim's text, in insert mode at the end of the line.
    n.keys("A", " ")
    n.wait_text("-- INSERT --")
    n.open_calculator()
    n.calculate_and_trans("77.25*4", "309")
    n.wait_pane(pane, lambda s: "price 77.25 each 309" in s, "309 typed into vim")
    n.keys("Escape")
    n.type(":q!")
    n.keys("Enter")
    n.wait_for(lambda s: "$" in s and "INSERT" not in s, "the shell after vim")

    # A split pane far smaller than the calculator, at the bottom right: the pop-up reaches
    # over its neighbours, keeps inside the client, and still picks up the pane's number.
    small = n.inner("split-window", "-h", "-l", "30", "-P", "-F", "#{pane_id}").strip()
    n.inner("split-window", "-v", "-l", "8", "-t", small)
    small = n.inner("display-message", "-p", "#{pane_id}").strip()
    n.wait_pane(small, lambda s: "$" in s, "the small pane's prompt")
    n.type("42.5")
    n.wait_pane(small, lambda s: "42.5" in s, "42.5 in the small pane")
    n.open_calculator()
    n.wait_for(lambda s: x_field(s) == "42.5", "42.5 picked up in the small pane")
    top, left = panel_at(n.screen())
    if left != 100 - 80 or top + 16 != 30:
        raise Failure("the pop-up is not at the client's bottom right: %r\n%s" % ((top, left), n.screen()))
    n.close_calculator()
    n.no_popup_process()

    # A status line at the top: the window is the pane's, one row down on the client.
    n.inner("kill-pane", "-a", "-t", small)
    n.inner("set-option", "-g", "status", "on")
    n.inner("set-option", "-g", "status-position", "top")
    n.run("clear; seq 1 40")
    # seq's last line, not the command's echo that ends in 40 too
    n.wait_pane(small, lambda s: "40" in [l.strip() for l in s.split("\n")], "seq's numbers")
    before = n.pane_screen(small)
    n.open_calculator()
    n.wait_for(lambda s: x_field(s) == "0", "the panel below the status line")
    top, left = panel_at(n.screen())
    # 29 rows of pane below the status line, the cursor on the last: its bottom 25 rows.
    if (top, left) != (1 + 29 - 25 + 9, 0):
        raise Failure("the panel is not on the pane's rows below the status line: %r\n%s" % ((top, left), n.screen()))
    shown, held = n.screen().split("\n")[1:top], before.split("\n")[:top - 1]
    if [l.rstrip() for l in shown] != [l.rstrip() for l in held]:
        raise Failure("the rows above the panel are not the pane's:\n%r\n%r" % (shown, held))
    n.close_calculator()
    n.inner("set-option", "-g", "status", "off")

    # A client of 20 rows: the calculator's bottom 20 rows, the panel whole; help's top rows.
    n.outer("resize-window", "-t", "0", "-x", "100", "-y", "20")
    n.wait_for(lambda s: len(s.rstrip("\n").split("\n")) <= 20, "the shorter client")
    n.open_calculator()
    top, left = panel_at(n.screen())
    if top != 20 - 16 or "╚" not in n.screen().split("\n")[19]:
        raise Failure("the panel is not whole at the bottom of a 20-row client:\n" + n.screen())
    n.keys("F10")
    n.wait_text("Quorvel index")
    if "Quorvel index" not in n.screen().split("\n")[0] + n.screen().split("\n")[1]:
        raise Failure("help does not show its top rows:\n" + n.screen())
    n.escape()
    n.wait_gone("Quorvel index")
    n.close_calculator()
    n.no_popup_process()

    # A client smaller than 80x16: a notice, no pop-up, and Alt-C goes nowhere else.
    n.outer("resize-window", "-t", "0", "-x", "60", "-y", "12")
    n.wait_for(lambda s: len(s.split("\n")[0]) <= 60, "the smaller client")
    n.hot_key()
    # On the status line for a few seconds: looked for in tmux's log of messages, which a busy
    # machine cannot make this test miss.
    notice = "Quorvel needs 80x16; this window is 60x12"
    tmuxnest.tmuxterm.poll(lambda: n.inner("show-messages"), lambda m: notice in m, "the notice")
    n.no_popup_process()
    if "42.5c" in n.pane_screen(small) or "\x1bc" in n.pane_screen(small):
        raise Failure("Alt-C reached the pane:\n" + n.pane_screen(small))


sys.exit(tmuxnest.main(test))
