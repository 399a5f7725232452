"""Outside the pop-up the host is not there: the hosted shell has the outer terminal's modes and
TERM, its output fills the outer terminal's scrollback, its titles reach the outer terminal,
and when it exits its output stays on the screen."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

TITLE = "qv title \u00e9"


def settings(t, name):
    t.run("{ stty -a; echo TERM=$TERM; } > $HOME/%s" % name)
    t.marker(name.upper())
    with open(os.path.join(t.home, name)) as f:
        return f.read()


def test(t):
    # Control characters and flags that are neither a pty's defaults nor tmux's, so only a
    # copy of the outer terminal's modes gives them.
    t.run("stty erase ^H kill ^X -ixon imaxbel")
    outer = settings(t, "outer")
    t.start_quorvel()
    inner = settings(t, "inner")
    if inner != outer:
        raise tmuxterm.differs("the hosted shell's terminal differs from the outer one", outer, inner)

    t.run("printf '\\033]2;%s\\033\\\\'" % TITLE)
    t.wait_for(lambda s: t.pane("#{pane_title}") == TITLE, "the title from inside (%r)" % t.pane("#{pane_title}"))

    history = int(t.pane("#{history_size}"))
    t.run("seq 1 1000")
    t.wait_for(lambda s: "\n1000\n" in s, "seq's last line")
    grown = int(t.pane("#{history_size}")) - history
    if grown < 975:
        raise tmuxterm.Failure("seq 1 1000 grew the outer history by %d lines only" % grown)

    t.run("exit")
    screen = t.wait_for(lambda s: s.rstrip().endswith("\n$"), "the outer shell's prompt after exit")
    if "\n".join(str(i) for i in range(990, 1001)) not in screen:
        raise tmuxterm.Failure("seq's last lines are not left on the screen:\n" + screen)


sys.exit(tmuxterm.main(test))
