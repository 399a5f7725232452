"""End removes the calculator: the removal message is written at the cursor once the panel is
gone, Alt-C reaches the application from then on, and the shell keeps running."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def test(t):
    t.start_quorvel()
    t.open_calculator()
    t.keys("End")
    t.wait_gone(tmuxterm.PANEL_HEADER)
    t.wait_text("Quorvel terminated and removed from memory")
    # readline's Alt-C capitalizes the word: the key now goes to the shell.
    t.type("echo word")
    t.keys("M-b", "M-c", "Enter")
    t.wait_text("Word\n")
    if tmuxterm.PANEL_HEADER in t.screen():
        raise tmuxterm.Failure("the calculator came up after its removal:\n" + t.screen())
    t.marker("ALIVE")


sys.exit(tmuxterm.main(test))
