"""Going resident and being removed: the banner, a second start inside the hosted session,
the options' attributes (H, D, E) and key swap, End with its removal line, after which Alt-C reaches the
shell again and a new start arms the copy again."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

REMOVED = "Quorvel terminated and removed from memory"


def attributes_at(t, row, column):
    """The (character, attributes) cell at a 1-based place of the pane."""
    rows = tmuxterm.cells(t.screen(escapes=True))
    return rows[row - 1][column - 1] if row <= len(rows) and column <= len(rows[row - 1]) else None


def test(t):
    # Options: attributes for the values (H) and the panel (D), and F1/F10 swapped (S).
    t.start_quorvel("/h:$1E", "/D:$4F", "/e:$2E", "/S")

    # A second start inside the hosted session finds the copy that hosts it.
    t.run(t.quorvel + " /X; echo status=$?")
    t.wait_text("status=1")
    screen = t.screen()
    if "Quorvel is already resident in memory." not in screen or "Use the HotKey to activate." not in screen:
        raise tmuxterm.Failure("no already-resident lines:\n" + screen)

    t.run("clear")
    t.wait_for(lambda s: "status=1" not in s, "a clear screen")
    t.open_calculator()
    t.type("5")
    t.wait_for(lambda s: tmuxterm.x_field(s) == "5", "5 typed")
    # $1E is yellow on blue for the values, $4F white on red for the panel.
    value = attributes_at(t, 13, 28)  # the Memory field's digit
    frame = attributes_at(t, 10, 1)   # the header line
    if value is None or dict(value[1]).get("fg") != "93" or dict(value[1]).get("bg") != "44":
        raise tmuxterm.Failure("the values are not yellow on blue: %r" % (value,))
    if frame is None or dict(frame[1]).get("fg") != "97" or dict(frame[1]).get("bg") != "41":
        raise tmuxterm.Failure("the panel is not white on red: %r" % (frame,))

    # With /S, F1 is help; with 0 at the cursor it opens on the index, whose highlighted cell
    # (the first topic) is in $2E, yellow on green.
    t.keys("E")
    t.wait_for(lambda s: tmuxterm.x_field(s) == "0", "the entry cleared")
    t.keys("F1")
    t.wait_text("Quorvel index")
    cell = attributes_at(t, 2, 10)
    if cell is None or dict(cell[1]).get("fg") != "93" or dict(cell[1]).get("bg") != "42":
        raise tmuxterm.Failure("the help highlight is not yellow on green: %r" % (cell,))
    t.escape()
    t.wait_gone("Quorvel index")

    t.type("5")
    t.wait_for(lambda s: tmuxterm.x_field(s) == "5", "5 typed again")

    # With /S, F10 is Trans: it types the 5 into the shell line.
    t.keys("F10")
    t.wait_gone(tmuxterm.PANEL_HEADER)
    t.wait_for(lambda s: any(line.rstrip().endswith(" 5") for line in s.split("\n")), "5 typed by F10")
    t.keys("C-u")

    # End removes the copy and says so; the shell goes on.
    t.open_calculator()
    t.keys("End")
    t.wait_text(REMOVED)
    t.marker("AFTER")

    # Alt-C now reaches the shell: readline capitalises the word under the cursor.
    t.type("quux")
    t.keys("C-a", "M-c")
    t.wait_text("Quux")
    t.keys("C-u")

    # And a new start arms the same copy again: no second copy inside it.
    t.run(t.quorvel)
    t.wait_text("Quorvel re-armed")
    t.open_calculator()
    t.close_calculator()


sys.exit(tmuxterm.main(test))
