"""Every attribute capture-pane -e gives comes back around the panel: the rows of the pane
above the panel look the same with the pop-up over them as without it (what the user sees
through the outer terminal, escapes and all)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxnest  # noqa: E402
from tmuxnest import Failure, panel_at  # noqa: E402

# SGR parameters, one line of the pane each.
ATTRIBUTES = ["1", "2", "3", "4", "4:2", "4:3", "4:4", "4:5", "5", "7", "8", "9", "53", "1;3;9",
              "4;58;5;196", "38;5;208;48;2;10;90;30"]


def apply_sgr(state, params):
    """state: each attribute as written ("4:3", "53") and each colour ("fg": "5;208")."""
    params = params.split(";")
    while params:
        param = params.pop(0)
        if param in ("", "0"):
            state.clear()
        elif param in ("38", "48", "58"):
            take = 2 if params[:1] == ["5"] else 4
            state[param], params = ";".join(params[:take]), params[take:]
        elif param in ("39", "49", "59"):
            state.pop(param[0] + "8", None)
        else:
            state[param] = True


def raw_cells(line):
    """A captured row's cells, each attribute in the form tmux wrote it, so that no two forms
    of one read alike."""
    return (tmuxnest.cells(line, apply_sgr) + [[]])[0]


def test(n):
    if n.run_status(n.quorvel, "START") != 0:
        raise Failure("the start failed")
    for chunk in (ATTRIBUTES[:8], ATTRIBUTES[8:]):
        # The lines just above the panel: the pop-up covers the pane's bottom 25 rows (of 40),
        # the panel its bottom 16.
        lines = "".join("\\033[%smSGR-%s\\033[m\\n" % (a, a.replace(";", ".")) for a in chunk)
        path = n.write_file("attributes.sh", "printf '%s%s'\n" % ("\\n" * (15 + 8 - len(chunk)), lines))
        n.run("clear; bash " + path)
        n.wait_text("SGR-" + chunk[-1].replace(";", "."))
        seen = n.screen(escapes=True).split("\n")
        rows = [i for i, line in enumerate(n.screen().split("\n")) if line.startswith("SGR-")]
        n.open_calculator()
        shown = n.screen(escapes=True).split("\n")
        top = panel_at(n.screen())[0]
        if len(rows) != len(chunk) or rows[0] < top - 9 or rows[-1] >= top:
            raise Failure("the test's lines are not under the pop-up: rows %r, panel at %d" % (rows, top))
        for r in rows:
            if raw_cells(shown[r]) != raw_cells(seen[r]):
                raise Failure("row %d differs under the pop-up:\n%r\n%r" % (r, seen[r], shown[r]))
        n.close_calculator()


sys.exit(tmuxnest.main(test, height=40))
