"""Programs on the alternate screen with colours (less, vi) are given back as they were after
the calculator, and the main screen after they end."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def check_round_trip(t, what):
    before = t.wait_stable()
    t.open_calculator()
    t.close_calculator()
    after = t.wait_stable()
    if not tmuxterm.same_screen(before, after):
        raise tmuxterm.differs("%s not given back" % what, before, after)


def test(t):
    t.start_quorvel()
    sample = os.path.join(t.home, "sample.txt")
    with open(sample, "w") as f:
        for i in range(60):
            f.write("\033[1;3%dmrow %02d\033[0m plain text \033[7mreverse\033[0m \u2554\u2550\u2557 caf\u00e9\n" % (i % 8, i))
    t.marker("MAIN")
    main_screen = t.wait_stable()

    t.run("less -R %s" % sample)
    t.wait_text("row 00")
    if "MAIN-42" in t.screen():
        raise tmuxterm.Failure("less is not on the alternate screen:\n" + t.screen())
    check_round_trip(t, "less")
    t.keys("q")
    t.wait_gone("row 00")
    if "MAIN-42" not in t.screen():
        raise tmuxterm.Failure("the main screen was not kept under less:\n" + t.screen())

    vi = shutil.which("vim.tiny") or shutil.which("vi")
    t.run("%s -u NONE -N %s" % (vi, sample))
    t.wait_text("row 00")
    t.wait_stable()
    check_round_trip(t, "vi")
    t.type(":q!")
    t.keys("Enter")
    t.wait_gone("row 00")
    t.marker("BACK")
    if main_screen.split("\n")[0] != t.screen(True).split("\n")[0]:
        raise tmuxterm.Failure("the main screen changed under vi")


sys.exit(tmuxterm.main(test))
