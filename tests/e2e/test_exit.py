"""The real terminal is left as a careful terminal leaves it when the shell exits and when the
host is terminated: the session's output on the normal screen, the cursor shown, and every
input mode and the alternate screen the application left on turned off."""

import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402

MODES = "#{alternate_on} #{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{mouse_any_flag}"
NORMAL = "0 1 0 0 0"
SWITCHED = "1 0 1 1 1"  # as the application left them: its alternate screen, cursor hidden, keys, mouse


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
    # The alternate screen; cursor keys, keypad, mouse; the cursor hidden; a colour left on;
    # and bracketed paste, which shows as the markers around a paste into cat.
    t.run("printf '\\033[?1049h\\033[?1h\\033=\\033[?1000h\\033[?1006h\\033[?25l\\033[41m\\033[?2004h'; cat -v")
    try:
        t.wait_for(lambda s: t.pane(MODES) == SWITCHED, "the modes mirrored to the terminal")
    except tmuxterm.Failure:
        raise tmuxterm.Failure("modes mirrored: %s, wanted %s" % (t.pane(MODES), SWITCHED))
    paste(t, "pasted")
    t.wait_text("^[[200~pasted^[[201~")
    t.keys("C-c")


def check_given_back(t, outer, how):
    # The outer shell's prompt after the session's output: the host has ended.
    screen = t.wait_for(lambda s: s.rstrip().endswith("\n$") and t.pane(MODES) == NORMAL,
                        "the host to end (%s)" % how)
    if not screen.startswith(outer) or "INSIDE-42" not in screen:
        raise tmuxterm.Failure("the session's output is not left on the screen (%s):\n%s" % (how, screen))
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
    t.marker("INSIDE")
    switch_everything(t)
    t.run("exit")
    check_given_back(t, outer, "the shell's exit")

    t.run("clear")
    t.wait_for(lambda s: "plain" not in s, "the screen cleared")
    t.marker("AGAIN")
    outer = t.screen().split("AGAIN-42")[0] + "AGAIN-42\n"
    t.start_quorvel()
    t.marker("INSIDE")
    switch_everything(t)
    pids = children(int(t.pane("#{pane_pid}")))
    if len(pids) != 1:
        raise tmuxterm.Failure("cannot find the host's process: %r" % pids)
    os.kill(pids[0], signal.SIGTERM)
    check_given_back(t, outer, "SIGTERM")


sys.exit(tmuxterm.main(test))
