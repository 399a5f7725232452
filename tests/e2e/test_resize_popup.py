"""A resize with the pop-up open: the normal screen and its scrollback come back exactly as the
same resizes leave them with no pop-up (25 -> 20 -> 31 rows over 40 lines of output, then
`echo hi`), and the pop-up is drawn again at each size."""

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


def test(t):
    t.close()  # each run below has a terminal of its own
    runs = []
    for popup in (False, True):
        t = tmuxterm.Terminal(sys.argv[1])
        try:
            t.start_quorvel()
            t.run("clear; seq 1 40")
            t.wait_text("40\n")
            t.wait_stable()
            if popup:
                t.open_calculator()
            for rows in (20, 31):
                t.resize(80, rows)
                t.wait_pane("#{window_height}", str(rows))
                if popup:
                    header_on(t, rows)
                else:
                    t.wait_stable()
            if popup:
                t.close_calculator()
            t.wait_stable()
            t.run("echo hi")
            t.wait_text("hi\n")
            t.wait_stable()
            runs.append(everything(t))
        finally:
            t.close()
    plain, popped = runs
    if plain != popped:
        raise tmuxterm.differs("after the resize with the pop-up open (cursor %s, without it %s)"
                               % (popped[1], plain[1]), plain[0], popped[0])


sys.exit(tmuxterm.main(test))
