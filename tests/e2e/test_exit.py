"""The real terminal is given back as it was when the shell exits and when the host is
terminated: its own screen, the cursor, and every input mode the application had switched."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

MODES = "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag}"
NORMAL = "0 1 0 0 0"
SWITCHED = "1 0 1 1 1"  # the host keeps the real terminal on its alternate screen all along


def children(pid):
    """The processes whose parent is pid, from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def paste(t, text):
    t.tmux("set-buffer", text)
    t.tmux("paste-buffer", "-p", "-t", "0")


def switch_everything(t):
    # Cursor keys, keypad, mouse; the cursor hidden; a colour left on; and bracketed paste,
    # which shows as the markers around a paste into cat.
    t.run("printf '\\033[?1h\\033=\\033[?1000h\\033[?1006h\\033[?25l\\033[41m\\033[?2004h'; cat -v")
    try:
        t.wait_for(lambda s: t.pane(MODES) == SWITCHED, "the modes mirrored to the terminal")
    except tmuxterm.Failure:
        raise tmuxterm.Failure("modes mirrored: %s, wanted %s" % (t.pane(MODES), SWITCHED))
    paste(t, "pasted")
    t.wait_text("^[[200~pasted^[[201~")
    t.keys("C-c")


def check_given_back(t, outer, how):
    t.wait_for(lambda s: "INSIDE-42" not in s, "the host to end (%s)" % how)
    if t.pane(MODES) != NORMAL:
        raise tmuxterm.Failure("modes not given back (%s): %s" % (how, t.pane(MODES)))
    screen = t.screen()
    if not screen.startswith(outer):
        raise tmuxterm.Failure("the screen from before is not back (%s):\n%s" % (how, screen))
    # No bracketed paste, no colour: a paste arrives plain.
    t.run("cat -v")
    paste(t, "plain")
    t.keys("Enter")
    t.wait_text("plain\nplain")
    if "200~" in t.screen():
        raise tmuxterm.Failure("bracketed paste left on (%s):\n%s" % (how, t.screen()))
    t.keys("C-c")


def test(t):
    t.marker("OUTER")
    outer = t.screen().split("OUTER-42")[0] + "OUTER-42\n"
    t.start_quorvel()
    switch_everything(t)
    t.run("exit")
    check_given_back(t, outer, "the shell's exit")

    t.run("clear")
    t.wait_for(lambda s: "plain" not in s, "the screen cleared")
    t.marker("AGAIN")
    outer = t.screen().split("AGAIN-42")[0] + "AGAIN-42\n"
    t.start_quorvel()
    switch_everything(t)
    pids = children(int(t.pane("#{pane_pid}")))
    if len(pids) != 1:
        raise tmuxterm.Failure("cannot find the host's process: %r" % pids)
    os.kill(pids[0], signal.SIGTERM)
    check_given_back(t, outer, "SIGTERM")


sys.exit(tmuxterm.main(test))
