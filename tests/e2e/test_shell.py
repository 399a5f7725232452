"""The shell works through the host: commands, colours, the pty's size, job control."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tmuxterm  # noqa: E402


def shell_chosen(t):
    """The shell run is $SHELL where that names an executable by its absolute path, else the
    account's; one that ends as it starts (a nologin account's) is said to, and the start fails."""
    for i, (shell, name) in enumerate((("/bin/sh", "sh"), ("sh", "bash"), ("/nonexistent/zsh", "bash"))):
        t.run("clear")  # the banner waited for is this start's
        t.wait_gone(tmuxterm.BANNER_LINE)
        t.run("SHELL=%s %s" % (shell, t.quorvel))
        t.wait_text(tmuxterm.BANNER_LINE)
        t.run("echo NAME-$0-$((100+%d))" % i)
        t.wait_text("NAME-%s-%d" % (name, 100 + i))
        t.run("exit")
        t.wait_for(lambda _: t.pane("#{pane_current_command}") != "quorvel", "the host to end")
        t.marker("SHELL%d" % i)
    t.write("nologin.sh", "#!/bin/sh\necho 'This account is currently not available.'\nexit 1\n")
    t.run("chmod +x $HOME/nologin.sh; SHELL=$HOME/nologin.sh %s; echo STATUS-$((0+$?))" % t.quorvel)
    screen = t.wait_text("STATUS-2")
    if "ended as it started (exit status 1)" not in screen.replace("\n", ""):
        raise tmuxterm.Failure("a shell that ends at once goes unsaid:\n" + screen)
    t.marker("NOLOGIN")


def test(t):
    outer_tty = t.pane("#{pane_tty}")
    shell_chosen(t)
    t.start_quorvel()
    # A terminal of its own, of the real terminal's size.
    t.run("tty; stty size")
    screen = t.wait_text("25 80")
    ttys = [line for line in screen.split("\n") if line.startswith("/dev/pts/")]
    if not ttys or ttys[-1] == outer_tty:
        raise tmuxterm.Failure("the shell does not have a pty of its own:\n" + screen)
    # Colours and attributes reach the real terminal.
    t.run("printf '\\033[1;31mRED\\033[0m \\033[38;5;82mGREEN\\033[0m \\033[4mUNDER\\033[0m\\n'")
    t.wait_text("RED GREEN UNDER")
    colours = t.screen(escapes=True)
    red = [line for line in colours.split("\n") if "RED" in line and "printf" not in line]
    if not red or "31m" not in red[-1] or "38;5;82m" not in red[-1] or "4m" not in red[-1]:
        raise tmuxterm.Failure("colours lost:\n" + colours)
    # Job control: the shell leads its own session with the pty as controlling terminal.
    t.run("sh -c 'echo START-$((6*7)); exec sleep 30'")  # the line shows once the job runs
    t.wait_text("START-42")
    t.keys("C-z")
    t.wait_for(lambda s: "Stopped" in s, "the job stopped")
    t.run("jobs -l | sed 's/^/JOB:/'")
    t.wait_text("JOB:[1]")
    t.run("kill %1")
    t.marker("AFTER")
    # Keys pass through unchanged: an Esc of the application's own, then a plain c.
    t.type("echo esc")
    t.keys("Escape")
    t.keys("b")  # readline: Esc b moves back a word
    t.type("X")
    t.keys("Enter")
    t.wait_text("Xesc")


sys.exit(tmuxterm.main(test))
