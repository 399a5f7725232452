"""Terminal types whose terminfo entries carry padding ($<5> on vt100's cursor and attribute
strings): the host sends the capabilities as terminfo means them, so no padding ever shows,
around the pop-up or when the session ends."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def no_padding(t, screen, when):
    if "$<" in screen:
        raise tmuxterm.Failure("terminfo padding on the screen %s:\n%s" % (when, screen))


def test(t):
    for term in ("vt100", "vt102"):
        t.run("clear")
        t.run("TERM=%s %s" % (term, t.quorvel))
        t.wait_text(tmuxterm.BANNER_LINE)
        t.run("echo 1200")
        t.wait_text("\n1200")
        no_padding(t, t.open_calculator(), "with the calculator up (%s)" % term)
        t.close_calculator()
        no_padding(t, t.wait_stable(escapes=False), "after the calculator (%s)" % term)
        t.run("exit")
        screen = t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the outer prompt (%s)" % term)
        no_padding(t, screen, "after the session (%s)" % term)


sys.exit(tmuxterm.main(test))
