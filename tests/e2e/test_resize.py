"""Resizes: while the calculator is up it moves to the new window and the application hears of
the new size at once, as under any program on the alternate screen; afterwards too; a terminal
too small for the calculator is not given the hot key."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def test(t):
    t.start_quorvel()
    t.open_calculator()
    t.resize(100, 30)
    # The bottom 25 rows of 30: the header, the calculator's row 10, is now row 15.
    t.wait_for(lambda s: len(s.split("\n")) >= 15 and tmuxterm.PANEL_HEADER in s.split("\n")[14],
               "the panel in the new window")
    t.close_calculator()
    t.run("stty size")
    t.wait_text("30 100")

    t.resize(90, 28)
    t.wait_size(90, 28)

    # Smaller than 80x16: the hot key is taken (a bell and a notice for a moment), and the
    # application is left be.
    t.resize(70, 20)
    t.wait_size(70, 20)
    t.type("echo abc")
    t.wait_text("echo abc")  # the typing over before the hot key, which must come on its own
    mark = len(t.host_wrote())
    t.hot_key()  # readline would make it "Abc" if the key reached the shell
    # The notice goes after two seconds, maybe before a busy machine lets the screen be read:
    # it is looked for in what the host wrote.
    tmuxterm.poll(lambda: t.host_wrote()[mark:], lambda w: "Quorvel needs 80x16" in tmuxterm.words(w), "the notice")
    t.wait_gone("Quorvel needs")
    t.type("def")
    t.keys("Enter")
    screen = t.wait_text("abcdef\n")
    if tmuxterm.PANEL_HEADER in screen or "Abcdef" in screen:
        raise tmuxterm.Failure("the hot key did something on a small terminal:\n" + screen)

    t.resize(80, 25)
    t.wait_size(80, 25)
    t.open_calculator()
    t.close_calculator()


sys.exit(tmuxterm.main(test, lambda quorvel: tmuxterm.Terminal(quorvel, tty_log=True)))
