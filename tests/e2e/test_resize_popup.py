"""A resize with the pop-up open: the normal screen and its scrollback come back exactly as the
same resizes leave them with no pop-up (25 -> 20 -> 31 rows over 40 lines of output, then
`echo hi`), and the pop-up is drawn again at each size. A pop-up after the same resizes at the
prompt likewise: the terminal moved its cursor with the lines it took back from its
scrollback, and the pop-up puts it back there."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def everything(t):
    """The scrollback and the screen, and the cursor."""
    return t.tmux("capture-pane", "-p", "-e", "-S", "-", "-E", "-", "-t", "0"), t.cursor()


def header_on(t, rows):
    row = rows - 25 + 9  # the calculator's row 10, the window's bottom on the screen's
    t.wait_for(lambda s: len(s.split("\n")) > row and s.split("\n")[row].startswith(tmuxterm.PANEL_HEADER),
               "the panel drawn again on %d rows" % rows)


def run(quorvel, during, after):
    """clear; seq 1 40, the resizes (with the pop-up open during them, or not), a pop-up after
    them or not, then echo hi: the scrollback, the screen and the cursor."""
    t = tmuxterm.Terminal(quorvel)
    try:
        t.start_quorvel()
        t.run("clear; seq 1 40")
        t.wait_text("40\n")
        t.wait_stable()
        if during:
            t.open_calculator()
        for rows in (20, 31):
            t.resize(80, rows)
            t.wait_pane("#{window_height}", str(rows))
            if during:
                header_on(t, rows)
            else:
                t.wait_stable()
        if during:
            t.close_calculator()
        t.wait_stable()
        if after:
            t.open_calculator()
            t.close_calculator()
            t.wait_stable()
        t.run("echo hi")
        t.wait_text("hi\n")
        t.wait_stable()
        return everything(t)
    finally:
        t.close()


# (what, the pop-up open during the resizes, a pop-up after them)
CASES = [("the pop-up open during the resizes", True, False),
         ("a pop-up after resizes at the prompt", False, True)]


def test(t):
    t.close()  # each run below has a terminal of its own
    plain = run(sys.argv[1], False, False)
    for what, during, after in CASES:
        popped = run(sys.argv[1], during, after)
        if popped != plain:
            raise tmuxterm.differs("%s (cursor %s, with no pop-up %s)" % (what, popped[1], plain[1]),
                                   plain[0], popped[0])


sys.exit(tmuxterm.main(test))
