"""Alt-C draws the calculator over the bottom rows, takes the number under the cursor, types
its result into the shell line with F1, and Esc gives back the screen cell for cell."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def test(t):
    t.start_quorvel()
    for i in range(30):  # fill the screen, so the restoration has something to restore
        t.run("printf '\\033[3%dmline %d\\033[0m\\n'" % (i % 8, i))
    t.wait_text("line 29")
    t.type("1200")
    before = t.wait_stable()
    cursor = t.pane("#{cursor_x},#{cursor_y}")

    screen = t.open_calculator()
    rows = screen.split("\n")
    if tmuxterm.PANEL_HEADER not in rows[9]:
        raise tmuxterm.Failure("the panel is not on rows 10-25:\n" + screen)
    t.wait_for(lambda s: tmuxterm.x_field(s) == "1200", "1200 picked up as X")

    t.close_calculator()
    after = t.wait_stable()
    if not tmuxterm.same_screen(before, after) or t.pane("#{cursor_x},#{cursor_y}") != cursor:
        raise tmuxterm.differs("the screen was not given back", before, after)

    # 1 + 2 = then Trans types 3 into the shell's line.
    t.result_into_shell("1+2", "3")

    # Keys typed straight after the hot key reach the calculator, not the shell.
    t.keys("C-u")
    t.keys("M-c", "7", "*", "6", "Enter")
    t.wait_for(lambda s: tmuxterm.x_field(s) == "42", "keys typed ahead of the panel")
    t.close_calculator()
    t.marker("STILL")


sys.exit(tmuxterm.main(test))
