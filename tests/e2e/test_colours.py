"""The calculator's own colours: where the terminal has direct colour (COLORTERM truecolor) the
panel is drawn in the PC's exact colours (its header black on #00AAAA), elsewhere in the
palette's (black on cyan, 30;46); the application's own cells keep their colours either way."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

CASES = [  # (COLORTERM, the header's first cell, as tmuxterm.cells gives it)
    ("truecolor", ("P", (("bg", "(2, 0, 170, 170)"), ("fg", "(2, 0, 0, 0)")))),
    ("", ("P", (("bg", "46"), ("fg", "30")))),
]


def test(t):
    t.close()
    for colorterm, header in CASES:
        t = tmuxterm.Terminal(sys.argv[1], env={"COLORTERM": colorterm} if colorterm else None)
        try:
            t.start_quorvel()
            t.run("clear; printf '\\033[38;2;1;2;3mown colour\\033[0m\\n'")
            t.wait_text("own colour\n")
            t.wait_stable()
            t.open_calculator()
            screen = t.wait_stable()
            rows = tmuxterm.cells(screen)
            at = next((r for r, line in enumerate(t.lines()) if line.startswith(tmuxterm.PANEL_HEADER)), None)
            if at is None or rows[at][0] != header:
                raise tmuxterm.Failure("COLORTERM=%r: the header's first cell is %r, wanted %r"
                                       % (colorterm, rows[at][0] if at is not None else None, header))
            # Under the pop-up a terminal without direct colour shows the nearest it has.
            if colorterm and rows[0][0] != ("o", (("fg", "(2, 1, 2, 3)"),)):
                raise tmuxterm.Failure("COLORTERM=%r: the application's cell became %r" % (colorterm, rows[0][0]))
            t.close_calculator()
            rows = tmuxterm.cells(t.wait_stable())
            if rows[0][0] != ("o", (("fg", "(2, 1, 2, 3)"),)):
                raise tmuxterm.Failure("COLORTERM=%r: after the pop-up the application's cell is %r"
                                       % (colorterm, rows[0][0]))
        finally:
            t.close()


sys.exit(tmuxterm.main(test))
