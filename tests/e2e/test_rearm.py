"""One relay per terminal, always: a quorvel started in the shell of a copy removed with End
arms that copy again (it says so, with the status of a start that found a copy) instead of
hosting a second shell inside the first; a refused start arms nothing."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

REMOVED = "Quorvel terminated and removed from memory"
REARMED = "Quorvel re-armed: press Alt-C to activate."


def hosts(t):
    """The processes running this quorvel in this terminal: the outer shell's and below."""
    program = os.path.realpath(t.quorvel)
    parents = {}
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            pass
    below = {int(t.pane("#{pane_pid}"))}
    for _ in range(len(parents)):
        more = {pid for pid, parent in parents.items() if parent in below} - below
        if not more:
            break
        below |= more
    found = []
    for pid in sorted(below):
        try:
            if os.path.realpath("/proc/%d/exe" % pid) == program:
                found.append(pid)
        except OSError:
            pass
    return found


def remove(t):
    t.open_calculator()
    t.keys("End")
    t.wait_text(REMOVED)


def test(t):
    t.start_quorvel()
    host = t.host_pid()
    for round in range(2):
        remove(t)
        # Alt-C is the shell's now: readline capitalises the word.
        t.type("echo word%d" % round)
        t.keys("M-b", "M-c", "Enter")
        t.wait_text("Word%d\n" % round)

        t.run("%s; echo STATUS-$?" % t.quorvel)
        screen = t.wait_text("\nSTATUS-")
        if REARMED not in screen or "STATUS-1" not in screen or tmuxterm.BANNER_LINE in screen.split(REMOVED)[-1]:
            raise tmuxterm.Failure("the start did not re-arm the copy (message and status 1):\n" + screen)
        if hosts(t) != [host]:
            raise tmuxterm.Failure("the processes of quorvel are %s, wanted the host %d alone" % (hosts(t), host))
        t.open_calculator()
        t.close_calculator()
        t.run("clear")

    # A start refused for its options arms nothing.
    remove(t)
    t.run("%s /X; echo STATUS-$?" % t.quorvel)
    t.wait_text("\nSTATUS-2")
    t.type("echo word")
    t.keys("M-b", "M-c", "Enter")
    t.wait_text("Word\n")
    t.run(t.quorvel)
    t.wait_text(REARMED)
    t.open_calculator()
    t.close_calculator()
    t.marker("AFTER")


sys.exit(tmuxterm.main(test))
